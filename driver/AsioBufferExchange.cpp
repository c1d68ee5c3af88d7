#include "AsioBufferExchange.h"

#include "BufferedStreamClient.h"
#include "DeviceContext.h"
#include "DeviceNotify.h"
#include "HardwareModel.h"
#include "MutexHold.h"
#include "QpcTime.h"
#include "QueuedSpinLock.h"
#include "StreamHub.h"

namespace {

// The configuration and the rate index come from two locks; a change between the reads is retried.
constexpr ULONG kConsistentReadTries = 8;

// The machine's time in 100 ns units per second.
constexpr LONGLONG kHundredNsPerSecond = 10000000;
// Batches a pacing exchange waits at most for the units it paces to stream: well beyond the start's delay
// of a unit whose streams start with the session.
constexpr ULONG kLongestHold = 100;
// Boundaries further apart than this (in 100 ns) are not placed: the frame arithmetic stays far from
// overflow, and the pacing unit's last boundary is never that old while it runs.
constexpr LONGLONG kLongestPacerDistance = 3600 * kHundredNsPerSecond;

// Frames at `rate` in `time` (100 ns, either sign), to the nearest.
LONGLONG FramesIn(LONGLONG time, ULONG rate) {
  const LONGLONG scaled = time * static_cast<LONGLONG>(rate);
  return (scaled >= 0 ? scaled + kHundredNsPerSecond / 2 : scaled - kHundredNsPerSecond / 2) / kHundredNsPerSecond;
}

// A capture batch is one bus frame: its frames reach the hub together, when the frame has ended.
constexpr LONGLONG kBatchTime = kHundredNsPerSecond / 1000;

// Frames the paced place keeps clear of the latest one, for the rounding of times into frames on both units.
constexpr LONGLONG kPlacementGuardFrames = 2;

// How long after the pacing unit's half boundaries (100 ns) a paced unit has its own, for halves of
// `halfFrames` at `rate`, when the paced unit's batches end `phase` after the pacing unit's (0 < phase <=
// kBatchTime; batches that end together count as the paced one's coming right after). The host reads (and
// fills) a half once the pacing unit's event is set, at the end of the batch that completes the half.
// The paced unit's capture into that half must have reached it by then, and its next capture into it must
// reach it only in a later batch, which leaves the host a batch's time at the least to read it. Both hold
// in every round, wherever the boundary falls in the pacing unit's batch, for delays from `phase` to
// `phase` + half - batch. The paced unit needs the host's half when it enters it, the pacing unit a half
// after its boundary: so the paced unit takes the latest place, where the capture that completes a half is
// the last batch that ends before the pacing unit's event (one that ends with it may reach the half after
// the host read it: the machine runs the frames of one moment one after the other), less a guard. Then every
// unit takes whatever the pacing unit takes, save a report that comes within the last batch (and its
// guard) before the pacing unit needs it. A half too short for that place keeps the middle of the delays,
// or, shorter than a batch, the second rule: a capture that overwrites the half before the host read it
// would put that input a whole buffer off for good, a late one costs a buffer's frames.
LONGLONG PacedDelay(ULONG halfFrames, ULONG rate, LONGLONG phase) {
  const LONGLONG half = static_cast<LONGLONG>(halfFrames) * kHundredNsPerSecond / static_cast<LONGLONG>(rate);
  const LONGLONG guard = kPlacementGuardFrames * kHundredNsPerSecond / static_cast<LONGLONG>(rate);
  const LONGLONG latest = (phase < kBatchTime ? phase : 0) + half - kBatchTime - guard;
  if (latest >= phase) return latest;
  return phase + (half > kBatchTime ? (half - kBatchTime) / 2 : 0);
}

// Where the paced unit's batches end beside the pacing unit's, batches starting at `paced` and `pacing`:
// in (0, kBatchTime].
LONGLONG BatchPhase(ULONGLONG paced, ULONGLONG pacing) {
  const LONGLONG phase = static_cast<LONGLONG>(paced - pacing) % kBatchTime;
  return phase <= 0 ? phase + kBatchTime : phase;
}

// The smallest m with value + m x step at or above `floor` (step > 0).
LONGLONG StepsUpTo(LONGLONG value, LONGLONG floor, LONGLONG step) {
  const LONGLONG gap = floor - value;
  return gap > 0 ? (gap + step - 1) / step : -(-gap / step);
}

ULONG Min(ULONG a, ULONG b) { return a < b ? a : b; }

// The size nearest to `requested` on the grid that starts at `minimum` and steps by `granularity` (doubles
// when it is not positive), up to `maximum`; a tie goes to the larger size. 0 when the request lies between
// the last grid point and a maximum that is off the grid. Every candidate stays at or below `maximum`, so
// the sums cannot wrap.
ULONG NearestOnGrid(ULONG requested, ULONG minimum, ULONG maximum, LONG granularity) {
  if (requested <= minimum) return minimum;
  if (requested >= maximum) return maximum;
  ULONG lower = minimum;
  for (ULONG candidate = minimum; candidate <= maximum;) {
    if (candidate == requested) return candidate;
    if (candidate > requested) return requested - lower < candidate - requested ? lower : candidate;
    lower = candidate;
    ULONG next = granularity > 0 ? candidate + static_cast<ULONG>(granularity) : candidate * 2;
    // A zero minimum would double for ever.
    if (next <= candidate) break;
    candidate = next;
  }
  return 0;
}

}  // namespace

const AsioBufferExchange::Direction AsioBufferExchange::kInputs = {kInputsMapped, 0, 2 * kChannels};
const AsioBufferExchange::Direction AsioBufferExchange::kOutputs = {kOutputsMapped, kBuffersPerDirection, 0};

KSPIN_LOCK AsioBufferExchange::exchangesLock_ = 0;
AsioBufferExchange* AsioBufferExchange::exchanges_ = nullptr;
volatile LONG AsioBufferExchange::driverBufferSize_ = kInitialBufferSize;
volatile LONG AsioBufferExchange::requestedRate_ = kInitialSampleRate;
AsioBufferExchange::HalfSignalObserver AsioBufferExchange::halfSignalObserver = nullptr;
KSPIN_LOCK AsioBufferExchange::pacerLock_ = 0;
AsioBufferExchange::PacerRecord AsioBufferExchange::pacer_ = {};
ULONG AsioBufferExchange::pacerRuns_ = 0;
volatile LONG AsioBufferExchange::pacedStarting_ = 0;

