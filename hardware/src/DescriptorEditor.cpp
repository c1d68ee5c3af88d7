/*
 * Edits a configuration descriptor buffer in place. It finds descriptors by type, subtype and
 * occurrence, zeroes single fields, cuts bytes off the end and rewrites wTotalLength. Find walks
 * by bLength and returns kNotFound once a length is below 2 or overruns the buffer.
 */
#include <hardware/DescriptorEditor.h>

#include <algorithm>

#include <usbaudio.h>

namespace hw {

// A negative subtype matches any subtype; nth counts matches from zero, so nth 1 returns the
// second match.
size_t DescriptorEditor::Find(const std::vector<uint8_t>& configuration, uint8_t type, int subtype, size_t nth) {
  size_t offset = 0;
  while (offset + 2 <= configuration.size()) {
    const uint8_t length = configuration[offset];
    if (length < 2 || length > configuration.size() - offset) break;
    const bool subtypeMatches = subtype < 0 || (length >= 3 && configuration[offset + 2] == subtype);
    if (configuration[offset + 1] == type && subtypeMatches && nth-- == 0) return offset;
    offset += length;
  }
  return kNotFound;
}

size_t DescriptorEditor::ZeroSubslotSize(std::vector<uint8_t>& configuration) {
  size_t changed = 0;
  for (size_t nth = 0;; ++nth) {
    const size_t at = Find(configuration, USB_AUDIO_CS_INTERFACE, UAC_AS_FORMAT_TYPE, nth);
    if (at == kNotFound) break;
    if (configuration[at] == sizeof(UAC2_FORMAT_TYPE_I_DESCRIPTOR) && configuration[at + 3] == UAC_FORMAT_TYPE_I) {
      configuration[at + 4] = 0;
      ++changed;
    }
  }
  return changed;
}

void DescriptorEditor::ZeroLength(std::vector<uint8_t>& configuration, size_t offset) {
  // A zero bLength ends Find's walk here and makes ConfigurationLayout::Parse mark the layout
  // damaged.
  if (offset < configuration.size()) configuration[offset] = 0;
}

void DescriptorEditor::CutTail(std::vector<uint8_t>& configuration, size_t bytes, bool patchTotal) {
  configuration.resize(configuration.size() - std::min(bytes, configuration.size()));
  if (patchTotal) SetTotalLength(configuration, static_cast<uint16_t>(configuration.size()));
}

void DescriptorEditor::SetTotalLength(std::vector<uint8_t>& configuration, uint16_t totalLength) {
  if (configuration.size() < 4) return;
  configuration[2] = static_cast<uint8_t>(totalLength);
  configuration[3] = static_cast<uint8_t>(totalLength >> 8);
}

}  // namespace hw
