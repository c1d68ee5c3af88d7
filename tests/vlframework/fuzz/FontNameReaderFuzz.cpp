// Fuzzes the font file index's reader with arbitrary file bytes: every read must lie inside the file (the
// address sanitizer sees the input's exact size, and the reader's own reads are checked here), and the
// names it reports are never empty.
#include "Renderer/FontRenderer/FontNameReader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VL::FontNameReader reader(size, [&](void* buffer, uint32_t count, uint64_t offset) -> uint32_t {
    Check(offset <= size && count <= size - offset);
    std::memcpy(buffer, data + offset, count);
    return count;
  });
  reader.Read([](const std::u16string& family, const std::u16string& subfamily) {
    Check(!family.empty() && !subfamily.empty());
  });
  return 0;
}