AsioBufferExchange::AsioBufferExchange(DeviceContext* device, DeviceNotify* notify)
    : device_(device),
      notify_(notify),
      next_(nullptr),
      mutex_(),
      lock_(0),
      readyBits_(0),
      client_(nullptr),
      claimant_(nullptr),
      clientFlag_(0),
      mdls_(),
      eventHandles_(),
      frameLimit_(0),
      running_(0),
      ownSize_(0),
      status_(0),
      restartRequest_(0),
      waitQueue_(),
      waitLock_(0),
      events_(),
      currentHalf_(0),
      halfReady_(),
      waiting_(false),
      startWait_(false),
      silentHalf_(false),
      restarting_(false),
      reports_(0),
      reportsAtEntry_(0),
      lastReported_(0),
      newFrom_(),
      roundStart_(0),
      roundLength_(0),
      enterAt_(-1),
      enterHalf_(0),
      pacerEpoch_(0),
      rate_(0),
      batchTime_(kNoTime),
      batchStart_(0),
      awaitingBuffers_(false),
      countedStarting_(0),
      heldBatches_(0),
      samplePosition_(0),
      configuration_(),
      period_(0),
      subPeriodCount_(1),
      subPeriodCounter_(0),
      addresses_(),
      subPeriodBuffers_() {
  KeInitializeMutex(&mutex_, 0);
  KeInitializeSpinLock(&lock_);
  InitializeListHead(&waitQueue_);
  KeInitializeSpinLock(&waitLock_);
  configuration_.sequence = StreamClient::kUnconfigured;
  QueuedSpinLock list(&exchangesLock_);
  next_ = exchanges_;
  exchanges_ = this;
}

AsioBufferExchange::~AsioBufferExchange() {
  UncountStarting();
  {
    QueuedSpinLock pacer(&pacerLock_);
    if (pacer_.owner == this) {
      PacerRecord none = {};
      WritePacer(none);
    }
  }
  QueuedSpinLock list(&exchangesLock_);
  for (AsioBufferExchange** link = &exchanges_; *link != nullptr; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
}

// ---- driver-wide values ----

VOID AsioBufferExchange::ResetDriverWideValues() {
  WriteRelease(&driverBufferSize_, static_cast<LONG>(kInitialBufferSize));
  WriteRelease(&requestedRate_, static_cast<LONG>(kInitialSampleRate));
}

ULONG AsioBufferExchange::DriverBufferSize() { return static_cast<ULONG>(ReadAcquire(&driverBufferSize_)); }

ULONG AsioBufferExchange::RequestedSampleRate() { return static_cast<ULONG>(ReadAcquire(&requestedRate_)); }

VOID AsioBufferExchange::OnRateAccepted(ULONG rate) {
  QueuedSpinLock list(&exchangesLock_);
  for (AsioBufferExchange* exchange = exchanges_; exchange != nullptr; exchange = exchange->next_) {
    exchange->RateRequestedLocked(rate);
  }
}

bool AsioBufferExchange::ReadRateConfiguration(HardwareModel* model, AudioConfiguration* configuration,
                                               ULONG* rateIndex) {
  for (ULONG attempt = 0; attempt < kConsistentReadTries; ++attempt) {
    model->ModelGetAudioConfig(configuration);
    ULONG sequence;
    *rateIndex = model->ModelGetRateIndex(&sequence);
    if (sequence == configuration->sequence) return true;
  }
  return false;
}

// ---- set B ----

VOID AsioBufferExchange::Claim(PFILE_OBJECT claimant) { InterlockedExchangePointer(&claimant_, claimant); }

bool AsioBufferExchange::IsClaimed() const { return ReadPointerAcquire(&claimant_) != nullptr; }

BufferedStreamClient* AsioBufferExchange::Client() const {
  return static_cast<BufferedStreamClient*>(ReadPointerAcquire(&client_));
}

bool AsioBufferExchange::IsRunning() const { return ReadAcquire(&running_) != 0; }

ULONG AsioBufferExchange::FrameLimit() const { return static_cast<ULONG>(ReadAcquire(&frameLimit_)); }

VOID AsioBufferExchange::SetRunning(bool running) { WriteRelease(&running_, running ? 1 : 0); }

bool AsioBufferExchange::DeviceReady() const { return device_ != nullptr && DeviceIsHardwareReady(device_); }

VOID AsioBufferExchange::RaiseChanged() {
  if (notify_ != nullptr) notify_->NotifyControlChanged(nullptr, 0, 0);
}

NTSTATUS AsioBufferExchange::MapInputBuffers(const BufferSetRecord64& record, KPROCESSOR_MODE mode) {
  return MapBuffers(kInputs, record, mode);
}

NTSTATUS AsioBufferExchange::MapOutputBuffers(const BufferSetRecord64& record, KPROCESSOR_MODE mode) {
  return MapBuffers(kOutputs, record, mode);
}

NTSTATUS AsioBufferExchange::MapBuffers(const Direction& direction, const BufferSetRecord64& record,
                                        KPROCESSOR_MODE mode) {
  kernel::AssertIrql(PASSIVE_LEVEL);
  MutexHold guard(&mutex_);
  // Mapped means the ready bit, not the presence of an MDL: a direction whose buffers were all null is
  // mapped too, and mapping it again while the client runs would change buffers under delivery.
  if ((readyBits_ & direction.readyBit) != 0) {
    return &direction == &kInputs ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
  }
  ULONG bytes = record.bytesPerHalf;
  ULONG frames = bytes / kSampleBytes;
  NTSTATUS status = STATUS_SUCCESS;
  for (ULONG i = 0; i < kBuffersPerDirection && NT_SUCCESS(status); ++i) {
    PVOID buffer = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(record.buffers[i]));
    if (buffer == nullptr) continue;
    // A buffer of less than one frame would let the other direction's frame limit run past it.
    PMDL mdl = frames != 0 ? IoAllocateMdl(buffer, bytes, FALSE, FALSE, nullptr) : nullptr;
    if (mdl == nullptr) {
      status = STATUS_UNSUCCESSFUL;
      break;
    }
    SEH_TRY { MmProbeAndLockPages(mdl, mode, IoWriteAccess); }
    SEH_EXCEPT(EXCEPTION_EXECUTE_HANDLER) {
      IoFreeMdl(mdl);
      mdl = nullptr;
      status = STATUS_UNSUCCESSFUL;
    }
    if (mdl == nullptr) break;
    mdls_[direction.mdlBase + i] = mdl;
    PVOID address = MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority | MdlMappingNoExecute);
    ULONG channel = i / kHalves;
    ULONG half = i % kHalves;
    addresses_[direction.addressBase + half * kChannels + channel] = address;
    if (address == nullptr) status = STATUS_UNSUCCESSFUL;
  }
  if (!NT_SUCCESS(status)) {
    // Nothing half-mapped: the caller can rely on a failure leaving the direction as it was.
    ReleaseMappings(direction);
    return status;
  }
  // The record's size is the host's buffer size also when none of its buffers is this unit's: the unit
  // runs the session's periods all the same (the host uses some units' channels only), so that a unit
  // pacing the others goes on pacing them, and a paced one moves as they do.
  if (frames != 0) {
    ULONG limit = FrameLimit();
    if (limit == 0 || limit > frames) WriteRelease(&frameLimit_, static_cast<LONG>(frames));
  }
  SetReadyBits(direction.readyBit);
  return STATUS_SUCCESS;
}

