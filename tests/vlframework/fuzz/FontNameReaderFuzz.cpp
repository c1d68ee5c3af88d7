// Fuzzes the font file index's reader with arbitrary file bytes of up to 1 MiB, as large as the hostile
// collections that once took half a minute: every read must lie inside the file (the address sanitizer
// sees the input's exact size, and the reader's own reads are checked here), the reads stay within the
// file's budget, and the names reported are never empty, never more than the cap, each of a face that
// FreeType can number.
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

// Inputs as large as a real collection's header and names; libFuzzer's own default is 4 KiB. A -max_len
// given on the command line still wins, coming later.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::string maxLength = "-max_len=1048576";
  static char** arguments = [&] {
    auto** made = new char*[size_t(*argc) + 2];
    made[0] = (*argv)[0];
    made[1] = maxLength.data();
    for (int i = 1; i < *argc; ++i) made[i + 1] = (*argv)[i];
    made[*argc + 1] = nullptr;
    return made;
  }();
  *argv = arguments;
  ++*argc;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint64_t bytes = 0;
  VL::FontNameReader reader(size, [&](void* buffer, uint32_t count, uint64_t offset) -> uint32_t {
    Check(offset <= size && count <= size - offset);
    bytes += count;
    Check(bytes <= VL::FontNameReader::kReadBudget);
    std::memcpy(buffer, data + offset, count);
    return count;
  });
  uint32_t names = 0;
  reader.Read([&](uint32_t face, const std::u16string& family, const std::u16string& subfamily) {
    Check(!family.empty() && !subfamily.empty());
    Check(face < VL::FontNameReader::kMaxFaces);
    Check(++names <= VL::FontNameReader::kMaxNames);
  });
  return 0;
}
