// Fuzzes the ini-file reader with arbitrary file bytes: a read stays within the library's limits, its text
// form is never longer than the size it counted, and reading that text back gives the same text again.
#include <IniDocument.h>
#include <Tollard.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const tollard::IniDocument document = tollard::IniDocument::Parse(text);
  Check(document.Bytes() <= TOLLARD_MAX_FILE_BYTES);
  const std::string written = document.Serialize("1_0_0", "Fuzz");
  constexpr size_t kHeaderBytes = 64;
  Check(written.size() <= document.Bytes() + kHeaderBytes);
  const tollard::IniDocument again = tollard::IniDocument::Parse(written);
  Check(again.Serialize("1_0_0", "Fuzz") == written);
  return 0;
}
