// The device-level streaming controller, embedded in the hardware model: it owns the audio buffer ring, the
// USB transport and the USB-MIDI endpoint, runs the audio streams while stream-hub clients are active, sets
// the device's sample rate through Audio Class 2.0 clock requests, restarts the streams after failures and
// turns the transport's callbacks into ring operations.
//
// Execution context:
// - Open, Close, stream-state changes and rate changes run at passive level under the engine mutex. Asked
//   for above passive level (by the ring under its lock, by the hub in delivery, by the transport's
//   completions) they are handed to a work item, which holds a remove-lock reference while queued and
//   does its work only while the engine is open and the device is started.
// - The transport's callbacks run at DISPATCH_LEVEL in USB completions and form the audio path
//   (completion -> ring -> hub -> clients): they never take the mutex, never allocate and never wait;
//   they only touch the ring under its spin locks. The one exception is a request to stop or restart,
//   which queues a work item.
//
// - The MIDI side is a small state machine (stopped, starting, running, stopping) changed under the engine
//   mutex, or set ahead of a work item above passive level. While it runs, a 1 ms timer's DPC builds the
//   output packets due within the look-ahead into a bulk transfer once the one before it is done (the rest
//   stays queued in order for later ticks), and the transport's MIDI input completions hand each packet to
//   the MIDI hub with its time stamp; neither takes the mutex. A close stops the timer and the pipes but
//   keeps the state, so the next open resumes; a system-exclusive message part sent ends there, as at every
//   stop that lost output. A stop that lost nothing (nobody listens, the hub refuses input, a new MIDI
//   configuration) leaves it to go on when the side runs again: the device keeps what it took.
//
// Locks: the engine mutex comes before the transport mutex. The configuration lock (spin lock) guards the
// engine's copies of the audio and MIDI configurations and is taken alone.
#pragma once

#include <ntddk.h>

#include "AltSettingPlan.h"
#include "AudioBufferRing.h"
#include "AudioConfiguration.h"
#include "StreamCheck.h"
#include "DirectTimer.h"
#include "MidiConfiguration.h"
#include "MidiEngine.h"
#include "UsbMidiEndpoint.h"
#include "UsbTransport.h"

class DeviceLifetime;
class EngineHost;

class UsbAudioEngine final : public RingEngine, public MidiEngine {
 public:
  // ChangeStreamState's operations.
  enum StreamOperation : ULONG { StreamStop = 0, StreamStart = 1, StreamRestart = 2 };
  // ChangeStreamState's answers.
  static constexpr LONG kStreamRefused = -1;        // closed, a start pending, or no work item
  static constexpr LONG kStreamDone = 0;
  static constexpr LONG kStreamNothingToDo = 1;
  static constexpr LONG kStreamAlreadyPending = 2;  // a work item of that kind waits already
  static constexpr LONG kStreamStopTooSoon = 3;     // streams started less than 100 ms ago
  static constexpr LONG kStreamQueued = 4;          // handed to a work item
  static constexpr LONG kStreamStartFailed = 5;     // the start (or the restart's start) failed: nothing streams
  // StartAudioStreaming's success when the rate had to change first: the start follows from a work item.
  static constexpr NTSTATUS kStatusStartAfterRateChange = 0x60000001;
  // The render ring's guard, in frames.
  static constexpr ULONG kRingSizeFactor = 400;
  // Starts made in all when the bus overtakes the ring while this thread submits it (a busy machine).
  static constexpr ULONG kStartAttempts = 3;

  // `model` gives the device (its remove lock, its functional device object for work items, and the
  // device below it for the transport's requests); captureDelay seeds the transport's PeakDelay. Passive.
  UsbAudioEngine(EngineHost* model, ULONG captureDelay);
  // Passive level; the device's removal has waited for every work item and transfer.
  ~UsbAudioEngine();
  UsbAudioEngine(const UsbAudioEngine&) = delete;
  UsbAudioEngine& operator=(const UsbAudioEngine&) = delete;

  // Any level.
  bool IsOpen();
  // Streaming is wanted and was started (it survives a close, so that the next open resumes it).
  bool IsStreaming() override;

