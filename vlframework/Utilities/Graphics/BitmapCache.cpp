#include "Utilities/Graphics/BitmapCache.h"

#include "Utilities/ProcessObject.h"

namespace VL {
namespace {

void DropEntryReference(LBitmap& bitmap) {
  bitmap.AdjustInternalRefCount(-1);
  bitmap.Release();
}

struct Cache {
  BitmapCache entries;

  ~Cache() {
    // Whoever still holds a bitmap at exit ends it without the cache.
    while (!entries.empty()) {
      LBitmap* bitmap = entries.begin()->second;
      entries.erase(entries.begin());
      DropEntryReference(*bitmap);
    }
  }
};

Cache& GetCache() {
  static ProcessObject<Cache> cache(ProcessObjectRow::kBitmapCache);
  return *cache;
}

}  // namespace

const BitmapCache& GetBitmapCache() { return GetCache().entries; }

bool AddToBitmapCache(LBitmap& bitmap) {
  if (!GetCache().entries.emplace(bitmap.GetKey(), &bitmap).second) return false;
  bitmap.AddRef();
  bitmap.AdjustInternalRefCount(1);
  return true;
}

bool RemoveFromBitmapCache(LBitmap& bitmap) {
  // A bitmap released at exit after the cache has gone has no entry left.
  if (!IsProcessObjectAlive(ProcessObjectRow::kBitmapCache)) return false;
  BitmapCache& entries = GetCache().entries;
  auto entry = entries.find(bitmap.GetKey());
  if (entry == entries.end() || entry->second != &bitmap) return false;
  entries.erase(entry);
  DropEntryReference(bitmap);
  return true;
}

VL_BUILD_PROCESS_OBJECT(kBitmapCache, GetCache);

}  // namespace VL
