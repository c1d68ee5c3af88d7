// The driver's USB I/O layer: everything it says to the USB stack below its device goes through here as
// URBs in IRPs. It obtains the bus interface (speed, frame number), reads and keeps the descriptors,
// selects the configuration and the streaming alternate settings, turns every endpoint of them into a
// UsbStream with its buffers, sends synchronous control requests, and runs the isochronous streams: a
// ring of one-frame transfers per stream, scheduled on consecutive frames, whose completions become
// capture data, render requests and rate measurements for the engine.
//
// Execution context: every entry point runs at passive level (synchronous waits) except GetCurrentFrame,
// which also works at DISPATCH_LEVEL, the MIDI output calls the MIDI tick makes (MidiOutRoom,
// QueueMidiOutPacket, FlushMidiOut, GiveUpMidiOut, SettleMidiOut), which work up to DISPATCH_LEVEL, and the
// completion routines, which run at DISPATCH_LEVEL (master and followers possibly on several processors at
// once) and never wait or allocate.
//
// Locks: the engine's mutex is held around StartStreams, StopStreams and every stream-record change; the
// transport mutex (recursive) serialises alternate-setting changes and every request passed down at
// passive level; the slot lock (in-stack queued spin lock) guards the TransferSlot records and the packet
// sizing that one stream's completion shares with another's; the MIDI lock (in-stack queued spin lock, no
// other lock of the driver taken under it) guards the MIDI output pipe, the transfer being filled and the
// output's cable states.
#pragma once

#include <ntddk.h>
#include <usb.h>
#include <usbbusif.h>
#include <usbdlib.h>

#include "AltSettingPlan.h"
#include "ClassRequest.h"
#include "DeviceClockFollower.h"
#include "IsoTransfer.h"
#include "PacketSizeHistory.h"
#include "PacketSizer.h"
#include "PeakDelay.h"
#include "QpcTime.h"
#include "TransferSlot.h"
#include "UsbDescriptorWalk.h"
#include "UsbStream.h"

// The engine's side of isochronous streaming, all called at DISPATCH_LEVEL from completion routines.
// `pairIndex` is the stream's channel base / 2 when its direction has several audio streams, else 0.
//
// The next output transfer of a slot is about to be sent with `samples` samples; the engine may point
// *buffer at the bytes to send instead of the stream's own zeroed buffer. The previous slot's start frame
// and samples let it check that the transfers follow each other.
typedef VOID (*RenderFillCallback)(PVOID context, ULONG startFrame, ULONG samples, ULONG pairIndex, PVOID* buffer,
                                   ULONG previousStartFrame, ULONG previousSamples);
// An output transfer (not a priming one of the master) has completed; `buffer` is what it sent.
typedef VOID (*RenderDoneCallback)(PVOID context, ULONG startFrame, ULONG samples, ULONG pairIndex, PVOID buffer);
// Captured samples, contiguous in `buffer` (null when the master is an output stream and only the
// position moves), with the error flags gathered since the last call (kCaptureOutputError,
// kCaptureInputError), the samples of the output transfer of the same frame and the peak delay.
typedef VOID (*CaptureCallback)(PVOID context, ULONG startFrame, ULONG samples, ULONG pairIndex, PVOID buffer,
                                ULONG errorFlags, ULONG outputSamples, LONG peakDelay);
// Streaming stopped by itself (a late ring, a rejected start frame, a transfer that completed inside its
// own submission, a device clock too fast for the endpoints' packets): the engine restarts it. A failure
// while StartStreams still submits the ring is not reported here: the start answers for it.
typedef VOID (*StreamFailureCallback)(PVOID context);
// USB MIDI event packets read from a MIDI input pipe (`length` bytes, normally a multiple of 4), at
// DISPATCH_LEVEL from the reading transfer's completion.
typedef VOID (*MidiInputCallback)(PVOID context, const UCHAR* data, ULONG length);

struct UsbStreamCallbacks {
  RenderFillCallback renderFill;
  RenderDoneCallback renderDone;
  PVOID renderContext;
  CaptureCallback capture;
  PVOID captureContext;
  StreamFailureCallback failure;
  PVOID failureContext;
};

