// The MIDI face of the USB audio engine: it holds the MIDI configuration the hardware model applies,
// carries the MIDI hub as its listener and owns one output queue per MIDI output port of the model.
// Output clients hand it whole buffers of MIDI bytes with a due time; the engine's 1 ms tick asks each
// port for the USB MIDI event packets that are due. Input does not pass through here: the engine hands
// input packets straight to the listener.
//
// Locks: the endpoint lock, then a queue's port lock, then its real-time list lock.
#pragma once

#include <ntddk.h>

#include "MidiConfiguration.h"
#include "MidiListener.h"

class MidiOutputQueue;
class MidiEngine;
struct MidiOutputClient;

class UsbMidiEndpoint {
 public:
  // Answer of SubmitOutput for a stale sequence or a port outside the configuration or the device.
  static constexpr LONG kNoSuchPort = static_cast<LONG>(0x8000000A);

  // Without engine and queues, configuration sequence 0xFFFFFFFF.
  UsbMidiEndpoint();
  // Drops everything still queued.
  ~UsbMidiEndpoint();
  UsbMidiEndpoint(const UsbMidiEndpoint&) = delete;
  UsbMidiEndpoint& operator=(const UsbMidiEndpoint&) = delete;

  // Passive level, once, before the first configuration is applied: binds the endpoint to its engine and
  // builds one queue per output port of the device. STATUS_INSUFFICIENT_RESOURCES without pool (the
  // endpoint then has no ports).
  NTSTATUS Attach(MidiEngine* engine, ULONG outputPorts);

  // The listener (the MIDI hub) registers and, before it goes, unregisters with null.
  VOID SetListener(MidiListener* listener);
  MidiListener* Listener();

  // Starts a stopped MIDI side.
  VOID WakeSender();
  // The listener's OnOutputBufferDone; nothing without listener.
  VOID ReleaseBuffer(MidiOutputClient* client, const UCHAR* buffer);
  // The listener's GetOutputParseState; null without listener.
  MidiOutputParseState* GetParseState(MidiOutputClient* client);

  NTSTATUS GetConfiguration(MidiConfiguration* configuration);
  // Queues `count` bytes due at `time` on output port `port` for `client`, created under configuration
  // `sequence`. 1 while the endpoint refers to the buffer (it comes back through ReleaseBuffer), 0 when the
  // caller may reuse it at once, kNoSuchPort, E_INVALIDARG, or E_OUTOFMEMORY (nothing of the buffer taken:
  // it may come again). Up to DISPATCH_LEVEL.
  LONG SubmitOutput(ULONG sequence, ULONG port, LONGLONG time, const UCHAR* bytes, ULONG count,
                    MidiOutputClient* client);
  // E_FAIL while the engine's MIDI side runs (nothing changes); else takes the configuration and passes it
  // to the listener and the engine. Up to DISPATCH_LEVEL.
  LONG ApplyConfiguration(const MidiConfiguration* configuration);

  // Output ports with a queue.
  ULONG PortCount();
  // The next packet of output port `port` due by `deadline`, see MidiOutputQueue::BuildPackets;
  // E_INVALIDARG for a port without queue. DISPATCH_LEVEL.
  LONG BuildPackets(ULONG port, LONGLONG deadline, UCHAR packet[4], LONGLONG* wait);

  // On every port: the client's messages that refer to its buffers or that it has not finished are dropped
  // and its buffers handed back, before the client goes.
  VOID DropClient(MidiOutputClient* client);
  // On every port: every system-exclusive message is dropped and its buffers handed back (surprise removal).
  VOID DropLongMessages();
  // See MidiOutputQueue::EndMessageInProgress; nothing for a port without queue.
  VOID EndMessageInProgress(ULONG port);
  // The ports (bit n: port n, for the first 32) whose message was dropped part sent and not yet ended on
  // the wire (MidiOutputQueue::CutShort). Up to DISPATCH_LEVEL.
  ULONG PortsCutShort();

 private:
  KSPIN_LOCK lock_;
  MidiListener* volatile listener_;
  MidiConfiguration configuration_;
  MidiOutputQueue** queues_;  // one per output port of the device
  ULONG queueCount_;
  MidiEngine* engine_;
};