VOID AsioBufferExchange::UnmapInputBuffers() { UnmapBuffers(kInputs); }

VOID AsioBufferExchange::UnmapOutputBuffers() { UnmapBuffers(kOutputs); }

VOID AsioBufferExchange::UnmapBuffers(const Direction& direction) {
  kernel::AssertIrql(PASSIVE_LEVEL);
  MutexHold guard(&mutex_);
  // The client goes first, so delivery no longer reaches the buffers.
  ClearReadyBits(direction.readyBit);
  ReleaseMappings(direction);
}

VOID AsioBufferExchange::ReleaseMappings(const Direction& direction) {
  for (ULONG i = 0; i < kBuffersPerDirection; ++i) {
    addresses_[direction.addressBase + (i % kHalves) * kChannels + i / kHalves] = nullptr;
    PMDL& mdl = mdls_[direction.mdlBase + i];
    if (mdl != nullptr) {
      MmUnlockPages(mdl);
      IoFreeMdl(mdl);
      mdl = nullptr;
    }
  }
}

VOID AsioBufferExchange::SetReadyBits(ULONG bits) {
  readyBits_ |= bits;
  constexpr ULONG pair = kInputsMapped | kOutputsMapped;
  if ((readyBits_ & pair) != pair || Client() != nullptr || device_->hub == nullptr) return;
  BufferedStreamClient* client = device_->hub->HubCreateAsioClient(this);
  if (client == nullptr) return;
  InterlockedExchangePointer(&client_, client);
  ULONG sequence;
  {
    QueuedSpinLock guard(&lock_);
    sequence = configuration_.sequence + 1;
  }
  // Always differs from the copy, so the new client is configured.
  OnConfigurationChanged(client, sequence);
}

VOID AsioBufferExchange::ClearReadyBits(ULONG bits) {
  constexpr ULONG pair = kInputsMapped | kOutputsMapped;
  bool hadPair = (readyBits_ & pair) == pair;
  readyBits_ &= ~bits;
  if ((readyBits_ & pair) == 0) WriteRelease(&frameLimit_, 0);
  BufferedStreamClient* client = Client();
  if (!hadPair || (readyBits_ & pair) == pair || client == nullptr) return;
  InterlockedExchangePointer(&client_, nullptr);
  SetRunning(false);
  UncountStarting();
  // Deactivates, unlinks and frees: after this no delivery reaches the exchange.
  device_->hub->HubRemoveAsioClient(client);
  QueuedSpinLock guard(&lock_);
  period_ = 0;
}

VOID AsioBufferExchange::SetEvents(HANDLE half0, HANDLE half1) {
  kernel::AssertIrql(PASSIVE_LEVEL);
  MutexHold guard(&mutex_);
  if (eventHandles_[0] != nullptr || eventHandles_[1] != nullptr) return;
  HANDLE handles[kHalves] = {half0, half1};
  for (ULONG half = 0; half < kHalves; ++half) {
    eventHandles_[half] = handles[half];
    PVOID event = nullptr;
    if (handles[half] == nullptr ||
        !NT_SUCCESS(ObReferenceObjectByHandle(handles[half], EVENT_MODIFY_STATE, *ExEventObjectType, UserMode,
                                              &event, nullptr))) {
      continue;
    }
    QueuedSpinLock lock(&lock_);
    events_[half] = static_cast<PKEVENT>(event);
  }
  readyBits_ |= kEventsTaken;
}

VOID AsioBufferExchange::ReleaseEvents() {
  kernel::AssertIrql(PASSIVE_LEVEL);
  MutexHold guard(&mutex_);
  PKEVENT events[kHalves];
  {
    // Delivery sets the events under this lock: once they are taken out here it cannot reach them.
    QueuedSpinLock lock(&lock_);
    for (ULONG half = 0; half < kHalves; ++half) {
      events[half] = events_[half];
      events_[half] = nullptr;
    }
  }
  for (ULONG half = 0; half < kHalves; ++half) {
    if (events[half] != nullptr) ObDereferenceObject(events[half]);
    eventHandles_[half] = nullptr;
  }
  readyBits_ &= ~kEventsTaken;
}

NTSTATUS AsioBufferExchange::Start() {
  MutexHold guard(&mutex_);
  // A restart the streams asked for belongs to the session they ran in: a new one restarts for none and is
  // told of no dropout it did not have.
  InterlockedExchange(&restartRequest_, 0);
  return StartLocked(false);
}