// Error flags handed to the capture callback.
constexpr ULONG kCaptureOutputError = 0x4;  // an output transfer failed or carried no samples
constexpr ULONG kCaptureInputError = 0x8;   // an input transfer or packet failed or was missing

class UsbTransport {
 public:
  static constexpr ULONG kMaxStreams = 30;
  static constexpr ULONG kMaxConfigurations = 4;
  // Frames the ring's first transfer starts after the current frame.
  static constexpr ULONG kStartLeadFrames = 8;

  // `lowerDevice` is the next-lower device object the URBs go to; `removeLock` the device's remove lock,
  // held by every request while it is passed down and by every transfer while it is in flight.
  // `captureDelay` seeds the peak delay (the saved expected capture delay).
  UsbTransport(PDEVICE_OBJECT lowerDevice, PIO_REMOVE_LOCK removeLock, LONG captureDelay);
  ~UsbTransport();
  UsbTransport(const UsbTransport&) = delete;
  UsbTransport& operator=(const UsbTransport&) = delete;

  // ---- configuration (passive level) ----

  // Bus interface and speed (a refused query leaves full speed and goes on), descriptors, configuration,
  // then the plan's alternate settings and their streams.
  NTSTATUS Open(const AltSettingPlan* plan);
  // Stops streaming if it still runs, frees the descriptors, interface records and streams, gives the bus
  // interface back and unconfigures the device.
  VOID Close();
  // Applies the plan (STATUS_UNSUCCESSFUL while streaming) and sums the channels of the audio streams.
  NTSTATUS PrepareStreams(const AltSettingPlan* plan, ULONG* inputChannels, ULONG* outputChannels);
  NTSTATUS ApplyAltSettingPlan(const AltSettingPlan* plan);
  NTSTATUS SelectAlternateSetting(ULONG interfaceNumber, ULONG alternate);

  // The last stream (highest index) with an audio format in that direction, or null.
  UsbStream* FindInputStream() const;
  UsbStream* FindOutputStream() const;
  ULONG StreamCount() const { return streamCount_; }
  UsbStream* Stream(ULONG index) const { return index < streamCount_ ? streams_[index] : nullptr; }

  // The device descriptor, read when not yet cached; null when it cannot be read.
  const USB_DEVICE_DESCRIPTOR* DeviceDescriptor();
  // The string descriptors as read (2-byte header, UTF-16LE text, NUL after it); empty text when the device
  // has none.
  PCWSTR ManufacturerString() const;
  PCWSTR ProductString() const;
  BOOLEAN IsHighSpeed() const { return highSpeed_; }
  // Packets a second on the bus: 8000 at high speed, 1000 at full speed.
  ULONG IntervalsPerSecond() const { return intervalsPerSecond_; }
  // The configuration in use, as the device sent it (an empty walk before the descriptors are read).
  UsbDescriptorWalk CurrentConfiguration() const;
  // After the last descriptor read: whether it failed because the device sent a configuration shorter than
  // its wTotalLength says, with the bytes it sent (its last answer) and those it declared.
  BOOLEAN ConfigurationCut(ULONG* sent, ULONG* declared) const;

  // ---- requests ----

  // Class-specific request to an interface; TransferFlags 3 (in, short transfers allowed) for reads, 0 for
  // writes. The data stage is request->length bytes of `buffer`.
  NTSTATUS UsbClassRequest(ULONG transferFlags, const ClassRequest* request, PVOID buffer);
  // CUR request of Audio Class 2.0 to an entity (wIndex = entity << 8 | interface).
  NTSTATUS InterfaceCurRequest(USHORT wValue, USHORT wIndex, PVOID buffer, ULONG length, BOOLEAN isSet);
  // SYNC_RESET_PIPE_AND_CLEAR_STALL with `reset`, else ABORT_PIPE.
  NTSTATUS PipeRequest(USBD_PIPE_HANDLE pipeHandle, BOOLEAN reset);
  // Any IRQL up to DISPATCH_LEVEL: the bus's current 1 ms frame number.
  NTSTATUS GetCurrentFrame(PULONG frame);
  // Passive level: when 1 ms frame `frame` began on the machine's clock (QpcTime.h's 100 ns units).
  NTSTATUS QueryFrameTime(ULONG frame, ULONGLONG* time100ns);
  // Any IRQL: the same from the start of the last stream run (FALSE before one). Units on different buses
  // meet through it: their frames fall into the same milliseconds of the machine's clock.
  BOOLEAN FrameTime(ULONG frame, ULONGLONG* time100ns) const;

