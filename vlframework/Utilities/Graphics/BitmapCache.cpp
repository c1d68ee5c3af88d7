#include "Utilities/Graphics/BitmapCache.h"

#include "Utilities/ProcessObject.h"

namespace VL {

BitmapCache& GetBitmapCache() {
  static ProcessObject<BitmapCache> cache(ProcessObjectRow::kBitmapCache);
  return *cache;
}

VL_BUILD_PROCESS_OBJECT(kBitmapCache, GetBitmapCache);

}  // namespace VL