  // The ring took a new configuration (any level up to DISPATCH_LEVEL): streaming stops, the copy is kept.
  VOID SetAudioConfiguration(const AudioConfiguration* configuration) override;
  // The configuration last applied.
  VOID GetAudioConfiguration(AudioConfiguration* configuration);
  // Keeps the configuration the MIDI side runs under; a new one stops a running MIDI side. Up to
  // DISPATCH_LEVEL.
  NTSTATUS SetMidiConfiguration(const MidiConfiguration* configuration) override;
  // The MIDI side is starting or running.
  bool IsMidiRunning() override;
  // Starts a stopped MIDI side (a MIDI client became active or queued output). Up to DISPATCH_LEVEL.
  VOID RequestMidi() override;
  // on: start (1) or stop (0) the MIDI side. Nothing while closed. Above passive level the state moves at
  // once and a work item does the rest.
  VOID SetMidiState(ULONG on);
  // Selects rate `rateIndex` of configuration `sequence` on the device. Above passive level it is handed to
  // a work item (STATUS_SUCCESS once queued).
  NTSTATUS SetSampleRate(ULONG sequence, ULONG rateIndex) override;
  // Passive level: brings the device to the rate the ring has selected, waiting for a rate change queued
  // before it; the device's answer (STATUS_SUCCESS when no request was needed). A caller that selected a
  // rate learns here whether the device took it.
  NTSTATUS ApplySelectedRate();
  // From the stream hub: 1 the first client became active, 2 another one did, 0 the last one left.
  VOID SetClientsActive(ULONG active) override;
  // Samples the device completed since the streams started.
  ULONGLONG GetSamplePosition();
  ULONG GetRingSizeFactor() override;
  ULONG GetPeakDelay() override;

  // Passive level: from the device descriptor, read when not cached; 0 when it cannot be read.
  USHORT GetVendorId();
  USHORT GetProductId();
  // Mode 1: major = the upper two BCD digits of bcdDevice, minor and subMinor the lower two; mode 0: major =
  // the first digit, minor the middle two, subMinor the last. reserved = 0. All 0 without a device descriptor.
  VOID GetFirmwareVersion(ULONG mode, ULONG* major, ULONG* minor, ULONG* subMinor, ULONG* reserved);

  // Device-request pass-through (passive level): `request` is the property record (KSPROPERTY, a u32 that
  // must be 4096, a ClassRequest), `data` the transfer buffer. One class-interface transfer, device to host
  // (get) or host to device (set); refused without a transfer when the record is short, the marker is
  // wrong or the length exceeds the data buffer or a control transfer's 16 bits.
  NTSTATUS DeviceRequestGet(const void* request, ULONG requestLength, PVOID data, ULONG dataLength);
  NTSTATUS DeviceRequestSet(const void* request, ULONG requestLength, PVOID data, ULONG dataLength);

  // Passive level. Opens the transport; resumes streaming when it was streaming at the last close, and the
  // MIDI side when it was starting or running. A device whose streams the configuration cannot run (see
  // CheckStreams) is closed again: STATUS_DEVICE_CONFIGURATION_ERROR, with a debug line saying why; one
  // whose configuration comes shorter than its wTotalLength says is refused with the transport's status,
  // the reason kept and told the same way.
  NTSTATUS Open();
  // Passive level. Bit i set: the open streams have room for the largest packet of rates[i] in every
  // direction; 0 while closed.
  ULONG CarriedRates(const ULONG* rates, ULONG count);
  // Passive level. Why the last open or check of the streams refused the device (empty after one that
  // passed), cut to `chars` with its NUL.
  VOID GetRefusal(WCHAR* text, ULONG chars);
  // Passive level. Stops audio (keeping the streaming wish for the next open) and the MIDI side's timer and
  // pipes (keeping its state, so the next open resumes it), marks the engine closed and closes the
  // transport. A surprise removal (ModelCloseSurpriseRemoval) also drops the MIDI endpoint's
  // system-exclusive messages, whether the engine was open or not.
  VOID Close(ULONG reason);
  // See StreamOperation and the kStream answers; keep (stop only) stops the streams but keeps the wish.
  LONG ChangeStreamState(ULONG operation, BOOLEAN keep);
  // Passive level, engine mutex held. Starts the streams at `rate`; when the device runs at another rate
  // (or an open asked to apply it) the rate is set first and the start follows from a work item
  // (kStatusStartAfterRateChange).
  NTSTATUS StartAudioStreaming(const AltSettingPlan* plan, ULONG rate, BOOLEAN isRestart);
  ULONG GetSampleRate();
  // Passive level, for a client about to run (a pin going to RUN, an ASIO session starting): does what a
  // start needs before the streams run (the plan's streams checked against the configuration, the rate
  // set on the device's clock), so that a start which cannot succeed fails here, where the client sees it,
  // and the start that follows needs no rate change. STATUS_SUCCESS while streaming.
  NTSTATUS PrepareStart();
  // STATUS_SUCCESS while streaming or while a start waits for its work item or runs in it; otherwise why
  // nothing streams (the last failed start's status, STATUS_DEVICE_NOT_READY when none failed). Any level.
  NTSTATUS StreamingStatus();
  // Passive level. The selected clock source's validity and rate.
  NTSTATUS QueryClock(bool* valid, ULONG* rate);
  // Passive level. Whether the device is still there, which the bus knows before the device's removal
  // reaches the driver: while the streams run, from their transfers' completions; otherwise asked of the
  // device (one request, its clock's validity). The bus's status when the device is gone; STATUS_SUCCESS
  // for any answer, a stall or a time-out included (and, unasked, within a time-out's hold-off), and while
  // the engine is closed.
  NTSTATUS CheckPresent();

