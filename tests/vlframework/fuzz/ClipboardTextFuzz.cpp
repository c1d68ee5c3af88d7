// Fuzzes the clipboard service's text reading with blocks another program may have put there: the first
// byte picks the format (odd: CF_UNICODETEXT, even: CF_TEXT), the rest is the block, allocated at exactly
// its size so that the address sanitizer sees any read past it. Text read back never holds more characters
// than the block had units.
#include <winbase.h>
#include <winuser.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ObjectBase/WrapperStringable.h"
#include "System/Clipboard.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const UINT format = (data[0] & 1) != 0 ? CF_UNICODETEXT : CF_TEXT;
  const size_t bytes = size - 1;
  if (!OpenClipboard(nullptr)) return 0;
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (block != nullptr) {
    if (bytes > 0) std::memcpy(GlobalLock(block), data + 1, bytes);
    GlobalUnlock(block);
    if (SetClipboardData(format, block) == nullptr) GlobalFree(block);
  }
  CloseClipboard();

  static VL::RCPtr<VL::LClipboard> clipboard(VL::LClipboard::Create());
  VL::ConstRCPtr<VL::LTaggableObject> value = clipboard->ReadSystemClipboard();
  if (const auto* text = dynamic_cast<const VL::LStringWrapper*>(value.Get()))
    Check(static_cast<size_t>(text->GetLength()) <= bytes);
  return 0;
}
