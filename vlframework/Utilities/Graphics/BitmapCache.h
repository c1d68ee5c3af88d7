// The process-wide cache of loaded bitmaps by cache key (LBitmap::GetCacheKey). Its entries are internal references of the bitmaps
// (LRefCountedObject): a bitmap that only the cache still holds removes its entry when it is released, so
// the cache empties entry by entry as the skins let go of their bitmaps. Entries still there when the cache
// is destroyed at exit give up their references then.
#pragma once

#include <map>

#include "Utilities/Graphics/Bitmap.h"

namespace VL {

using BitmapCache = std::map<StringT<WCHAR, char>, LBitmap*>;

// For lookups; entries come and go through the two calls below.
const BitmapCache& GetBitmapCache();
// Enters the bitmap under its key as an internal reference; false, changing nothing, when the key is
// taken.
bool AddToBitmapCache(LBitmap& bitmap);
// Drops the bitmap's entry and its reference; false, doing nothing, when the bitmap is not the one cached
// under its key or the cache is gone.
bool RemoveFromBitmapCache(LBitmap& bitmap);

}  // namespace VL
