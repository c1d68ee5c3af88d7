// The process-wide font registries: the installed font files, filled by the system font scan, and the map
// from a font to the file it was made from. Both start empty before main; at exit they release what they
// hold (the map after the list has gone).
#pragma once

#include "Renderer/Font.h"
#include "Renderer/FontRenderer/FontFileInfo.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Storage/RCPtrMap.h"

namespace VL {

using FontFileList = RCPtrArray<LFontFileInfo, 1, 0>;
using FontMap = RCPtrMap<LFont, LFontFileInfo, 8>;

FontFileList& GetFontFileList();
FontMap& GetFontMap();

}  // namespace VL
