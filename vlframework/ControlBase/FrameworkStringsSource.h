// Where framework code that shows messages (the OpenGL renderer's error boxes) finds the framework string
// table. The application installs its source when it starts (the control factory's "Framework" table) and
// removes it when it ends; without one, messages are looked up in an empty table and show empty texts.
//
// Threads: the UI thread only.
#pragma once

#include "ControlBase/StringTable.h"

namespace VL {

using FrameworkStringsSource = RCPtr<LStringTable> (*)();

// Null removes the source. Returns the source in force before.
FrameworkStringsSource SetFrameworkStringsSource(FrameworkStringsSource source);
// The framework string table; an empty table without a source.
RCPtr<LStringTable> GetFrameworkStrings();

}  // namespace VL
