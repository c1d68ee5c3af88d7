// The ASIO buffer exchange of one control-filter handle: a user-mode ASIO driver maps its double-buffered
// host buffers (up to 20 input and 20 output channels, two halves each), hands over one event per half
// and starts; the exchange then is a buffered client of the stream hub. Every hardware period the hub
// converts captured frames into the input buffers of the current half and writes the output buffers of a
// half the host reported filled into the render ring; at each half boundary the exchange advances the
// sample position, flips to the other half and sets that half's event. It also keeps the driver-wide
// buffer-size and rate values, the grid of allowed buffer sizes, and the status bits the host reads.
//
// Threads and locks. The set A and set B operations run at passive level and are serialised per exchange
// by its mutex. The hub's callbacks (OnPeriodComplete, OnStatusFlags, OnConfigurationChanged) run in
// delivery at DISPATCH_LEVEL with the hub's list and activation locks held, or from the hub's
// configuration broadcast with its list lock held; they take the exchange's spin lock, which sits between
// the hub's activation lock and a client's lock, and which also guards the events, so that no event is set
// after its release. The driver-wide values and the list of exchanges have a spin lock of their own, taken
// by the buffer-size and rate operations only (before the ring's lock). The record a pacing exchange
// publishes for the exchanges it paces (another unit's) has a spin lock of its own, taken last (under the
// exchange's spin lock, or alone). Status bits are changed with interlocked operations only: reading and
// clearing them loses no bit set in between.
#pragma once

#include <ntddk.h>
#include <winerror.h>

#include <ks.h>

#include <ControlFilterRecords.h>

#include "AudioConfiguration.h"
#include "StreamClientOwner.h"

class DeviceContext;
class DeviceNotify;
class HardwareModel;
struct BufferedStreamClient;

class AsioBufferExchange final : public StreamClientOwner {
 public:
  // Ready bits.
  static constexpr ULONG kInputsMapped = 0x1;
  static constexpr ULONG kOutputsMapped = 0x2;
  static constexpr ULONG kEventsTaken = 0x4;
  // What the hub passes with the status flags when streaming restarted: the exchange restarts at the next
  // report of half 1.
  static constexpr ULONG kRestartFlag = 0x100;
  static constexpr ULONG kInitialBufferSize = 512;
  static constexpr ULONG kInitialSampleRate = 44100;

  // Passive level. Joins the driver's list of exchanges. A change of what set A reports goes to `notify`
  // (the device's own, through the device context).
  AsioBufferExchange(DeviceContext* device, DeviceNotify* notify);
  // Passive level. Teardown must have run.
  ~AsioBufferExchange();
  AsioBufferExchange(const AsioBufferExchange&) = delete;
  AsioBufferExchange& operator=(const AsioBufferExchange&) = delete;

  // ---- driver-wide values ----

  // Passive level, from DriverEntry. The driver-wide values live as long as the driver is loaded: a driver
  // loaded again starts from the initial ones.
  static VOID ResetDriverWideValues();
  // The buffer size of unclaimed exchanges (frames).
  static ULONG DriverBufferSize();
  // The sample rate most recently requested through set A (Hz).
  static ULONG RequestedSampleRate();
  // Passive level. A rate change was accepted: every exchange of the driver records `rate` and re-checks
  // its own buffer size against the new grid.
  static VOID OnRateAccepted(ULONG rate);
  // The configuration and the current rate index read as one consistent pair (the sequences match). False
  // when no consistent pair came within a few tries.
  static bool ReadRateConfiguration(HardwareModel* model, AudioConfiguration* configuration, ULONG* rateIndex);

  // ---- set B, passive level ----

