// Fuzzes the descriptor walk and stream-format parsing with arbitrary configuration bytes: every walk must
// stay inside the bytes (the address sanitizer sees the input buffer's exact size) and every format read
// must keep its invariants.
#include <UsbDescriptorWalk.h>

#include <cstddef>
#include <cstdint>

namespace {

// More endpoint indices than a setting declares reach the walk's end-of-setting path as well.
constexpr ULONG kExtraEndpoints = 2;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void ParseEverySetting(const UsbDescriptorWalk& walk) {
  for (const USB_COMMON_DESCRIPTOR* d = walk.Next(nullptr); d != nullptr; d = walk.Next(d)) {
    if (d->bDescriptorType != USB_INTERFACE_DESCRIPTOR_TYPE || d->bLength < sizeof(USB_INTERFACE_DESCRIPTOR)) {
      continue;
    }
    auto* setting = reinterpret_cast<const USB_INTERFACE_DESCRIPTOR*>(d);
    Check(walk.FindSetting(setting->bInterfaceNumber, setting->bAlternateSetting, -1) != nullptr);
    for (ULONG endpoint = 0; endpoint < setting->bNumEndpoints + kExtraEndpoints; ++endpoint) {
      UsbStreamFormat format;
      walk.ParseStreamFormat(setting, endpoint, &format);
      Check(format.isInput + format.isOutput <= 1);
      Check(format.hasFormat == 0 || (format.bytesPerSlot >= 1 && format.bytesPerSlot <= 4));
      Check(!format.IsAudio() || format.FrameBytes() != 0);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const UsbDescriptorWalk walk(data, static_cast<ULONG>(size));
  const bool wellFormed = walk.IsWellFormed();
  Check(!wellFormed || walk.Configuration() != nullptr);
  ParseEverySetting(walk);
  return 0;
}