  // ---- isochronous streaming ----

  // The engine registers its callbacks before every start.
  VOID SetCallbacks(const UsbStreamCallbacks& callbacks) { callbacks_ = callbacks; }
  // The rate last set on the device; packets are made at it until the device's own rate is measured.
  VOID SetSampleRate(ULONG rate);
  ULONG NominalRate() const { return nominalRate_; }
  ULONG EffectiveRate() const { return sizer_.Rate(); }
  // The rate the device's clock makes of `rate`: the fastest of `rate` itself, the one measured while
  // streaming at it (kept until the rate is set again or a stream measures another), and the one that
  // stopped a stream at it because the packets could not carry it (kept while the transport lives, that
  // is while the device stays plugged in). Any level.
  ULONG DeviceClock(ULONG rate) const;
  // Whether a stream was stopped because the device's clock outran its packets (DeviceClock remembers it).
  BOOLEAN RemembersFastClock() const { return ReadAcquire(&fastClocks_[0].rate) != 0; }
  LONG GetPeakDelay() const { return peakDelay_.Value(); }
  VOID SetPeakDelay(LONG frames) { peakDelay_.Set(frames); }
  // Samples the master stream completed since the start: the engine's position.
  ULONGLONG TotalSamples() const { return __atomic_load_n(&totalSamples_, __ATOMIC_RELAXED); }
  BOOLEAN IsStreaming() const { return ReadAcquire(&streaming_) != 0; }
  // A stream's transfer found the device gone since the open. Set before the stream stops for it, so that a
  // stream no longer running has said so.
  BOOLEAN StreamsFoundDeviceGone() const { return ReadAcquire(&streamsFoundGone_) != 0; }
  // Transfers kept in flight by the current (or last) start.
  ULONG SlotCount() const { return slotCount_; }

  // Submits the ring from a few frames ahead of the bus. A ring the bus overtook while it was being submitted
  // (the thread held up) fails with `*overtaken` set: nothing is wrong at the device, and once the owner has
  // undone what the ring's first transfers took from it and gave it, a start from where the bus is may run.
  NTSTATUS StartStreams(BOOLEAN* overtaken = nullptr);
  VOID StopStreams();
  // Cancels the master's transfers (followers end by themselves once streaming is cleared), waits at most
  // 5 s for the ring's transfers to drain and frees the stream's transfers; when they do not drain they are
  // abandoned, not freed, since the bus may still use them.
  NTSTATUS StopStream(UsbStream* stream);

  // ---- MIDI pipes ----
  // Bulk or interrupt endpoints of the MIDI-streaming interfaces: every input endpoint keeps two reading
  // transfers in flight, whose data go to the input callback; output packets are batched into one transfer
  // on the last MIDI output endpoint until it is flushed or full, with one output transfer in flight or
  // being filled at a time: the caller asks MidiOutRoom how many packets may go before it takes them from
  // its queues.

