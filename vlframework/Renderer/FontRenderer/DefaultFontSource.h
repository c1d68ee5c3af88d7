// Where the font file index finds the application's default font, the family it falls back to for a font
// whose family it does not know. The application installs its source when it starts and removes it when
// it ends; without one there is no fallback.
//
// Threads: the UI thread only.
#pragma once

#include "ObjectBase/ConstRCPtr.h"

namespace VL {

class LFont;

using DefaultFontSource = ConstRCPtr<LFont> (*)();

// Null removes the source. Returns the source in force before.
DefaultFontSource SetDefaultFontSource(DefaultFontSource source);
// A new reference to the application's default font, or an empty one.
ConstRCPtr<LFont> GetDefaultFont();

}  // namespace VL
