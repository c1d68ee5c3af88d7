// Fuzzes the cursor resource readers with arbitrary bytes: each reads only inside them (the address
// sanitizer sees the input's exact size); an image the image reader accepts is whole: its size within the
// cap and one pixel for each place; the directory reader chooses one of the directory's own entries.
#include <sim/Cursors.h>

#include <cstddef>
#include <cstdint>

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

// The id chosen from a group-cursor directory is one of its entries'.
void CheckGroup(const uint8_t* data, size_t size) {
  WORD id = 0;
  if (!sim::ChooseGroupCursorImage(data, size, &id)) return;
  bool listed = false;
  const size_t count = static_cast<size_t>(data[4] | data[5] << 8);
  for (size_t i = 0; i < count && !listed; ++i) {
    const uint8_t* entry = data + 6 + i * 14;
    listed = static_cast<WORD>(entry[12] | entry[13] << 8) == id;
  }
  Check(listed);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The same bytes as a group-cursor directory, then as a cursor image.
  CheckGroup(data, size);
  sim::CursorImage image;
  if (!sim::DecodeCursorResource(data, size, &image)) return 0;
  Check(image.width > 0 && image.width <= 256 && image.height > 0 && image.height <= 256);
  Check(image.pixels.size() == static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
  return 0;
}