NTSTATUS AsioBufferExchange::StartLocked(bool restart) {
  kernel::AssertIrql(PASSIVE_LEVEL);
  kernel::AssertHeld(&mutex_);
  BufferedStreamClient* client = Client();
  if (device_ == nullptr || !device_->IsStarted() || !DeviceReady() || client == nullptr) {
    return STATUS_UNSUCCESSFUL;
  }
  // Priming rewrites the halves and sub-period pointers that delivery reads without this mutex: a running
  // exchange is stopped first (a restart does so) or not started again.
  if (IsRunning()) return STATUS_UNSUCCESSFUL;
  HardwareModel* model = device_->model;
  if (model != nullptr) {
    // A session whose streams cannot start fails its start, rather than leaving the host waiting for buffer
    // switches that never come.
    const NTSTATUS ready = model->ModelPrepareStart();
    if (!NT_SUCCESS(ready)) return ready;
  }
  // The host's start begins with no bit pending. A restart keeps them: it runs inside the report whose
  // answer tells the host to read them.
  if (!restart) InterlockedExchange(&status_, 0);
  bool paced;
  bool dropout;
  {
    QueuedSpinLock lock(&lock_);
    for (PKEVENT event : events_) {
      if (event != nullptr) KeClearEvent(event);
    }
    UpdateSubPeriods();
    if (ComputePeriod() != period_) ConfigureClient(client);
    // The prime flips into half 1 with nothing to play yet. A paced exchange waits in half 0 instead, and
    // takes its first buffers only when its first frames come (see waiting_).
    // The pacing unit's restart comes after it filled half 0 and entered half 1 again (a late report).
    const bool handedOver = restart && currentHalf_ == 1;
    currentHalf_ = 0;
    halfReady_[0] = 0;
    halfReady_[1] = Paced() ? 0 : 1;
    paced = Paced();
    waiting_ = paced;
    // A restart after the session streamed follows a dropout: the host's output of that time never played,
    // and the host hears of it as of any half it missed, also where no other unit went on missing halves
    // meanwhile (the only unit, or the pacing one, whose dropout stops the host's switches).
    dropout = restart && !(paced && startWait_);
    // A restart before the unit was first placed is still the session's start.
    startWait_ = paced && (!restart || startWait_);
    silentHalf_ = false;
    restarting_ = false;
    // The prime's period begins with the client's first frame.
    awaitingBuffers_ = false;
    roundStart_ = 0;
    roundLength_ = 0;
    enterAt_ = -1;
    rate_ = model != nullptr ? model->ModelGetSampleRate() : 0;
    // Nothing is placed by the batches of an earlier run.
    batchTime_ = kNoTime;
    heldBatches_ = 0;
    subPeriodCounter_ = subPeriodCount_ - 1;
    if (subPeriodCount_ > 1) UpdateSubPeriodPointers();
    // The prime hands the host half 0. At the host's start it holds nothing captured in this session. At
    // the pacing unit's restart (at the report of half 1, so the host is done with half 0) it holds what
    // the unit captured since it left half 1: the host gets that where the unit had filled it and handed
    // it over, and silence where the unit was still filling it (past its new frames it holds a round
    // before). A paced unit's restart comes at a report of either half, whose inputs the host may still
    // read: the half it gets next went silent at that report.
    if (!restart || (!paced && !handedOver)) SilenceInputs(0, 0, subPeriodCount_ * period_);
    // A new session is placed by whatever run of the pacing unit it finds.
    if (!restart) pacerEpoch_ = 0;
    newFrom_[0] = newFrom_[1] = MAXULONG;
    reports_ = 0;
    reportsAtEntry_ = 0;
    // The host's first round is half 0's, which the prime hands it.
    lastReported_ = 1;
  }
  if (dropout) InterlockedOr(&status_, ASIOSESSION_STATUS_OUTPUT_MISSED);
  // Prime: flips to half 1, hands half 1's buffers to the client and sets half 1's event. A paced
  // exchange's client has no buffers yet: its first frames complete a period at once, and the exchange
  // hands its buffers then.
  if (!paced) {
    OnPeriodComplete(client);
  } else {
    ClientSetOutput(client, nullptr);
  }
  ULONG period;
  {
    QueuedSpinLock lock(&lock_);
    samplePosition_ = 0;
    period = period_;
    awaitingBuffers_ = paced;
  }
  if (paced && InterlockedExchange(&countedStarting_, 1) == 0) InterlockedIncrement(&pacedStarting_);
  // A period below the rate's minimum leaves the client idle; the start still succeeds.
  if (period != 0 && period >= device_->hub->HubGetMinPeriod() &&
      device_->hub->HubSetClientActive(client, TRUE) == S_OK) {
    SetRunning(true);
    // The first client's activation started the streams at this level; a start that failed there leaves
    // nothing to pace the halves.
    const NTSTATUS streaming = model != nullptr ? model->ModelStreamingStatus() : STATUS_SUCCESS;
    if (!NT_SUCCESS(streaming)) {
      DeactivateClient(client);
      RaiseChanged();
      return streaming;
    }
  }
  RaiseChanged();
  return STATUS_SUCCESS;
}

NTSTATUS AsioBufferExchange::Stop() {
  MutexHold guard(&mutex_);
  const NTSTATUS status = StopLocked();
  // A restart the streams asked for in this session, which the host's report of half 1 was still to carry
  // out, is not the next session's; once stopped, no delivery asks for another.
  InterlockedExchange(&restartRequest_, 0);
  return status;
}

NTSTATUS AsioBufferExchange::StopLocked() {
  kernel::AssertIrql(PASSIVE_LEVEL);
  kernel::AssertHeld(&mutex_);
  BufferedStreamClient* client = Client();
  if (device_ == nullptr || !device_->IsStarted() || !DeviceReady() || client == nullptr) {
    return STATUS_UNSUCCESSFUL;
  }
  DeactivateClient(client);
  {
    // Paced units no longer place themselves by this one's halves.
    QueuedSpinLock pacer(&pacerLock_);
    if (pacer_.owner == this) {
      PacerRecord none = {};
      WritePacer(none);
    }
  }
  RaiseChanged();
  return STATUS_SUCCESS;
}

bool AsioBufferExchange::DeactivateClient(BufferedStreamClient* client) {
  UncountStarting();
  if (InterlockedExchange(&running_, 0) == 0) return false;
  device_->hub->HubSetClientActive(client, FALSE);
  return true;
}