  // Registered before the pipes start; called until they stop.
  VOID SetMidiInputCallback(MidiInputCallback callback, PVOID context);
  BOOLEAN MidiPipesRunning() const { return ReadAcquire(&midiPipesRunning_) != 0; }
  // Passive level. Starts reading on every MIDI input endpoint and opens the output for QueueMidiOutPacket.
  NTSTATUS StartMidiPipes();
  // Passive level. Stops reading (the reading transfers are cancelled and waited for) and lets the output
  // drain, aborting it after 1 s. Packets queued but not flushed stay for the pipes' next start
  // (DropUnsentMidiOut drops them when the MIDI side stops). FALSE when the output had to be aborted.
  BOOLEAN StopMidiPipes();
  // Output the device did not take is dropped, never sent again: what an abort, a failed transfer or a
  // device gone took, a packet refused, the transfer being filled that the MIDI side's stop or a close
  // finds, and, where the device loses what it took, the rest of every message part sent; GiveUpMidiOut
  // adds the messages their senders dropped part sent. Nothing more is taken until the loss is settled:
  // once no output transfer is in flight, SettleMidiOut (up to DISPATCH_LEVEL, from the MIDI tick or with
  // none running) answers the cables (bit n: cable n) on which system exclusive was lost, whose message in
  // progress the caller ends, handing its buffers back; where the device holds the head of such a message
  // (or is to get it with the transfer being filled), an 0xF7 on its cable goes before anything else. 0
  // while nothing was lost or output is still in flight.
  ULONG SettleMidiOut();
  // Up to DISPATCH_LEVEL, from the MIDI tick before it asks for room, or with none running. The rest of the
  // system-exclusive messages on `cables` never comes (their senders dropped them part sent): the cables
  // count as lost, and SettleMidiOut ends those messages as it ends those lost output cut short.
  VOID GiveUpMidiOut(ULONG cables);
  // Up to DISPATCH_LEVEL, from one caller at a time (the MIDI tick). How many packets QueueMidiOutPacket
  // takes now: the room left in the pending output transfer, which is made here when there is none, after
  // the 0xF7s owed. STATUS_SUCCESS (*packets may still be 0: a full transfer, or one without room for all
  // the 0xF7s owed, waits for the flush), STATUS_DEVICE_BUSY while an output transfer is in flight or lost
  // output is not settled, STATUS_INSUFFICIENT_RESOURCES without pool, STATUS_UNSUCCESSFUL without a
  // running MIDI output endpoint; *packets is 0 for all but the first.
  NTSTATUS MidiOutRoom(ULONG* packets);
  // Up to DISPATCH_LEVEL, from the same caller. Appends a USB MIDI event packet (cable in the upper half of
  // byte 0) to the pending output transfer, which is sent at once when no further packet fits; takes as
  // many packets as MidiOutRoom answered, which nothing takes back meanwhile. Refused as MidiOutRoom would
  // refuse room, the packet is lost: a system-exclusive one as output the device never took.
  NTSTATUS QueueMidiOutPacket(const UCHAR packet[4], ULONG cable);
  // Passive level, once the MIDI side stopped (no tick runs). Drops the pending output transfer with whatever
  // it holds (the room it promised went with the tick, and kept it would hold its pool and IRP until the
  // transport closes, and its packets would go whenever the side next starts). Unless the device keeps
  // what it took (`deviceKeepsState`: a stop that lost nothing, with the device still configured and
  // powered), it also gives up the rest of every system-exclusive message part sent: its cables count as
  // lost for SettleMidiOut. A message the device keeps the head of goes on when the side runs again.
  VOID DropUnsentMidiOut(BOOLEAN deviceKeepsState);
  // Up to DISPATCH_LEVEL. Sends the pending output transfer, if it holds anything; never waits.
  // STATUS_UNSUCCESSFUL when it holds packets but the pipes do not run: they wait in it.
  NTSTATUS FlushMidiOut();

 private:
  // ---- configuration ----
  VOID QueryBusInterface();
  VOID ReleaseBusInterface();
  VOID SetSpeed(BOOLEAN highSpeed);
  NTSTATUS ReadDescriptors();
  NTSTATUS ReadConfigurations();
  PUCHAR ReadString(UCHAR index, ULONG extraBytes);
  // *answered (when given): the length of the device's last answer, `length` when none came.
  NTSTATUS GetDescriptor(UCHAR type, UCHAR index, USHORT languageId, ULONG length, PVOID* descriptor,
                         ULONG* answered = nullptr);
  NTSTATUS SelectConfiguration();
  NTSTATUS KeepInterfaceRecords(PUSBD_INTERFACE_LIST_ENTRY list, ULONG count);
  VOID SelectAllInterfaces(BOOLEAN idle);
  NTSTATUS RebuildStreams();
  LONG FindInterfaceRecord(ULONG interfaceNumber) const;
  NTSTATUS SendClassInterfaceRequest(ULONG transferFlags, UCHAR request, USHORT wValue, USHORT wIndex, PVOID buffer,
                                     ULONG length);
  NTSTATUS SubmitUrbSync(PURB urb);
  // An internal device control sent down with `argument` as Argument1, waited for (passive level).
  NTSTATUS SendInternalSync(ULONG code, PVOID argument);
  NTSTATUS CallLowerDriver(PIRP irp);
  PIRP AllocateIrp() const;
  static NTSTATUS SignalCompletion(PDEVICE_OBJECT device, PIRP irp, PVOID context);
  VOID FreeStrings();
  VOID FreeInterfaceRecords();
  VOID FreeConfigurations();
  VOID FreeStreams();