  AudioBufferRing ring;
  UsbMidiEndpoint midiEndpoint;
  UsbTransport transport;

 private:
  enum WorkKind : ULONG { WorkStreamState, WorkSampleRate, WorkClientsActive, WorkMidiState };
  enum MidiState : LONG { MidiStopping = 0, MidiStopped = 1, MidiStarting = 2, MidiRunning = 3 };
  struct EngineWork {
    PIO_WORKITEM item;
    UsbAudioEngine* engine;
    WorkKind kind;
    ULONG first;   // stream operation, configuration sequence or active value
    ULONG second;  // rate index, or the session a restart was queued in
  };

  // Takes a remove-lock reference and queues a work item; FALSE (nothing queued, no reference kept)
  // when the lock is refused or pool runs out.
  BOOLEAN QueueWork(WorkKind kind, ULONG first, ULONG second);
  static IO_WORKITEM_ROUTINE WorkRoutine;
  VOID RunWork(const EngineWork& work);
  // Marks `operation` pending and hands it to a work item (the part of ChangeStreamState above passive
  // level, also used by the completions whatever their level).
  LONG QueueStreamState(ULONG operation);
  volatile LONG* PendingFlag(ULONG operation);
  // Passive level, engine mutex held.
  LONG ChangeStreamStateLocked(ULONG operation, BOOLEAN keep);
  VOID StopStreamsLocked(BOOLEAN keep);
  // The wish to stream ends (the last client left, or the streams cannot start again): what the session
  // left pending (a restart asked for, the restart flag for the next batch, the back-off) goes with it, so
  // the next session starts afresh. Engine mutex held.
  VOID EndSessionLocked();
  // The restart item's work, its queued flag held throughout: the pause after a failed restart, the restart
  // when `session` is still the one streaming and wants one, then a restart asked for meanwhile queued anew.
  // Passive level.
  VOID RunRestart(LONG session);
  // The device's clock outran its packets at some rate: once no client is active the model offers only
  // the rates the device carries at the clock measured. Passive level, engine mutex not held.
  VOID OfferCarriedRatesIfClockOutran();
  // The streams the transport built for the plan against the configuration (StreamCheck.h): channels,
  // slots, bit resolution, interfaces, Audio Class 2.0, and room in every packet for one of its rates at
  // least (and for `rate`, when not 0). STATUS_DEVICE_CONFIGURATION_ERROR with the reason kept for
  // GetRefusal and a debug line.
  NTSTATUS CheckStreams(const AltSettingPlan* plan, const AudioConfiguration& configuration, ULONG rate = 0);
  // The debug line that says why the device cannot run `configuration` (refusal_). Engine mutex held.
  VOID ReportRefusal(const AudioConfiguration& configuration);
  NTSTATUS PrepareStartLocked();
  VOID RestartInsideOpen();
  // evenIfSilent: the device is asked even while it is taken as not answering (a start from a work item,
  // which no caller waits for, is the device's chance to show it answers again).
  NTSTATUS SetSampleRateLocked(ULONG sequence, ULONG rateIndex, bool evenIfSilent = false);
  // The Audio Class control requests. A device that let one time out recently is not asked: STATUS_IO_TIMEOUT
  // at once (see kSilentControlHoldOffMs). Passive level.
  NTSTATUS CurRequest(USHORT control, USHORT index, PVOID data, ULONG length, BOOLEAN set, bool evenIfSilent = false);
  bool ControlIsSilent();
  // Remembers a time-out, forgets it on any other answer; answers `status`.
  NTSTATUS NoteControlAnswer(NTSTATUS status);
  NTSTATUS QueryClockSource(bool* valid, ULONG* rate);
  // wIndex of the selected clock source's controls.
  USHORT SelectedClockIndex();
  NTSTATUS DeviceRequest(ULONG transferFlags, const void* request, ULONG requestLength, PVOID data,
                         ULONG dataLength);
  ULONG ConfigurationSequence();
  ULONGLONG Milliseconds(ULONGLONG ticks);
  static ULONGLONG TickCount();