NTSTATUS AsioBufferExchange::HalfDone(ULONG index) {
  // Passive level.
  MutexHold guard(&mutex_);
  BufferedStreamClient* client = Client();
  if (device_ == nullptr || !device_->IsStarted() || index >= kHalves || client == nullptr || !IsRunning()) {
    return STATUS_UNSUCCESSFUL;
  }
  LONG clock = device_->model != nullptr ? device_->model->ModelGetClockStatus() : CLOCK_STATUS_LOCKED;
  if (clock == CLOCK_STATUS_NO_LOCK) InterlockedOr(&status_, ASIOSESSION_STATUS_CLOCK_NO_LOCK);
  if (clock == CLOCK_STATUS_LOCKED_OTHER_RATE) InterlockedOr(&status_, ASIOSESSION_STATUS_CLOCK_OTHER_RATE);
  NTSTATUS result = ReadAcquire(&status_) != 0 ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
  bool paced;
  {
    QueuedSpinLock lock(&lock_);
    paced = Paced();
    // A paced exchange learns of the pacing unit's new run at the end of its own period, which may come
    // after the host's report of the new run's first half: that report is no late one for the half the
    // exchange is in, whose output it would play out of place. It waits to be placed from here.
    if (paced && !waiting_ && PacerMoved()) waiting_ = true;
    if (halfReady_[index] == 0) {
      if (waiting_ || restarting_) {
        // Nothing plays while waiting. Only the latest report counts: the half the exchange is placed into
        // plays it when it is that half's (an older one would hand over the host's previous output, the
        // one before last).
        halfReady_[index] = 1;
        halfReady_[index ^ 1] = 0;
      } else if (index != currentHalf_) {
        halfReady_[index] = 1;
      } else if (ClientOfferOutput(client, OutputsOfHalf(index))) {
        // A late report: the unit entered the half without it. The current sub-period plays it now, and so
        // do the half's later sub-periods; what played before it did not come from the host, so the half
        // counts as missed, on every unit alike (a unit paced by another needs the half a little sooner
        // than the one the host hears from), save the half a paced unit was placed into before the host
        // could report it.
        if (!silentHalf_) InterlockedOr(&status_, ASIOSESSION_STATUS_OUTPUT_MISSED);
        if (subPeriodCount_ > 1 && subPeriodCounter_ + 1 < subPeriodCount_) halfReady_[index] = 1;
      }
    }
    const bool newRound = index != lastReported_;
    if (newRound) ++reports_;
    lastReported_ = index;
    // The pacing unit fills each half whole before it hands it to the host; a paced one may not have.
    if (paced) SilenceUnfilledHalf(client, index, newRound);
  }
  // The pacing unit restarts when the host has reported the half its prime leaves for it; a paced unit is
  // placed anew by the pacing unit's halves, at any report.
  if ((index == 1 || paced) && InterlockedExchange(&restartRequest_, 0) != 0) {
    StopLocked();
    StartLocked(true);
  }
  return result;
}

ULONG AsioBufferExchange::TakeStatus() { return static_cast<ULONG>(InterlockedExchange(&status_, 0)); }

namespace {

// A wait still queued when its handle closes: the I/O manager cancels it after the cleanup, and it ends as
// a completed wait does (success, no data). Runs holding the cancel spin lock, at DISPATCH_LEVEL.
VOID CompleteCancelledWait(PDEVICE_OBJECT, PIRP irp) {
  PKSPIN_LOCK lock = KSQUEUE_SPINLOCK_IRP_STORAGE(irp);
  KeAcquireSpinLockAtDpcLevel(lock);
  RemoveEntryList(&irp->Tail.Overlay.ListEntry);
  InitializeListHead(&irp->Tail.Overlay.ListEntry);
  KeReleaseSpinLockFromDpcLevel(lock);
  IoReleaseCancelSpinLock(irp->CancelIrql);
  irp->IoStatus.Status = STATUS_SUCCESS;
  irp->IoStatus.Information = 0;
  KsCompletePendingRequest(irp);
}

}  // namespace

NTSTATUS AsioBufferExchange::QueueWait(PIRP irp) {
  IoMarkIrpPending(irp);
  KsAddIrpToCancelableQueue(&waitQueue_, &waitLock_, irp, KsListEntryTail, CompleteCancelledWait);
  return STATUS_PENDING;
}

bool AsioBufferExchange::CompleteOldestWait() {
  PIRP irp = KsRemoveIrpFromCancelableQueue(&waitQueue_, &waitLock_, KsListEntryHead, KsAcquireAndRemove);
  if (irp == nullptr) return false;
  // The request's buffer carries nothing back.
  irp->IoStatus.Status = STATUS_SUCCESS;
  irp->IoStatus.Information = 0;
  KsCompletePendingRequest(irp);
  return true;
}

ULONGLONG AsioBufferExchange::ReadSamplePosition() {
  QueuedSpinLock lock(&lock_);
  if (!IsRunning()) samplePosition_ = 0;
  return samplePosition_;
}

// ---- set A ----

ULONG AsioBufferExchange::EffectiveBufferSize() const {
  ULONG own = static_cast<ULONG>(ReadAcquire(&ownSize_));
  return IsClaimed() && own != 0 ? own : DriverBufferSize();
}

ULONG AsioBufferExchange::QuantizeBufferSize(ULONG requested) {
  if (!DeviceReady() || device_->model == nullptr) return 0;
  if (IsRunning()) {
    ULONG own = static_cast<ULONG>(ReadAcquire(&ownSize_));
    // A running exchange keeps its size: nothing but its own is on its grid.
    return own != 0 ? own : NearestOnGrid(requested, 1, 0, 0);
  }
  AudioConfiguration configuration;
  ULONG rateIndex;
  if (!ReadRateConfiguration(device_->model, &configuration, &rateIndex) || rateIndex >= configuration.rateCount ||
      configuration.rateMinBufferFrames == nullptr) {
    return 0;
  }
  ULONG maximum = configuration.maxBufferFrames;
  if (Client() != nullptr) maximum = Min(maximum, FrameLimit());
  return NearestOnGrid(requested, configuration.rateMinBufferFrames[rateIndex], maximum,
                       static_cast<LONG>(device_->model->ModelGetRateGranularity(rateIndex)));
}