  // ---- isochronous streaming ----
  ULONG SizePackets(ULONG slot);
  IsoTransfer* CreateIsoTransfer(UsbStream* stream, ULONG slot);
  VOID FreeIsoTransfer(IsoTransfer* transfer);
  NTSTATUS PrepareTransfer(IsoTransfer* transfer);
  // What a transfer's next flight takes from its slot and the slot before it, read in one hold of the slot
  // lock so that a completion can read it in the same hold as it advances the slot.
  struct SlotPlan {
    USHORT sizes[TransferSlot::kMaxPackets];
    ULONG packets;
    ULONG samples;
    ULONG previousStartFrame;
    ULONG previousSamples;
  };
  VOID ReadSlotLocked(ULONG slot, SlotPlan* plan) const;
  // The transfer's next flight starts at its slot's next start frame (slot lock held).
  VOID PlanNextFlightLocked(IsoTransfer* transfer, SlotPlan* plan) const;
  VOID BuildTransfer(IsoTransfer* transfer, const SlotPlan& plan);
  BOOLEAN SubmitTransfer(IsoTransfer* transfer, PIO_COMPLETION_ROUTINE routine);
  static NTSTATUS OnIsochComplete(PDEVICE_OBJECT device, PIRP irp, PVOID context);
  static NTSTATUS OnFollowerComplete(PDEVICE_OBJECT device, PIRP irp, PVOID context);
  VOID MasterCompleted(IsoTransfer* transfer);
  VOID FollowerCompleted(IsoTransfer* transfer);
  BOOLEAN Resubmit(IsoTransfer* transfer, PIO_COMPLETION_ROUTINE routine);
  VOID StartFollowers(ULONG slot);
  VOID EndFlight(IsoTransfer* transfer);
  VOID Retire(IsoTransfer* transfer);
  VOID CancelTransfer(IsoTransfer* transfer);
  VOID CountOut();
  BOOLEAN WaitForDrain();
  VOID AdvanceSlot(IsoTransfer* transfer);
  VOID AdvanceSlotLocked(IsoTransfer* transfer);
  NTSTATUS ProcessCompletedTransfer(IsoTransfer* transfer, NTSTATUS irpStatus);
  BOOLEAN CheckTiming(IsoTransfer* transfer);
  // Whether the device's clock, measured over enough packets, needs larger packets than a stream holds.
  BOOLEAN ClockOutrunsPackets();
  // Keeps the clock that outran the packets at the nominal rate (the master's completions only).
  VOID RememberFastClock(ULONG clock);
  VOID ProcessInput(IsoTransfer* transfer, NTSTATUS* result);
  VOID ProcessOutput(IsoTransfer* transfer);
  ULONG CompactInput(IsoTransfer* transfer, NTSTATUS* result, ULONG* outputSamples);
  ULONG OutputSamplesLocked(const IsoTransfer* transfer) const;
  ULONG NextStartFrame(ULONG slot);
  NTSTATUS CurrentFrameFromBus(PULONG frame) const;
  ULONG PairIndex(const UsbStream* stream) const;
  ULONG TakeErrorFlags() { return static_cast<ULONG>(InterlockedExchange(&errorFlags_, 0)); }
  VOID RaiseErrorFlags(ULONG flags) { InterlockedOr(&errorFlags_, static_cast<LONG>(flags)); }
  VOID StopStreaming(BOOLEAN reportFailure);
  VOID FreeTransfers(UsbStream* stream);