  // MIDI side. Passive level, engine mutex held.
  VOID SetMidiStateLocked(ULONG on);
  // Marks the state and queues the work item that finishes the change (above passive level).
  VOID QueueMidiState(ULONG on);
  // Starts the MIDI pipes and arms the 1 ms timer; the timer stays off when the device is leaving.
  NTSTATUS StartMidiTimer();
  // Disarms the timer, waits for a running tick, stops the pipes, drops an output transfer the last tick
  // left and ends the messages lost output cut short. Unless the device keeps its state
  // (`deviceKeepsState`: a stop of the side alone, not a close) and the pipes' drain aborted nothing, it
  // ends every message part sent too (its rest dropped, its buffers handed back, an 0xF7 owed where the
  // device holds its head); on a side already stopped that is all it does (a close after the side's stop).
  VOID StopMidiTimer(bool deviceKeepsState);
  // Ends every message in progress that output the device never took cut short (the transport's
  // SettleMidiOut), and closes on the wire those their clients dropped part sent. From the tick, or with no
  // tick running.
  VOID EndInterruptedMidiOutput();
  // The timer's DPC (DISPATCH_LEVEL): sends what is due, stops the MIDI side when no hub listens.
  static DIRECT_TIMER_CALLBACK MidiTick;
  VOID RunMidiTick();
  // The output packets of every port due by the look-ahead, as far as the transport has room, queued on
  // it; -1 when no hub is attached or none of its clients is active, and all the clients left queued is
  // out (or the device has taken nothing for a second).
  LONG QueueDueMidiOutput();
  // Queues the due packets of the ports in `ports` (a bit each) while the transport has room, the ports
  // taking turns. Answers whether a port may still have had a packet due when the room ran out; *sent
  // whether a packet went.
  bool SendDueMidiPackets(LONGLONG deadline, ULONG ports, bool* sent);
  // The transport's MIDI input callback, at DISPATCH_LEVEL in completions.
  static VOID OnMidiInData(PVOID context, const UCHAR* data, ULONG length);

  // Transport callbacks, at DISPATCH_LEVEL in completions.
  static VOID OnRenderDataRequest(PVOID context, ULONG startFrame, ULONG samples, ULONG pairIndex, PVOID* buffer,
                                  ULONG previousStartFrame, ULONG previousSamples);
  static VOID OnRenderTransferDone(PVOID context, ULONG startFrame, ULONG samples, ULONG pairIndex, PVOID buffer);
  static VOID OnCaptureData(PVOID context, ULONG startFrame, ULONG samples, ULONG pairIndex, PVOID buffer,
                            ULONG errorFlags, ULONG outputSamples, LONG peakDelay);
  static VOID OnStreamFailure(PVOID context);

  EngineHost* model_;
  DeviceLifetime* device_;
  volatile LONG opened_;
  // The next rate request must reach the device even when the rate is unchanged (after every open).
  BOOLEAN applyRate_;
  // Guards both configuration copies.
  KSPIN_LOCK configurationLock_;
  AudioConfiguration configuration_;  // id 0xFFFFFFFF until the first one is applied
  MidiConfiguration midiConfiguration_;
  volatile LONG streaming_;
  // Set by an open that found streaming set: the next capture hand-over carries the restart flag.
  volatile LONG reopenedWhileStreaming_;
  ULONGLONG lastStartTime_;  // tick counts
  volatile LONG stopQueued_;
  volatile LONG startQueued_;
  // The session whose restart item is queued or running (its pause included), 0 when none is: at most one
  // item per engine. The requests that come meanwhile are absorbed, restartWanted_ keeping them, and the
  // item queues the next as it ends.
  volatile LONG restartQueued_;
  // The streams of this session failed and ask to be started again; the restart item does so only while it
  // is set. The end of the session clears it, and so does an open that restarts the streams itself.
  volatile LONG restartWanted_;
  // The number of the session (the wish to stream, from a start until EndSessionLocked), never 0. A restart
  // item carries the number it was queued in: one that outlived its session restarts nothing, and passes
  // on what the next session asked for meanwhile. Written under the engine mutex.
  volatile LONG session_;
  // Start work items queued and not yet run to the end. The queued flag drops before the start runs (so
  // the start is not refused as one still queued); this count stays up until the start is in force, failed
  // or handed to the next item, so a client checking meanwhile is not told that nothing streams.
  volatile LONG startsInFlight_;
  volatile LONG lastStartStatus_;  // NTSTATUS
  // The last restart's start failed: the next one waits a moment first.
  volatile LONG restartFailed_;
  // Why the last Open or CheckStreams refused the device; written and read under the engine mutex.
  WCHAR refusal_[kStreamRefusalChars];
  KMUTEX mutex_;
  // Tick count of the last control request the device let time out; 0 while it answers. Any thread.
  volatile LONG64 controlSilentSince_;
  // MIDI side.
  volatile LONG midiState_;    // MidiState
  ULONG midiInputOffset_;      // 100 ns: input time stamps are taken this much before the completion
  ULONG midiLookAhead_;        // 100 ns: a tick sends what is due this far ahead
  DirectTimer midiTimer_;
  KEVENT midiTickIdle_;        // signalled while no tick runs
  BOOLEAN midiResolution_;     // the 1 ms timer resolution is held; engine mutex
  ULONG midiStalledTicks_;     // ticks in a row nobody listened and the device took nothing; tick only
};