NTSTATUS AsioBufferExchange::SetBufferSize(ULONG size) {
  bool changed;
  NTSTATUS status;
  {
    QueuedSpinLock list(&exchangesLock_);
    status = SetBufferSizeLocked(size, &changed);
  }
  if (changed) RaiseChanged();
  return status;
}

NTSTATUS AsioBufferExchange::SetBufferSizeLocked(ULONG size, bool* changed) {
  kernel::AssertHeld(&exchangesLock_);
  *changed = false;
  // 0 is what the grid answers when the device cannot tell: it is never a size.
  if (size == 0 || QuantizeBufferSize(size) != size) return STATUS_UNSUCCESSFUL;
  bool claimed = IsClaimed();
  if (size != DriverBufferSize() && !claimed) {
    WriteRelease(&driverBufferSize_, static_cast<LONG>(size));
    for (AsioBufferExchange* exchange = exchanges_; exchange != nullptr; exchange = exchange->next_) {
      InterlockedOr(&exchange->status_, ASIOSESSION_STATUS_BUFFER_SIZE);
    }
  } else if (size == static_cast<ULONG>(ReadAcquire(&ownSize_)) || !claimed) {
    return STATUS_SUCCESS;
  }
  // The sub-periods follow the own size at the next start (or reconfiguration), together with the period.
  WriteRelease(&ownSize_, static_cast<LONG>(size));
  *changed = true;
  return STATUS_SUCCESS;
}

VOID AsioBufferExchange::OnRateRequested(ULONG rate) {
  QueuedSpinLock list(&exchangesLock_);
  RateRequestedLocked(rate);
}

VOID AsioBufferExchange::RateRequestedLocked(ULONG rate) {
  kernel::AssertHeld(&exchangesLock_);
  WriteRelease(&requestedRate_, static_cast<LONG>(rate));
  if (IsRunning()) return;
  ULONG own = static_cast<ULONG>(ReadAcquire(&ownSize_));
  ULONG quantized = QuantizeBufferSize(own);
  if (quantized == own) return;
  ULONG driverSize = DriverBufferSize();
  bool changed;
  SetBufferSizeLocked(QuantizeBufferSize(driverSize) == driverSize ? driverSize : quantized, &changed);
}

VOID AsioBufferExchange::SetClientFlag() {
  MutexHold guard(&mutex_);
  clientFlag_ = 1;
}

VOID AsioBufferExchange::Teardown() {
  // Passive level.
  while (CompleteOldestWait()) {
  }
  Stop();
  RaiseChanged();
  UnmapInputBuffers();
  UnmapOutputBuffers();
  ReleaseEvents();
  MutexHold guard(&mutex_);
  Claim(nullptr);
  clientFlag_ = 0;
}

// ---- the hub client's owner operations ----

VOID AsioBufferExchange::OnPeriodComplete(StreamClient* streamClient) {
  // DISPATCH_LEVEL in delivery with the hub's locks held, or passive from Start; no allocation, no waiting.
  auto* client = static_cast<BufferedStreamClient*>(streamClient);
  QueuedSpinLock lock(&lock_);
  // The completion of a client without buffers carries no frames: its first period begins with them.
  const LONGLONG start = awaitingBuffers_ ? 0 : roundStart_ + roundLength_;
  if (awaitingBuffers_) UncountStarting();
  if (!awaitingBuffers_) samplePosition_ += roundLength_;
  awaitingBuffers_ = false;
  roundStart_ = start;
  roundLength_ = period_;
  // The pacing unit started anew (alone): its halves moved, and this exchange is placed again.
  if (Paced() && !waiting_ && PacerMoved()) waiting_ = true;
  bool flip = true;
  bool playing = true;
  bool entered = false;
  if (restarting_ && Paced()) {
    // Nothing is placed by frames that are about to start anew.
    flip = false;
    playing = false;
    enterAt_ = -1;
  } else if (waiting_) {
    LONGLONG point = enterAt_;
    ULONG half = enterHalf_;
    enterAt_ = -1;
    flip = false;
    if (point != start && !NextPacerPoint(start, &point, &half)) {
      point = -1;
      // No pacing unit to be placed by (no frame times to place by): the host's report of half 1 shows that
      // the unit pacing it left its primed half, and the exchange flips with it. One placed by the pacing
      // unit's record waits for the record of its next run instead.
      if (halfReady_[1] != 0 && pacerEpoch_ == 0) {
        waiting_ = false;
        startWait_ = false;
        flip = true;
      }
    }
    if (point == start) {
      // Placed: this period begins the half. What it captured before its wait is no half's of this round.
      waiting_ = false;
      currentHalf_ = half;
      entered = true;
      newFrom_[0] = newFrom_[1] = MAXULONG;
      subPeriodCounter_ = 0;
      silentHalf_ = startWait_ && halfReady_[half] == 0;
      startWait_ = false;
    } else if (waiting_) {
      playing = false;
      if (point > start && point - start <= static_cast<LONGLONG>(period_)) {
        roundLength_ = static_cast<ULONG>(point - start);
        enterAt_ = point;
        enterHalf_ = half;
      }
    }
  }
  if (flip && subPeriodCount_ > 1) {
    flip = ++subPeriodCounter_ >= subPeriodCount_;
    if (flip) subPeriodCounter_ = 0;
  }
  if (flip) {
    currentHalf_ ^= 1;
    entered = true;
    silentHalf_ = false;
  }
  // Nothing is silenced here: a paced unit enters a half while the host may still read it (the more so as
  // its clock runs fast), so what it does not bring is silenced at the host's report of the other half.
  if (entered) reportsAtEntry_ = reports_;
  if (subPeriodCount_ > 1) UpdateSubPeriodPointers();
  const void* const* outputs = nullptr;
  if (playing && !restarting_ && halfReady_[currentHalf_] != 0) {
    outputs = OutputsOfHalf(currentHalf_);
    if (subPeriodCount_ == 1 || subPeriodCounter_ == subPeriodCount_ - 1) halfReady_[currentHalf_] = 0;
  }
  // No output for this period: the hub plays silence and reports it missed. A period that begins no half
  // (waiting, or a paced unit restarting) captures into none: its frames are not where the host's halves are.
  ClientSetPeriod(client, outputs, playing ? InputsOfHalf(currentHalf_) : nullptr, roundLength_);
  if (flip && !Paced()) PublishBoundary(start, false);
  if (flip && events_[currentHalf_] != nullptr) {
    if (halfSignalObserver != nullptr) halfSignalObserver(currentHalf_);
    KeSetEvent(events_[currentHalf_], IO_SOUND_INCREMENT, FALSE);
  }
}

