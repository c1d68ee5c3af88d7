// What a host of the ASIO buffer exchange holds in user mode besides its events (HandleEvent.h): host
// buffers that each end right before an inaccessible page, so a write past a mapping faults the test.
#pragma once

#include <ntddk.h>

#include <ControlFilterRecords.h>

#include <sys/mman.h>

#include <cstdint>

namespace hostside {

constexpr ULONG kPageBytes = 4096;

enum Direction { kIn, kOut };

// Host buffers of `frames` 4-byte frames for the two channels and halves of both directions. Each ends
// right before an inaccessible page. With `at` they are placed there, when that range is free.
class HostBuffers {
 public:
  explicit HostBuffers(ULONG frames, void* at = nullptr) : frames_(frames) {
    pagesPerBuffer_ = (frames * 4 + kPageBytes - 1) / kPageBytes + 1;
    bytes_ = 8 * pagesPerBuffer_ * kPageBytes;
    void* base = mmap(at, bytes_, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | (at != nullptr ? MAP_FIXED_NOREPLACE : 0), -1, 0);
    base_ = base != MAP_FAILED && (at == nullptr || base == at) ? static_cast<BYTE*>(base) : nullptr;
    if (base != MAP_FAILED && base_ == nullptr) munmap(base, bytes_);
    for (ULONG i = 0; base_ != nullptr && i < 8; ++i) {
      mprotect(GuardPage(i), kPageBytes, PROT_NONE);
    }
  }
  ~HostBuffers() {
    if (base_ != nullptr) munmap(base_, bytes_);
  }
  bool Placed() const { return base_ != nullptr; }
  HostBuffers(const HostBuffers&) = delete;
  HostBuffers& operator=(const HostBuffers&) = delete;

  INT32* At(Direction direction, ULONG channel, ULONG half) {
    return reinterpret_cast<INT32*>(GuardPage(Index(direction, channel, half)) - frames_ * 4);
  }
  // The record of one direction: channels 0 and 1, the rest without buffers.
  BufferSetRecord64 Record(Direction direction) {
    BufferSetRecord64 record = {};
    for (ULONG c = 0; c < 2; ++c) {
      for (ULONG h = 0; h < 2; ++h) {
        record.buffers[c * 2 + h] = reinterpret_cast<uintptr_t>(At(direction, c, h));
      }
    }
    record.bytesPerHalf = frames_ * 4;
    return record;
  }
  // The same record as a 32-bit process passes it: 4-byte pointers (the buffers must lie below 4 GB).
  BufferSetRecord32 Record32(Direction direction) {
    BufferSetRecord64 wide = Record(direction);
    BufferSetRecord32 record = {};
    for (ULONG i = 0; i < ASIOSESSION_CHANNELS * ASIOSESSION_HALVES; ++i) {
      record.buffers[i] = static_cast<uint32_t>(wide.buffers[i]);
    }
    record.bytesPerHalf = wide.bytesPerHalf;
    return record;
  }
  void FillOutputs(INT32 base) {
    for (ULONG c = 0; c < 2; ++c) {
      for (ULONG h = 0; h < 2; ++h) {
        for (ULONG f = 0; f < frames_; ++f) {
          At(kOut, c, h)[f] = OutputSample(base, c, h, f);
        }
      }
    }
  }
  static INT32 OutputSample(INT32 base, ULONG channel, ULONG half, ULONG frame) {
    return base + static_cast<INT32>(half * 100000 + channel * 10000 + frame);
  }
  BYTE* GuardPage(ULONG index) { return base_ + (index * pagesPerBuffer_ + pagesPerBuffer_ - 1) * kPageBytes; }

 private:
  static ULONG Index(Direction direction, ULONG channel, ULONG half) { return direction * 4 + channel * 2 + half; }

  ULONG frames_;
  ULONG pagesPerBuffer_;
  size_t bytes_;
  BYTE* base_;
};

}  // namespace hostside
