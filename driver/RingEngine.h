// What the buffer ring and the stream hub ask of the engine that owns the ring: whether it streams, how
// large a ring it wants, and the changes it must act on (a new configuration, a rate, clients coming and
// going). The USB audio engine implements it; the ring and the hub see only this.
#pragma once

#include <ntddk.h>

#include "AudioConfiguration.h"

class RingEngine {
 public:
  // Streaming is wanted and was started.
  virtual bool IsStreaming() = 0;
  // The ring's guard frames per rate, and the peak delay it sizes for.
  virtual ULONG GetRingSizeFactor() = 0;
  virtual ULONG GetPeakDelay() = 0;
  // The ring took a new configuration (any level up to DISPATCH_LEVEL).
  virtual VOID SetAudioConfiguration(const AudioConfiguration* configuration) = 0;
  // Selects rate `rateIndex` of configuration `sequence` on the device (handed to passive level when
  // asked above it).
  virtual NTSTATUS SetSampleRate(ULONG sequence, ULONG rateIndex) = 0;
  // 1 the first hub client became active, 2 another one did, 0 the last one left.
  virtual VOID SetClientsActive(ULONG active) = 0;

 protected:
  ~RingEngine() = default;
};