  // ---- MIDI pipes ----
  // Stops the MIDI pipes for the scope's life when they run: a new alternate setting rebuilds the stream
  // records, and reselecting the MIDI interface closes its pipes under the reading transfers.
  class MidiPipesPause {
   public:
    explicit MidiPipesPause(UsbTransport* transport)
        : transport_(transport), running_(transport->MidiPipesRunning() != FALSE) {
      if (running_) transport_->StopMidiPipes();
    }
    ~MidiPipesPause() {
      if (running_) transport_->StartMidiPipes();
    }
    MidiPipesPause(const MidiPipesPause&) = delete;
    MidiPipesPause& operator=(const MidiPipesPause&) = delete;

   private:
    UsbTransport* transport_;
    bool running_;
  };

  UsbStream* FindMidiOutputStream() const;
  NTSTATUS StartMidiInput(UsbStream* stream);
  VOID StopMidiInput(UsbStream* stream);
  NTSTATUS SubmitMidiInTransfer(UsbStream* stream, ULONG index);
  VOID SendMidiIn(BulkTransfer* transfer);
  static VOID RetireMidiIn(BulkTransfer* transfer);
  static NTSTATUS OnMidiInComplete(PDEVICE_OBJECT device, PIRP irp, PVOID context);
  static NTSTATUS OnMidiOutComplete(PDEVICE_OBJECT device, PIRP irp, PVOID context);
  BOOLEAN WaitForMidiOutDrain(LONGLONG timeout);
  // Makes the pending output transfer when there is none (midiLock_ held); see MidiOutRoom's answers.
  NTSTATUS PrepareMidiOutLocked();
  // Appends the 0xF7s owed to the pending output transfer, as far as it has room (midiLock_ held).
  VOID AppendOwedEndsLocked();
  // Appends a packet to the pending output transfer, which has room for it (midiLock_ held).
  VOID AppendMidiOutLocked(UCHAR head, const UCHAR bytes[3]);
  // Takes the pending output transfer for sending on the running pipe (midiLock_ held): counted in flight
  // from here on, so a stop waits for it. Null when there is nothing to send or no pipe to send it on.
  BulkTransfer* DetachMidiOutLocked();
  // System exclusive on `cables` was lost (midiLock_ held): noted for SettleMidiOut.
  VOID LoseMidiOutLocked(ULONG cables);
  NTSTATUS SendMidiOut(BulkTransfer* transfer);
  VOID CountMidiOutDone();

  PDEVICE_OBJECT lowerDevice_;
  PIO_REMOVE_LOCK removeLock_;
  KMUTEX mutex_;
  // Set by every master completion: a control request at high speed waits for one, so that it follows
  // the isochronous traffic of a frame instead of competing with it.
  KEVENT completionEvent_;
  BOOLEAN highSpeed_ = FALSE;
  ULONG intervalsPerSecond_ = 1000;
  ULONG transferDepth_ = 4;
  ULONG packetCapacity_ = 4;
  ULONG packetsPerFrame_ = 1;
  // Isochronous streaming runs. Cleared by exactly one party (interlocked), so a failure is reported once.
  volatile LONG streaming_ = 0;
  // While a start submits its ring, a failure is kept for the start to answer (StopStreaming).
  enum : LONG { kNotStarting, kStarting, kStartFailed };
  volatile LONG starting_ = kNotStarting;
  volatile LONG streamsFoundGone_ = 0;

  PUCHAR manufacturer_ = nullptr;
  PUCHAR product_ = nullptr;
  PUSBD_INTERFACE_INFORMATION* interfaces_ = nullptr;
  ULONG interfaceCount_ = 0;
  PUCHAR configurations_[kMaxConfigurations] = {};
  ULONG configurationLengths_[kMaxConfigurations] = {};
  ULONG currentConfiguration_ = 0;
  // The descriptors are read once and then served from here until close.
  BOOLEAN descriptorsRead_ = FALSE;
  // A configuration the last read found shorter than its wTotalLength: what it sent and declared.
  ULONG cutConfigurationSent_ = 0;
  ULONG cutConfigurationDeclared_ = 0;
  USBD_CONFIGURATION_HANDLE configurationHandle_ = nullptr;
  PUSB_DEVICE_DESCRIPTOR deviceDescriptor_ = nullptr;
  USB_BUS_INTERFACE_USBDI_V1 busInterface_ = {};
  UsbStream* streams_[kMaxStreams] = {};
  ULONG streamCount_ = 0;
  const AltSettingPlan* currentPlan_ = nullptr;
  ULONG outputAudioStreams_ = 0;
  ULONG inputAudioStreams_ = 0;

