// What the USB-MIDI endpoint asks of the engine whose MIDI side it feeds: to start that side when output
// waits, whether it runs, and the configuration it is to run under. The USB audio engine implements it; the
// endpoint sees only this.
#pragma once

#include <ntddk.h>

#include "MidiConfiguration.h"

class MidiEngine {
 public:
  // Keeps the configuration the MIDI side runs under; a new one stops a running MIDI side. Up to
  // DISPATCH_LEVEL.
  virtual NTSTATUS SetMidiConfiguration(const MidiConfiguration* configuration) = 0;
  // The MIDI side is starting or running.
  virtual bool IsMidiRunning() = 0;
  // Starts a stopped MIDI side. Up to DISPATCH_LEVEL.
  virtual VOID RequestMidi() = 0;

 protected:
  ~MidiEngine() = default;
};
