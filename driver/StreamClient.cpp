/*
 * Starts a client unconfigured, inactive, unaligned and without buffers, and initializes its spin
 * lock.
 */
#include "StreamClient.h"

StreamClient::StreamClient()
    : sequence(kUnconfigured),
      active(FALSE),
      buffers(nullptr),
      period(0),
      bytesPerSample(0),
      channels(0),
      interleaved(FALSE),
      firstChannel(0),
      position(kNotAligned),
      lock(0) {
  KeInitializeSpinLock(&lock);
}