  // The file object of the request that mapped buffers or took events; an exchange with one is claimed.
  VOID Claim(PFILE_OBJECT claimant);
  bool IsClaimed() const;
  // Locks and maps one direction's host buffers, probed for write access on behalf of `mode`. Inputs:
  // STATUS_UNSUCCESSFUL when they are mapped already; outputs: success and no change. A record that holds
  // a buffer but not one frame, or a buffer that cannot be described, probed, locked or mapped, leaves the
  // direction unmapped and answers STATUS_UNSUCCESSFUL. The record's frames bound the period whether or not
  // it holds a buffer.
  NTSTATUS MapInputBuffers(const BufferSetRecord64& record, KPROCESSOR_MODE mode);
  NTSTATUS MapOutputBuffers(const BufferSetRecord64& record, KPROCESSOR_MODE mode);
  VOID UnmapInputBuffers();
  VOID UnmapOutputBuffers();
  // Takes the events of half 0 and half 1 (0: none), referenced for modify access from user mode. Ignored
  // while an event handle is held; a handle that names no event leaves that half without one.
  VOID SetEvents(HANDLE half0, HANDLE half1);
  VOID ReleaseEvents();
  // STATUS_UNSUCCESSFUL unless the device is started and ready and both directions are mapped, and while
  // the exchange runs already (priming would change the buffers under delivery).
  NTSTATUS Start();
  NTSTATUS Stop();
  // The host filled the output of half `index`. STATUS_UNSUCCESSFUL when the device is not started, the
  // index is not 0 or 1 or the exchange does not run, and, after the report was taken, while any status
  // bit is pending.
  NTSTATUS HalfDone(ULONG index);
  // The status bits, cleared.
  ULONG TakeStatus();
  // Set B id 13: queues the request, marked pending, until CompleteOldestWait or teardown completes it with
  // success and no data. STATUS_PENDING.
  NTSTATUS QueueWait(PIRP irp);
  // Answers whether there was one.
  bool CompleteOldestWait();
  // Frames since the start; 0 (and reset) while the exchange does not run.
  ULONGLONG ReadSamplePosition();
  // Any level: the exchange has a hub client and it is active.
  bool IsRunning() const;
  // Bytes the host's buffers hold per half, as frames (the smallest of the records mapped); 0 for none.
  ULONG FrameLimit() const;

  // ---- set A, passive level ----

  // STATUS_UNSUCCESSFUL unless `size` is on the current grid. An unclaimed exchange sets the driver-wide
  // size (every exchange then reports status bit 0x10); a claimed one sets its own.
  NTSTATUS SetBufferSize(ULONG size);
  // Claimed: the own size when set, else the driver-wide size; unclaimed: the driver-wide size.
  ULONG EffectiveBufferSize() const;
  // Records `rate` as the driver-wide requested rate and re-checks the own size.
  VOID OnRateRequested(ULONG rate);
  // The grid size nearest to `requested`; 0 when the device, its readiness or its model is missing.
  ULONG QuantizeBufferSize(ULONG requested);
  VOID SetClientFlag();

  // Passive level, at control-filter close: completes the queued waits, stops, unmaps both directions,
  // releases the events and the claim.
  VOID Teardown();

  // Measurement only (benchmarks time the host's wake-up from here): when set, called right before a half's
  // event is set (so a waiter woken on another processor cannot come first), with the half entered, in
  // delivery at DISPATCH_LEVEL under the exchange's spin lock. Set or clear it only while no exchange runs:
  // starting and stopping order the change with delivery.
  using HalfSignalObserver = VOID (*)(ULONG half);
  static HalfSignalObserver halfSignalObserver;

  // ---- the hub client's owner operations ----
  VOID OnPeriodComplete(StreamClient* client) override;
  VOID OnConfigurationChanged(StreamClient* client, ULONG sequence) override;
  VOID OnStatusFlags(StreamClient* client, ULONG flags) override;
  BOOLEAN OnCaptureBatch(StreamClient* client, ULONGLONG batchTime, ULONG frames, LONGLONG batchStart) override;

 private:
  static constexpr ULONG kChannels = ASIOSESSION_CHANNELS;
  static constexpr ULONG kHalves = ASIOSESSION_HALVES;
  static constexpr ULONG kBuffersPerDirection = kChannels * kHalves;
  static constexpr ULONG kSampleBytes = ASIOSESSION_SAMPLE_BYTES;

  // One direction's tables.
  struct Direction {
    ULONG readyBit;
    ULONG mdlBase;      // MDL of channel c, half h at mdlBase + c * 2 + h
    ULONG addressBase;  // system address of channel c, half h at addressBase + h * 20 + c
  };
  static const Direction kInputs;
  static const Direction kOutputs;

  NTSTATUS MapBuffers(const Direction& direction, const BufferSetRecord64& record, KPROCESSOR_MODE mode);
  VOID UnmapBuffers(const Direction& direction);
  VOID ReleaseMappings(const Direction& direction);
  VOID SetReadyBits(ULONG bits);
  VOID ClearReadyBits(ULONG bits);
  // `restart`: the exchange's own restart after its streams restarted, not the host's start.
  NTSTATUS StartLocked(bool restart);
  NTSTATUS StopLocked();
  bool DeviceReady() const;
  VOID RaiseChanged();
  BufferedStreamClient* Client() const;
  VOID SetRunning(bool running);
  // Deactivates the client at the hub when it runs; answers whether it ran.
  bool DeactivateClient(BufferedStreamClient* client);