VOID AsioBufferExchange::UncountStarting() {
  if (InterlockedExchange(&countedStarting_, 0) != 0) InterlockedDecrement(&pacedStarting_);
}

BOOLEAN AsioBufferExchange::OnCaptureBatch(StreamClient* streamClient, ULONGLONG batchTime, ULONG,
                                           LONGLONG batchStart) {
  // DISPATCH_LEVEL in delivery with the hub's locks held.
  auto* client = static_cast<BufferedStreamClient*>(streamClient);
  QueuedSpinLock lock(&lock_);
  if (!Paced()) {
    if (batchStart >= 0) {
      batchTime_ = batchTime;
      batchStart_ = batchStart;
    } else if (ReadAcquire(&pacedStarting_) != 0 && heldBatches_++ < kLongestHold) {
      return FALSE;
    } else {
      // The batch that aligns the client: its first period begins with the next frame.
      batchTime_ = batchTime;
      batchStart_ = batchStart;
      PublishBoundary(0, true);
    }
    return TRUE;
  }
  batchTime_ = batchTime;
  batchStart_ = batchStart;
  if (!waiting_ || enterAt_ >= 0 || awaitingBuffers_) return TRUE;
  // The place may be known only now (the pacing unit started after this one): the current period ends
  // there when it has not passed it.
  LONGLONG point;
  ULONG half;
  const LONGLONG earliest = batchStart > roundStart_ ? batchStart : roundStart_ + 1;
  if (!NextPacerPoint(earliest, &point, &half) || point - roundStart_ >= static_cast<LONGLONG>(roundLength_) ||
      !ClientCutPeriod(client, static_cast<ULONG>(point - roundStart_))) {
    return TRUE;
  }
  roundLength_ = static_cast<ULONG>(point - roundStart_);
  enterAt_ = point;
  enterHalf_ = half;
  return TRUE;
}

VOID AsioBufferExchange::OnConfigurationChanged(StreamClient* streamClient, ULONG sequence) {
  // At client creation (passive), from the hub's configuration broadcast (its list lock held) or from
  // delivery (its list and activation locks held).
  auto* client = static_cast<BufferedStreamClient*>(streamClient);
  {
    QueuedSpinLock lock(&lock_);
    if (sequence == configuration_.sequence) return;
  }
  // Outside the spin lock: deactivation takes the hub's activation lock unless this thread holds it.
  if (DeactivateClient(client)) RaiseChanged();
  AudioConfiguration configuration;
  device_->hub->GetConfiguration(&configuration);
  QueuedSpinLock lock(&lock_);
  configuration_ = configuration;
  UpdateSubPeriods();
  ConfigureClient(client);
}

VOID AsioBufferExchange::OnStatusFlags(StreamClient*, ULONG flags) {
  // DISPATCH_LEVEL in delivery, about the current period (the one whose output the hub just settled).
  if ((flags & kRestartFlag) != 0) {
    InterlockedExchange(&restartRequest_, 1);
    QueuedSpinLock lock(&lock_);
    restarting_ = true;
  }
  flags &= ~kRestartFlag;
  if ((flags & ASIOSESSION_STATUS_OUTPUT_MISSED) != 0) {
    // A period spent waiting to be placed at the session's start plays nothing by design, and so does the
    // half the exchange is placed into before the host reported it (the half the pacing unit primed, whose
    // output is the host's buffers as they were made): no half the host missed. After a dropout the host's
    // output was due: those are missed.
    QueuedSpinLock lock(&lock_);
    if (startWait_ || silentHalf_) flags &= ~ASIOSESSION_STATUS_OUTPUT_MISSED;
  }
  if (flags != 0) InterlockedOr(&status_, static_cast<LONG>(flags));
}

// ---- periods and sub-periods, under the spin lock ----

VOID AsioBufferExchange::UpdateSubPeriods() {
  kernel::AssertHeld(&lock_);
  ULONG count = 1;
  ULONG maxPeriod = configuration_.defaultBufferFrames;
  // The size the period follows (ComputePeriod): an exchange without a size of its own takes the driver-wide one.
  ULONG size = EffectiveBufferSize();
  if (maxPeriod != 0) {
    while (size > maxPeriod) {
      count *= 2;
      size /= 2;
    }
  }
  subPeriodCount_ = count;
  subPeriodCounter_ = count - 1;
}

ULONG AsioBufferExchange::ComputePeriod() const {
  ULONG limit = FrameLimit();
  ULONG period = subPeriodCount_ > 1 ? limit / subPeriodCount_ : EffectiveBufferSize();
  // The hub writes a whole period into the host's buffers: never more than they hold.
  return Min(period, limit);
}

VOID AsioBufferExchange::ConfigureClient(BufferedStreamClient* client) {
  ULONG period = ComputePeriod();
  period_ = 0;
  if (period == 0 || period > configuration_.maxBufferFrames) return;
  // One 4-byte buffer per input channel from the device's first channel.
  if (ClientConfigure(client, configuration_, period, kSampleBytes, 0, 0) == S_OK) period_ = period;
}

VOID AsioBufferExchange::UpdateSubPeriodPointers() {
  ULONG offset = period_ * subPeriodCounter_ * kSampleBytes;
  for (ULONG channel = 0; channel < kChannels; ++channel) {
    auto* input = static_cast<BYTE*>(addresses_[kInputs.addressBase + currentHalf_ * kChannels + channel]);
    auto* output = static_cast<BYTE*>(addresses_[kOutputs.addressBase + currentHalf_ * kChannels + channel]);
    subPeriodBuffers_[channel] = input != nullptr ? input + offset : nullptr;
    subPeriodBuffers_[kChannels + channel] = output != nullptr ? output + offset : nullptr;
  }
}