  // ---- isochronous state ----
  volatile LONG errorFlags_ = 0;
  ULONGLONG totalSamples_ = 0;
  // When frame frameTimeBaseFrame_ began (100 ns units), taken at the stream start; kNoTime unknown.
  static constexpr LONGLONG kHundredNsPerFrame = 10000;
  ULONGLONG frameTimeBase_ = kNoTime;
  ULONG frameTimeBaseFrame_ = 0;
  ULONG framesInFlight_ = 0;
  TransferSlot slots_[UsbStream::kMaxSlots] = {};
  ULONG nominalRate_ = 1;
  // The slowest device clock whose largest packet some audio stream of this run cannot hold (StreamCheck's
  // LargestPacketBytes: a frame to spare); set at the start, read by the master's completions.
  ULONG clockLimit_ = 0;
  // The device clocks that stopped a stream, by nominal rate (rate 0: a free entry; entries are taken in
  // order and never given back). Written by the master's completions, one at a time, and read at any level:
  // a new entry's clock is written before its rate.
  struct FastClock {
    volatile LONG rate;
    volatile LONG clock;
  };
  static constexpr ULONG kFastClocks = 8;
  FastClock fastClocks_[kFastClocks] = {};
  ULONG slotCount_ = 0;
  ULONG framesPerTransfer_ = 1;
  // Whether the ring has an input (respectively output) audio stream: the input decides the timing, the
  // output the matching sample counts.
  BOOLEAN hasInput_ = FALSE;
  BOOLEAN hasOutput_ = FALSE;
  UsbStream* master_ = nullptr;
  // Transfers of the ring in flight, plus submissions still passing one down; the drained event is set when
  // the count reaches 0. Kept here rather than per stream because the transport outlives every completion
  // (each holds the remove lock), so a completion may still touch them after its last decrement.
  volatile LONG transfersInFlight_ = 0;
  KEVENT transfersDrained_;
  PacketSizeHistory history_;
  PacketSizer sizer_;
  // The device's clock as the master input's packets show it: a lost packet's samples.
  DeviceClockFollower deviceClock_;
  PeakDelay peakDelay_;
  UsbStreamCallbacks callbacks_ = {};
  KSPIN_LOCK slotLock_;

  // ---- MIDI state ----
  volatile LONG midiPipesRunning_ = 0;
  MidiInputCallback midiInput_ = nullptr;
  PVOID midiInputContext_ = nullptr;
  // Guards the output endpoint's pipe and packet size (set while the pipes run, so that an alternate-setting
  // change never leaves the tick with a pipe of freed stream records), the pending transfer and the cable
  // states below.
  KSPIN_LOCK midiLock_;
  USBD_PIPE_HANDLE midiOutPipe_ = nullptr;
  ULONG midiOutPacketSize_ = 0;
  BulkTransfer* pendingMidiOut_ = nullptr;
  // By cable (bit n: cable n), so that output the device never took leaves no message on it with a hole
  // or cut open: inside system exclusive after the last packet queued, and after the last transfer the
  // device took; system exclusive lost and not yet settled; an 0xF7 owed before the next packet.
  ULONG midiOutOpen_ = 0;
  ULONG midiOutTakenOpen_ = 0;
  ULONG midiOutLost_ = 0;
  ULONG midiOutEndsOwed_ = 0;
  // Output transfers in flight (one at most); midiOutDrained_ is set when the count reaches 0. Kept here,
  // not per stream: an output transfer's completion touches no stream record.
  volatile LONG midiOutInFlight_ = 0;
  KEVENT midiOutDrained_;
};
