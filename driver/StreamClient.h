// The state every stream-hub client shares. Its owner and the hub change it under the client's lock.
#pragma once

#include <ntddk.h>

struct StreamClient {
  static constexpr ULONG kUnconfigured = 0xFFFFFFFF;
  static constexpr LONG kNotAligned = -1;

  StreamClient();
  StreamClient(const StreamClient&) = delete;
  StreamClient& operator=(const StreamClient&) = delete;

  ULONG sequence;  // configuration the client was configured for
  BOOLEAN active;
  // The current period's buffers: one interleaved buffer, or one per channel. Capture clients write into
  // them, render clients read from them.
  void* const* buffers;
  ULONG period;  // frames
  ULONG bytesPerSample;
  ULONG channels;
  BOOLEAN interleaved;
  ULONG firstChannel;  // within the device's channels
  LONG position;       // byte position in the render ring of the next output period, kNotAligned before
  KSPIN_LOCK lock;
};
