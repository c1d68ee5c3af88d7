// The process-wide cache of loaded bitmaps by name. Its entries are internal references of the bitmaps
// (LRefCountedObject): the loader adds a bitmap with AddRef and AdjustInternalRefCount(+1), and a bitmap
// that only the cache still holds removes its entry when it is released, so the cache empties entry by
// entry and is empty when it is destroyed at exit.
#pragma once

#include <map>

#include "Utilities/Graphics/Bitmap.h"

namespace VL {

using BitmapCache = std::map<StringT<WCHAR, char>, LBitmap*>;

BitmapCache& GetBitmapCache();

}  // namespace VL
