// A KS MIDI render pin: owns an output client of the MIDI hub from ACQUIRE to STOP and submits the events
// of its frames with their due times, without copying: a frame is held by a clone while the hub still
// refers to its bytes, and let go when the hub reports the bytes sent (or dropped).
//
// Execution context: dispatch at PASSIVE_LEVEL under the pin's control mutex; processing up to
// DISPATCH_LEVEL. OnOutputDone comes from the hub at DISPATCH_LEVEL.
#pragma once

#include "MidiClient.h"
#include "MidiPin.h"

class MidiRenderPin final : public MidiPin, public MidiOutputOwner {
 public:
  MidiRenderPin(PKSPIN pin, DeviceContext* device, ULONG format);

  bool IsClientActive() override;
  bool HasClient() override { return client_ != nullptr; }

  // MidiOutputOwner.
  VOID OnOutputDone(MidiOutputClient* client, const UCHAR* buffer) override;
  ULONG OnConfigurationChanged(MidiOutputClient* client, ULONG sequence) override;

  // Dispatch.
  static NTSTATUS Create(PKSPIN pin, PIRP irp);
  static NTSTATUS Close(PKSPIN pin, PIRP irp);
  static NTSTATUS Process(PKSPIN pin);
  static NTSTATUS SetDeviceState(PKSPIN pin, KSSTATE to, KSSTATE from);

 private:
  static MIDI_PIN_CONSTRUCT Construct;
  VOID Flush();
  // Submits one event of `count` bytes at `data`, due at `time`, held by a clone of the leading edge.
  // The hub's answer.
  LONG Submit(PKSSTREAM_POINTER leading, LONGLONG time, const UCHAR* data, ULONG count);

  PKSPIN pin_;
  ULONG format_;
  LONG port_;
  MidiOutputClient* client_;
  DeviceContext* device_;
  // The time of the last event of the frame at the leading edge: MIDI-format deltas count from it.
  LONGLONG eventTime_;
  bool frameStarted_;
};

extern const KSPIN_DISPATCH MidiRenderDispatch;
