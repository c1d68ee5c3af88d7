// Single-field damage to a configuration descriptor, for the fault variants a host must refuse cleanly.
// Offsets are byte offsets into the configuration; walks stop at the first damaged descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hw {

class DescriptorEditor {
 public:
  static constexpr size_t kNotFound = SIZE_MAX;

  // Offset of the nth (from 0) descriptor of `type` (and `subtype`, the third byte, unless -1).
  static size_t Find(const std::vector<uint8_t>& configuration, uint8_t type, int subtype = -1, size_t nth = 0);

  // bSubslotSize 0 in every Audio Class 2.0 FORMAT_TYPE_I descriptor; answers how many were changed.
  static size_t ZeroSubslotSize(std::vector<uint8_t>& configuration);
  // bLength 0 at `offset` (a descriptor start).
  static void ZeroLength(std::vector<uint8_t>& configuration, size_t offset);
  // Drops the last `bytes` bytes; wTotalLength follows when `patchTotal` is set.
  static void CutTail(std::vector<uint8_t>& configuration, size_t bytes, bool patchTotal);
  static void SetTotalLength(std::vector<uint8_t>& configuration, uint16_t totalLength);
};

}  // namespace hw
