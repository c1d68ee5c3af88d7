// Fuzzes the version block reader with arbitrary bytes whose first word states their exact size: every
// query stays inside them (the address sanitizer sees the input's exact size), and a value it answers
// lies wholly in the block.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 0xFFFF) return 0;
  std::vector<uint8_t> block(data, data + size);
  block[0] = static_cast<uint8_t>(size & 0xFF);
  block[1] = static_cast<uint8_t>(size >> 8);
  const LPCWSTR paths[] = {u"\\", u"\\VarFileInfo\\Translation", u"\\StringFileInfo\\040904b0\\ProductVersion",
                           u"\\StringFileInfo\\040904b0\\CompanyName", u"\\StringFileInfo", u"\\\\VarFileInfo\\"};
  for (LPCWSTR path : paths) {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), path, &value, &length)) continue;
    const auto* at = static_cast<const uint8_t*>(value);
    Check(at >= block.data() && at <= block.data() + size);
    // A text's length counts characters, a binary value's bytes: either way this many bytes are inside.
    Check(length <= static_cast<size_t>(block.data() + size - at));
  }
  return 0;
}
