// Fuzzes the cursor resource reader with arbitrary bytes: it reads only inside them (the address
// sanitizer sees the input's exact size), and an image it accepts is whole: its size within the cap and
// one pixel for each place.
#include <sim/Cursors.h>

#include <cstddef>
#include <cstdint>

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sim::CursorImage image;
  if (!sim::DecodeCursorResource(data, size, &image)) return 0;
  Check(image.width > 0 && image.width <= 256 && image.height > 0 && image.height <= 256);
  Check(image.pixels.size() == static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
  return 0;
}
