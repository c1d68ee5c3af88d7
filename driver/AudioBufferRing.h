// The USB audio engine's meeting point with the stream hub: it holds the device's current audio
// configuration and rate and the render ring.
//
// Declared here only as far as the hardware model calls it; the ring's own implementation completes this
// class.
#pragma once

#include <ntddk.h>
#include <winerror.h>

#include "AudioConfiguration.h"

class AudioBufferRing {
 public:
  // 0, -3 when the render ring could not be allocated, E_FAIL while the engine streams.
  LONG RingConfigure(const AudioConfiguration* configuration);
  // Selects rate `index` of configuration *sequence (a stale sequence is replaced by the current one and
  // nothing changes); answers the current rate.
  ULONG RingSelectRate(ULONG* sequence, ULONG index);
  // The current rate, with the configuration sequence and rate index, read together under the ring lock.
  ULONG GetCurrentClockInfo(ULONG* sequence, ULONG* rateIndex);

  // Captured audio goes to the hub only once this many milliseconds of frames arrived after a start.
  ULONG captureStartDelay;
};
