// Cursors of a module's resources, as LoadCursorW(module, name) loads them: the group-cursor resource
// (RT_GROUP_CURSOR) lists the cursor's images, and the chosen image is a cursor resource (RT_CURSOR): its
// hot spot, then a device-independent bitmap of twice the cursor's height, the colour rows followed by the
// AND mask's rows, each bottom-up. Images of 1 bit (two-colour table) and 32 bits (BGRA) per pixel are read.
// A loaded cursor is shared: loading the same resource again gives the same handle, kept for the process.
// The system's own cursors (LoadCursorW(NULL, IDC_...)) have no image here.
#pragma once

#include <windef.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

struct CursorImage {
  int width = 0;
  int height = 0;
  POINT hotspot{};
  // Non-premultiplied ARGB, top row first; alpha 0 where the screen shows through.
  std::vector<uint32_t> pixels;
};

// The image of a cursor loaded from a module; null for a system cursor or any other handle.
const CursorImage* CursorImageOf(HCURSOR cursor);

// Reads one cursor resource; false when the bytes do not hold a whole image of a readable kind.
bool DecodeCursorResource(const void* data, size_t size, CursorImage* image);
// The image id to load from a group-cursor directory: the entry of the system's cursor size first, then the
// one of the most bits per pixel; false when the bytes hold no cursor directory with an entry.
bool ChooseGroupCursorImage(const void* data, size_t size, WORD* id);

}  // namespace sim