  // Under the spin lock: the sub-period count of the own size, the period that goes with it (never more
  // than the host's buffers hold) and, when the client is idle, the client configured for both.
  VOID UpdateSubPeriods();
  ULONG ComputePeriod() const;
  VOID ConfigureClient(BufferedStreamClient* client);
  VOID UpdateSubPeriodPointers();
  const void* const* OutputsOfHalf(ULONG half) const;
  // Under the spin lock: the exchange sets no events (another unit's pace the host).
  bool Paced() const;
  // Under the spin lock, in a paced exchange: the pacing unit's run it was placed by is over (its record gone
  // or of another run), or a record came that it was not placed by.
  bool PacerMoved();
  // Under the spin lock, while a paced exchange waits: the first of the pacing unit's half boundaries,
  // placed in this exchange's frames, at or after frame `after`, with the half this exchange enters there.
  // False while no pacing unit runs at this rate and half length.
  bool NextPacerPoint(LONGLONG after, LONGLONG* point, ULONG* half);
  // Under the spin lock, in delivery: a pacing exchange tells paced ones where its half begins that
  // starts at its frame `position` (of the batch last seen).
  VOID PublishBoundary(LONGLONG position, bool newRun);
  void* const* InputsOfHalf(ULONG half);
  // Under the spin lock: the inputs of `half` from its frame `firstFrame` (counted over its sub-periods) to
  // frame `endFrame` (or its end) become silence.
  VOID SilenceInputs(ULONG half, ULONG firstFrame, ULONG endFrame);
  // Under the spin lock, in a paced exchange at the host's report of half `reported` (`newRound`: the first
  // of this round): the other half is the one the host gets next, and the host is done with it (the pacing
  // unit entered it again before it signalled the reported half). Of this unit's part, what it has not
  // brought since the host last read the half becomes silence (the whole part unless it fills it in step),
  // so that a unit that waits to be placed, restarts, stands still or stops within the half gives the host
  // silence, never the audio the host read from it a round or more before. The host's half itself is never
  // touched, and nor is a frame the host has not read.
  VOID SilenceUnfilledHalf(BufferedStreamClient* client, ULONG reported, bool newRound);

  // Under the driver-wide lock.
  NTSTATUS SetBufferSizeLocked(ULONG size, bool* changed);
  VOID RateRequestedLocked(ULONG rate);

  DeviceContext* device_;
  DeviceNotify* notify_;
  AsioBufferExchange* next_;  // the driver's list of exchanges

  KMUTEX mutex_;
  KSPIN_LOCK lock_;

  // Passive state, under the mutex.
  ULONG readyBits_;
  PVOID volatile client_;  // BufferedStreamClient*, present exactly while both directions are mapped
  PVOID volatile claimant_;
  UCHAR clientFlag_;
  PMDL mdls_[2 * kBuffersPerDirection];
  HANDLE eventHandles_[kHalves];

  // Read from other threads without the mutex.
  volatile LONG frameLimit_;
  volatile LONG running_;
  volatile LONG ownSize_;  // written under the driver-wide lock
  volatile LONG status_;
  volatile LONG restartRequest_;

  // Set B id 13's requests, cancel-safe.
  LIST_ENTRY waitQueue_;
  KSPIN_LOCK waitLock_;

