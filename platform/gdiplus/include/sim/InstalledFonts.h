// The fonts folder as GDI+ knows it: read once, when the first family is asked for, and kept for the
// process. A test that changes the folder afterwards (the glyph fuzz target puts a new font there for every
// input) has it read again; every font and font family it made must be deleted first, as they name the
// faces read before.
#pragma once

namespace sim {

void RereadInstalledFonts();

}  // namespace sim
