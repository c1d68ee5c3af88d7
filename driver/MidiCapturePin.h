// A KS MIDI capture pin: owns an input client of the MIDI hub from ACQUIRE to STOP (active in RUN) and
// fills the frames the system gives it with the messages that arrive, each frame one message (or one piece
// of a system-exclusive message) stamped relative to the RUN time.
//
// Execution context: dispatch at PASSIVE_LEVEL under the pin's control mutex; processing up to
// DISPATCH_LEVEL. The hub calls the owner interface at DISPATCH_LEVEL with its client-list lock held, so a
// message that cannot be placed at once waits in the port ring and is drained into frames by a work item.
// The drain counter and the client's busy and delivery counters make one drain run at a time and make input
// that arrives during a drain start another.
#pragma once

#include "MidiClient.h"
#include "MidiPin.h"

class MidiCapturePin final : public MidiPin, public MidiInputOwner {
 public:
  MidiCapturePin(PKSPIN pin, DeviceContext* device, ULONG format);

  bool IsClientActive() override;
  bool HasClient() override { return client_ != nullptr; }

  // MidiInputOwner.
  LONG OfferMessage(MidiInputClient* client, ULONGLONG time, const UCHAR* bytes, ULONG count, bool isShort) override;
  VOID OnInputAvailable(MidiInputClient* client) override;
  ULONG OnConfigurationChanged(MidiInputClient* client, ULONG sequence) override;

  // Dispatch.
  static NTSTATUS Create(PKSPIN pin, PIRP irp);
  static NTSTATUS Close(PKSPIN pin, PIRP irp);
  static NTSTATUS Process(PKSPIN pin);
  static NTSTATUS SetDeviceState(PKSPIN pin, KSSTATE to, KSSTATE from);

  // Fills a clone frame with a message and lets the frame go. E_INVALIDARG without clone, bytes or count;
  // E_FAIL when the frame has no room.
  NTSTATUS FillFrame(PKSSTREAM_POINTER clone, ULONGLONG time, const UCHAR* bytes, ULONG count, bool isShort);

 private:
  static MIDI_PIN_CONSTRUCT Construct;
  static VOID DeleteClone(PKSSTREAM_POINTER clone);
  static IO_WORKITEM_ROUTINE DrainWorkItem;
  NTSTATUS CancelClones();
  VOID Drain(MidiInputClient* client);
  VOID QueueDrain();
  VOID SetLimits();

  PKSPIN pin_;
  ULONG format_;
  LONG port_;
  MidiInputClient* client_;
  PIKSREFERENCECLOCK clock_;
  LONGLONG startTime_;
  ULONG readLimit_;
  ULONG messagesPerDrain_;
  ULONG systemVersion_;
  volatile LONG drains_;
  DeviceContext* device_;
};

extern const KSPIN_DISPATCH MidiCaptureDispatch;