  // Shared with delivery, under the spin lock.
  PKEVENT events_[kHalves];
  ULONG currentHalf_;
  ULONG halfReady_[kHalves];
  // An exchange that sets no events runs on another unit's halves (the pacing unit, whose events pace the
  // host). It enters each half a little after the pacing unit entered the other one (PacedDelay: as late as
  // its capture into a half still ends in a batch before the pacing unit's event): its capture into a half
  // is then complete before the host reads it (at the pacing unit's event), it starts overwriting that half
  // only in a later batch, and it needs the host's report of a half at most a batch before the pacing unit
  // does (a report after it entered the half counts as missed, as on the pacing unit). Its output thus plays
  // a little earlier and its input comes as much earlier, so the round trip is the pacing unit's. The place
  // comes from the pacing unit's own frames: at every half boundary the pacing unit publishes when it began
  // on the machine's clock (its batch's bus frame and the boundary's frame in it), and the paced exchange
  // turns that into its own frames by its own batches. Until it is placed (at every start, and again when
  // the pacing unit starts anew) it waits in its current half playing nothing and capturing into no half,
  // cutting a period short to end where its first half begins.
  bool waiting_;
  // Waiting since the host started the session, not yet placed: its periods, and the half it is placed into
  // before the host reported it (silentHalf_), are no missed halves. A wait after a dropout (a restart, or a
  // new run of the pacing unit, once it was placed) plays nothing where the host's output was due, and says so.
  bool startWait_;
  bool silentHalf_;       // in the half it was placed into before the host reported it: none missed
  // Its streams restarted: from then until the exchange restarts at the host's report, it plays nothing,
  // as its place in the render ring is no longer where its periods go (what it wrote there would meet the
  // output written after the restart). A paced exchange also captures into no half, as its frames are no
  // longer where its halves were; the pacing one goes on capturing and pacing the host, which must report
  // half 1 for the restart to come.
  bool restarting_;
  // The host's rounds (reports of the other half than the last), and their count when the exchange last
  // entered a half: a paced unit that entered none in step with them does not fill the half the host gets
  // next (SilenceUnfilledHalf). Counted, not timed, so a transport without frame times counts alike.
  ULONG reports_;
  ULONG reportsAtEntry_;
  ULONG lastReported_;
  // For each half, the frame from which the exchange's capture into it came after the host's last report
  // of it (what it had brought by then, or the whole half when it was elsewhere): the frames before are
  // ones the host may have read.
  ULONG newFrom_[kHalves];
  LONGLONG roundStart_;   // the client's frame where the current period began
  ULONG roundLength_;     // the current period's length (period_, or shorter while waiting)
  LONGLONG enterAt_;      // while waiting: where the current period ends and the placed half begins; -1
  ULONG enterHalf_;       // the half entered there
  ULONG pacerEpoch_;      // the pacing unit's run the exchange was placed by; 0 for none
  ULONG rate_;            // the rate at the start, Hz
  ULONGLONG batchTime_;   // the last batch's first frame on the machine's clock (100 ns), or kNoTime
  LONGLONG batchStart_;   // and its frame in the client's stream
  bool awaitingBuffers_;  // started, its client given no buffers yet
  // A paced exchange counts in pacedStarting_ from its start until its first frames come (1 while it does,
  // taken back by whichever comes first). A pacing exchange begins its first half only once none is
  // counted, or after kLongestHold batches: so every unit it paces plays the host's first output, also when
  // its own streams ran already (for the system) and theirs take the start's delay.
  volatile LONG countedStarting_;
  ULONG heldBatches_;
  static volatile LONG pacedStarting_;
  VOID UncountStarting();
  ULONGLONG samplePosition_;
  AudioConfiguration configuration_;
  ULONG period_;  // the client's period, 0 while it is not configured
  ULONG subPeriodCount_;
  ULONG subPeriodCounter_;
  // Output channel c half h at h * 20 + c, input channel c half h at 40 + h * 20 + c; null where unmapped.
  PVOID addresses_[2 * kBuffersPerDirection];
  // The current sub-period's buffers: 20 inputs, then 20 outputs.
  PVOID subPeriodBuffers_[2 * kChannels];

  // The pacing unit's last half boundary, under pacerLock_.
  struct PacerRecord {
    const AsioBufferExchange* owner;  // null: no pacing unit runs
    ULONG epoch;                      // counts the pacing unit's runs
    ULONGLONG time;                   // when the half began, 100 ns
    ULONGLONG batchTime;              // when a batch of the pacing unit began, 100 ns (their phase)
    ULONG half;                       // the half the pacing unit entered there
    ULONG halfFrames;
    ULONG rate;
  };
  // Take pacerLock_ (ReadPacer) or run under it (WritePacer).
  static bool ReadPacer(PacerRecord* record);
  static VOID WritePacer(const PacerRecord& record);
  static KSPIN_LOCK pacerLock_;
  static PacerRecord pacer_;
  static ULONG pacerRuns_;

  static KSPIN_LOCK exchangesLock_;
  static AsioBufferExchange* exchanges_;
  static volatile LONG driverBufferSize_;
  static volatile LONG requestedRate_;
};