bool AsioBufferExchange::Paced() const {
  kernel::AssertHeld(&lock_);
  return events_[0] == nullptr && events_[1] == nullptr;
}

bool AsioBufferExchange::PacerMoved() {
  kernel::AssertHeld(&lock_);
  PacerRecord pacer;
  // No record: the pacing unit stopped (it restarts, or the session ends) or never gave one (no frame
  // times), which moves nothing that this exchange was not placed by.
  if (!ReadPacer(&pacer)) return pacerEpoch_ != 0;
  return pacer.epoch != pacerEpoch_;
}

bool AsioBufferExchange::NextPacerPoint(LONGLONG after, LONGLONG* point, ULONG* half) {
  kernel::AssertHeld(&lock_);
  PacerRecord pacer;
  const ULONG halfFrames = subPeriodCount_ * period_;
  if (!ReadPacer(&pacer) || batchTime_ == kNoTime || period_ == 0 || pacer.rate != rate_ ||
      pacer.halfFrames != halfFrames) {
    return false;
  }
  const LONGLONG distance = static_cast<LONGLONG>(pacer.time - batchTime_);
  if (distance > kLongestPacerDistance || distance < -kLongestPacerDistance) return false;
  // The place in this unit's frames: both units' frames follow the machine's clock, so the time from this
  // unit's batch to it holds as many frames, give or take the one a millisecond's phase may put on either
  // side.
  const LONGLONG delay = PacedDelay(halfFrames, rate_, BatchPhase(batchTime_, pacer.batchTime));
  const LONGLONG boundary = batchStart_ + FramesIn(distance + delay, rate_);
  const LONGLONG steps = StepsUpTo(boundary, after, halfFrames);
  *point = boundary + steps * halfFrames;
  // Every step is a flip of the pacing unit; this exchange enters the other half.
  *half = (pacer.half ^ static_cast<ULONG>(steps & 1)) ^ 1;
  pacerEpoch_ = pacer.epoch;
  return true;
}

VOID AsioBufferExchange::PublishBoundary(LONGLONG position, bool newRun) {
  kernel::AssertHeld(&lock_);
  if (batchTime_ == kNoTime || rate_ == 0) return;
  QueuedSpinLock guard(&pacerLock_);
  if (!newRun && pacer_.owner != this) return;
  PacerRecord record = pacer_;
  record.owner = this;
  if (newRun) record.epoch = ++pacerRuns_;
  record.time = batchTime_ +
                static_cast<ULONGLONG>((position - batchStart_) * kHundredNsPerSecond / static_cast<LONGLONG>(rate_));
  record.batchTime = batchTime_;
  record.half = currentHalf_;
  record.halfFrames = subPeriodCount_ * period_;
  record.rate = rate_;
  WritePacer(record);
}

bool AsioBufferExchange::ReadPacer(PacerRecord* record) {
  QueuedSpinLock guard(&pacerLock_);
  *record = pacer_;
  return record->owner != nullptr;
}

VOID AsioBufferExchange::WritePacer(const PacerRecord& record) {
  // Under pacerLock_.
  pacer_ = record;
}

const void* const* AsioBufferExchange::OutputsOfHalf(ULONG half) const {
  return subPeriodCount_ > 1 ? &subPeriodBuffers_[kChannels] : &addresses_[kOutputs.addressBase + half * kChannels];
}

void* const* AsioBufferExchange::InputsOfHalf(ULONG half) {
  return subPeriodCount_ > 1 ? &subPeriodBuffers_[0] : &addresses_[kInputs.addressBase + half * kChannels];
}

VOID AsioBufferExchange::SilenceInputs(ULONG half, ULONG firstFrame, ULONG endFrame) {
  kernel::AssertHeld(&lock_);
  const ULONG frames = subPeriodCount_ * period_;
  if (endFrame > frames) endFrame = frames;
  if (firstFrame >= endFrame) return;
  const SIZE_T offset = static_cast<SIZE_T>(firstFrame) * kSampleBytes;
  const SIZE_T bytes = static_cast<SIZE_T>(endFrame - firstFrame) * kSampleBytes;
  for (ULONG channel = 0; channel < kChannels; ++channel) {
    auto* input = static_cast<BYTE*>(addresses_[kInputs.addressBase + half * kChannels + channel]);
    if (input != nullptr) memset(input + offset, 0, bytes);
  }
}

VOID AsioBufferExchange::SilenceUnfilledHalf(BufferedStreamClient* client, ULONG reported, bool newRound) {
  kernel::AssertHeld(&lock_);
  const ULONG half = reported ^ 1;
  const ULONG frames = subPeriodCount_ * period_;
  const bool stepping = !waiting_ && !restarting_;
  // Delivery writes the current period under the client's lock: held, the count of frames delivered stays
  // true, and no frame lands where silence is written.
  QueuedSpinLock guard(&client->lock);
  const ULONG fill = client->fill == BufferedStreamClient::kNoBuffers ? 0 : Min(client->fill, client->period);
  const ULONG delivered = subPeriodCounter_ * period_ + fill;
  // What the unit brings into the reported half from here on comes after the host read it.
  if (newRound) newFrom_[reported] = stepping && reported == currentHalf_ ? delivered : frames;
  // This round's capture into `half` began a little before the pacing unit entered it, which was before
  // this report: the unit is in it, having entered it after the report before last (the last one may have
  // come after the entry, late for this unit), or it already left it for the reported half, having entered
  // that after the last report. A unit that entered nothing in step with the host's rounds stands still,
  // and what the half holds of it is a round old or older.
  const ULONG since = reports_ - reportsAtEntry_;
  const bool current = half == currentHalf_;
  if (!stepping || since > (current ? 2u : 1u)) {
    SilenceInputs(half, 0, frames);
    return;
  }
  if (!current) return;
  // In it: past the frames this round brought, the half holds an earlier visit's. They become silence now
  // (the unit overwrites them as its capture goes on, so a capture that stops short leaves silence after
  // its frames), save those the visit before brought after the host's last report of the half, which the
  // host never read: a unit whose clock runs slow finishes a half after the pacing unit handed it over.
  const ULONG oldEnd = since <= 1 ? newFrom_[half] : frames;
  SilenceInputs(half, delivered, oldEnd);
}
