/*
 * Hands out the font file list and font map, each a function-local static ProcessObject built on
 * the first call to its getter.
 */
#include "Renderer/FontRenderer/FontRegistry.h"

#include "Utilities/ProcessObject.h"

namespace VL {

FontFileList& GetFontFileList() {
  static ProcessObject<FontFileList> list(ProcessObjectRow::kFontFileList);
  return *list;
}

FontMap& GetFontMap() {
  static ProcessObject<FontMap> map(ProcessObjectRow::kFontMap);
  return *map;
}

// Binds each getter to the ProcessObjectRow entry its object was made with.
VL_BUILD_PROCESS_OBJECT(kFontFileList, GetFontFileList);
VL_BUILD_PROCESS_OBJECT(kFontMap, GetFontMap);

}  // namespace VL
