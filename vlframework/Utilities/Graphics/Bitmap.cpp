#include "Utilities/Graphics/Bitmap.h"

#include "Utilities/Graphics/BitmapCache.h"

namespace VL {

HRESULT LBitmap::ReleaseInternalReferences() {
  RemoveFromBitmapCache(*this);
  return LRefCountedObject::ReleaseInternalReferences();
}

}  // namespace VL
