// Buffers and the buffer-switch thread of the driver object: the host's double buffers are mapped by every
// unit's driver, the master unit sets one event per half, and a real-time thread turns each event into the
// host's buffer switch for the half the hardware just left. A running session whose events stay away, or
// one of whose other units stands still (the units' streams cannot start again), asks the host for a reset,
// once per stop: a rate change that finds the sessions cannot run again has asked already.
#include <avrt.h>
#include <timeapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "AggregateAsioDevice.h"
#include "KernelRequests.h"

namespace {

constexpr ASIOBool kDirectProcess = ASIOTrue;
constexpr char kBufferSizeText[] = "The ASIO buffer size is not supported by one of the interfaces!";
// A running session whose half events stay away this long (ms) has stalled: the units' drivers go on trying
// to restart their streams, but only a reset tells the host that its buffers no longer move. Well above the
// longest half (4096 frames at 44.1 kHz) and a restart's settling.
constexpr DWORD kStallResetMs = 2000;
// How often (ms) the thread reads the sample positions of the units the master paces.
constexpr DWORD kPacedCheckMs = 250;
// Halves the thread may still take in after the sessions stopped: a signal left in each of the two events,
// and the one it was taking in when the host was asked for a reset. More show that the sessions run.
constexpr uint32_t kHalvesAfterAStop = 3;

// What every buffer-switch thread of the process shares: the scheduler library while any thread runs, and
// the 1 ms timer period they hold together.
class SchedulerClass {
 public:
  static SchedulerClass& Instance() {
    static SchedulerClass instance;
    return instance;
  }

  // Raises the calling thread: the "Pro Audio" task at high priority, else time-critical priority.
  void Join() {
    using SetCharacteristics = HANDLE (*)(LPCSTR, LPDWORD);
    using SetPriority = BOOL (*)(HANDLE, AVRT_PRIORITY);
    SetCharacteristics setCharacteristics = nullptr;
    SetPriority setPriority = nullptr;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (threads_++ == 0) {
        timeBeginPeriod(1);
        library_ = LoadLibraryW(u"avrt.dll");
      }
      if (library_ != nullptr) {
        setCharacteristics = reinterpret_cast<SetCharacteristics>(GetProcAddress(library_, "AvSetMmThreadCharacteristicsA"));
        setPriority = reinterpret_cast<SetPriority>(GetProcAddress(library_, "AvSetMmThreadPriority"));
      }
    }
    if (setCharacteristics != nullptr && setPriority != nullptr) {
      DWORD taskIndex = 0;
      HANDLE task = setCharacteristics("Pro Audio", &taskIndex);
      if (task != nullptr) setPriority(task, AVRT_PRIORITY_HIGH);
      return;
    }
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  }

  void Leave() {
    std::lock_guard<std::mutex> guard(lock_);
    if (--threads_ != 0) return;
    if (library_ != nullptr) FreeLibrary(library_);
    library_ = nullptr;
    timeEndPeriod(1);
  }

 private:
  std::mutex lock_;
  uint32_t threads_ = 0;
  HMODULE library_ = nullptr;
};

// The units the master paces run their streams on their own, and the host's buffer switches go on while
// one of them stands still: only their sample positions show that they move. One whose position stays
// where it is for kStallResetMs has stalled, as the master has when its half events stay away that long.
class PacedUnits {
 public:
  void Add(HANDLE unit, DWORD now) {
    if (count_ < AggregateAsioDevice::kMaxDevices) units_[count_++] = Unit{unit, 0, now};
  }
  // Reads the positions once kPacedCheckMs have passed since the last reading; answers whether a unit has
  // stood still for kStallResetMs (as of the last reading).
  bool Stalled(DWORD now) {
    if (count_ == 0 || now - lastRead_ < kPacedCheckMs) return stalled_;
    lastRead_ = now;
    stalled_ = false;
    for (uint32_t i = 0; i < count_; ++i) {
      Unit& unit = units_[i];
      SamplePositionRecord position{};
      if (KernelRequests::GetSamplePosition(unit.handle, &position) && position.position != unit.position) {
        unit.position = position.position;
        unit.movedAt = now;
      }
      stalled_ = stalled_ || now - unit.movedAt >= kStallResetMs;
    }
    return stalled_;
  }
  // The session stands still on purpose (a rate change, a start): the units' time starts again from now.
  void Forgive(DWORD now) {
    for (uint32_t i = 0; i < count_; ++i) units_[i].movedAt = now;
    stalled_ = false;
  }

 private:
  struct Unit {
    HANDLE handle;
    uint64_t position;
    DWORD movedAt;
  };
  Unit units_[AggregateAsioDevice::kMaxDevices] = {};
  uint32_t count_ = 0;
  DWORD lastRead_ = 0;
  bool stalled_ = false;
};

ASIOSamples SamplesOf(uint64_t count) {
  return ASIOSamples{static_cast<uint32_t>(count >> 32), static_cast<uint32_t>(count)};
}
ASIOTimeStamp TimeStampOf(uint64_t nanoseconds) {
  return ASIOTimeStamp{static_cast<uint32_t>(nanoseconds >> 32), static_cast<uint32_t>(nanoseconds)};
}

}  // namespace

// ---- buffers ----

ASIOError AggregateAsioDevice::createBuffers(ASIOBufferInfo* bufferInfos, int32_t numChannels, int32_t bufferSize,
                                             ASIOCallbacks* callbacks) {
  if (bufferInfos == nullptr || numChannels <= 0 || bufferSize <= 0 || callbacks == nullptr)
    return Refuse(ASE_InvalidParameter, "createBuffers needs buffer records, a size and callbacks.");
  EnterHost();
  // Buffers no unit maps would never stream: with the units gone the host hears of it now, not at start.
  if (!MasterOpen()) {
    LeaveCriticalSection(&lock_);
    return Refuse(ASE_HWMalfunction, kNoUnit);
  }
  ASIOError result = ASE_OK;
  // Buffers of an earlier createBuffers are still mapped by the units: give them back first.
  if (callbacks_ != nullptr || createdInputCount_ + createdOutputCount_ > 0) {
    LeaveCriticalSection(&lock_);
    disposeBuffers();
    EnterHost();
  }
  bufferSizeInUse_ = bufferSize;
  SetErrorText("");
  const uint32_t frames = static_cast<uint32_t>(bufferSize);
  for (uint32_t slot = 0; slot < kMaxDevices && result == ASE_OK; ++slot) {
    if (!slots_[slot].open) continue;
    uint32_t answered = 0;
    if (!KernelRequests::SetBufferSize(slots_[slot].handle, frames) ||
        !KernelRequests::GetBufferSize(slots_[slot].handle, &answered) || answered != frames) {
      result = ASE_InvalidParameter;
      SetErrorText(kBufferSizeText);
    }
  }

  bool outOfMemory = false;
  for (int32_t i = 0; i < numChannels && result == ASE_OK; ++i) {
    ASIOBufferInfo& info = bufferInfos[i];
    bool input = info.isInput != ASIOFalse;
    int32_t total = input ? totalInputs_ : totalOutputs_;
    uint32_t& count = input ? createdInputCount_ : createdOutputCount_;
    if (info.channelNum < 0 || info.channelNum >= total || count >= static_cast<uint32_t>(total)) {
      result = Refuse(ASE_InvalidParameter, "Buffer %d asks for %s channel %d of %d, or one too many.", i,
                      input ? "input" : "output", info.channelNum, total);
      break;
    }
    (input ? createdInputChannels_ : createdOutputChannels_)[count] = info.channelNum;
    int32_t* buffer = static_cast<int32_t*>(std::calloc(frames * ASIOSESSION_HALVES, ASIOSESSION_SAMPLE_BYTES));
    (input ? inputBuffers_ : outputBuffers_)[count] = buffer;
    ++count;
    info.buffers[0] = buffer;
    info.buffers[1] = buffer != nullptr ? buffer + frames : nullptr;
    if (buffer == nullptr) outOfMemory = true;
  }
  if (result == ASE_OK && outOfMemory) result = Refuse(ASE_NoMemory, "There is no memory for the buffers.");
  if (result != ASE_OK) {
    FreeBuffers();
    LeaveCriticalSection(&lock_);
    return result;
  }

  // The time information starts afresh: a rate or clock change made before the buffers existed is no
  // change the new session should report.
  std::memset(&time_, 0, sizeof time_);
  pendingTimeFlags_ = 0;
  callbacks_ = callbacks;
  timeInfoMode_ = callbacks->asioMessage != nullptr && callbacks->asioMessage(kAsioSupportsTimeInfo, 0, nullptr, nullptr) != 0;
  if (timeInfoMode_) {
    time_.timeInfo.speed = 1.0;
    time_.timeInfo.sampleRate = cachedRate_;
    time_.timeInfo.flags = kSystemTimeValid | kSamplePositionValid | kSampleRateValid;
    time_.timeCode.speed = 1.0;
    time_.timeCode.flags = kTcValid | kTcRunning;
  }

  // Each unit maps its own channels' halves: the global maps cut into the units' runs, slot by slot.
  void* inputMap[kMaxChannels][ASIOSESSION_HALVES] = {};
  void* outputMap[kMaxChannels][ASIOSESSION_HALVES] = {};
  for (uint32_t i = 0; i < createdInputCount_; ++i) {
    inputMap[createdInputChannels_[i]][0] = inputBuffers_[i];
    inputMap[createdInputChannels_[i]][1] = inputBuffers_[i] + frames;
  }
  for (uint32_t i = 0; i < createdOutputCount_; ++i) {
    outputMap[createdOutputChannels_[i]][0] = outputBuffers_[i];
    outputMap[createdOutputChannels_[i]][1] = outputBuffers_[i] + frames;
  }
  const uint32_t bytesPerHalf = frames * ASIOSESSION_SAMPLE_BYTES;
  uint32_t firstInput = 0;
  uint32_t firstOutput = 0;
  for (uint32_t slot = 0; slot < kMaxDevices && result == ASE_OK; ++slot) {
    if (!slots_[slot].open) continue;
    UnitBufferHalves inputs = {};
    UnitBufferHalves outputs = {};
    uint32_t unitInputs = std::min(slots_[slot].info.inputChannels, kMaxUnitChannels);
    uint32_t unitOutputs = std::min(slots_[slot].info.outputChannels, kMaxUnitChannels);
    for (uint32_t c = 0; c < unitInputs; ++c) std::copy_n(inputMap[firstInput + c], 2, inputs.buffers[c]);
    for (uint32_t c = 0; c < unitOutputs; ++c) std::copy_n(outputMap[firstOutput + c], 2, outputs.buffers[c]);
    firstInput += unitInputs;
    firstOutput += unitOutputs;
    // A unit that cannot lock the buffers would stream into nothing: the host hears of it now.
    if (!KernelRequests::MapInputBuffers(slots_[slot].handle, PropertyRecords::BufferSet(kOwnPointerWidth, inputs, bytesPerHalf)) ||
        !KernelRequests::MapOutputBuffers(slots_[slot].handle, PropertyRecords::BufferSet(kOwnPointerWidth, outputs, bytesPerHalf)))
      result = Refuse(ASE_HWMalfunction, "Interface %u could not lock the buffers.", slot + 1);
  }
  if (result != ASE_OK) {
    callbacks_ = nullptr;
    UnmapBuffers();
    FreeBuffers();
  }
  LeaveCriticalSection(&lock_);
  return result;
}

void AggregateAsioDevice::UnmapBuffers() {
  for (uint32_t slot = 0; slot < kMaxDevices; ++slot) {
    if (!slots_[slot].open) continue;
    KernelRequests::UnmapInputBuffers(slots_[slot].handle);
    KernelRequests::UnmapOutputBuffers(slots_[slot].handle);
  }
}

void AggregateAsioDevice::FreeBuffers() {
  for (uint32_t i = 0; i < kMaxChannels; ++i) {
    std::free(inputBuffers_[i]);
    std::free(outputBuffers_[i]);
    inputBuffers_[i] = nullptr;
    outputBuffers_[i] = nullptr;
  }
  createdInputCount_ = 0;
  createdOutputCount_ = 0;
}

ASIOError AggregateAsioDevice::disposeBuffers() {
  EnterHost();
  EndingThread ending;
  StopLocked(&ending);
  // No message reaches the host once its buffers are given back.
  callbacks_ = nullptr;
  LeaveCriticalSection(&lock_);
  EndThread(ending);
  EnterHost();
  // The units let go of the buffers before they are freed.
  UnmapBuffers();
  FreeBuffers();
  LeaveCriticalSection(&lock_);
  return ASE_OK;
}

// ---- start and stop ----

ASIOError AggregateAsioDevice::start() {
  EnterHost();
  ownSamples_ = 0;
  statusReadCount_ = 0;
  ASIOError result = ASE_OK;
  bool resetRequest = false;
  uint32_t unitRate = 0;
  uint32_t sessionRate = 0;
  if (!MasterOpen()) {
    result = Refuse(ASE_HWMalfunction, kNoUnit);
  } else if (callbacks_ == nullptr) {
    result = Refuse(ASE_NotPresent, "There are no buffers to stream: createBuffers comes first.");
  } else if (!running_ && UnitsLeftTheRate(&unitRate, &sessionRate)) {
    result = Refuse(ASE_HWMalfunction, "Interface %u runs at %u Hz now, not at the %u Hz the buffers were made for.",
                    masterIndex_ + 1, unitRate, sessionRate);
    resetRequest = true;
  } else if (!running_ && !UnitsAtTheSessionsRate()) {
    result = ASE_HWMalfunction;
    resetRequest = true;
  } else if (thread_ != nullptr) {
    // Already started: one thread per session.
    result = running_ ? ASE_OK : ASE_HWMalfunction;
    if (!running_ && StartSessionsUnlocked()) {
      SessionsStarted();
      running_ = true;
      result = ASE_OK;
    }
  } else {
    running_ = false;
    exit_ = false;
    halfEvents_[0] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    halfEvents_[1] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    threadStarted_ = false;
    expectedIndex_ = 1;
    if (halfEvents_[0] == nullptr || halfEvents_[1] == nullptr ||
        !KernelRequests::SetBufferEvents(Master(), halfEvents_[0], halfEvents_[1]) ||
        (thread_ = CreateThread(nullptr, 0, BufferSwitchMain, this, 0, &threadId_)) == nullptr) {
      KernelRequests::ReleaseBufferEvents(Master());
      for (HANDLE& event : halfEvents_) {
        if (event != nullptr) CloseHandle(event);
        event = nullptr;
      }
      result = Refuse(ASE_HWMalfunction, "The buffer-switch thread could not be started.");
    } else {
      // The thread's own first request must be done before the session starts.
      while (!threadStarted_) Sleep(0);
      lastStatusBits_ = 0;
      running_ = true;
      if (!StartSessionsUnlocked()) {
        running_ = false;
        result = ASE_HWMalfunction;
      } else {
        SessionsStarted();
      }
    }
  }
  LeaveCriticalSection(&lock_);
  if (resetRequest) Message(kAsioResetRequest);
  return result;
}

bool AggregateAsioDevice::UnitsLeftTheRate(uint32_t* unitRate, uint32_t* sessionRate) {
  // The driver defers another client's rate change while a session streams and makes it when the session
  // stops, with no status bit the next start would keep: the buffers were made for the old rate.
  ASIOSampleRate rate = 0;
  if (ReadMasterRate(&rate) != ASE_OK || !WholeHertz(cachedRate_, sessionRate)) return false;
  *unitRate = static_cast<uint32_t>(rate);
  return *unitRate != *sessionRate;
}

bool AggregateAsioDevice::UnitsAtTheSessionsRate() {
  // Another client may have moved a unit other than the master while the session stood still; units at
  // different rates must not stream as one device. The master keeps the host's rate (UnitsLeftTheRate), so
  // the others follow it; one that cannot is a device the host must set up again.
  uint32_t rate = 0;
  if (!WholeHertz(cachedRate_, &rate)) return true;
  bool apart = false;
  for (uint32_t slot = 0; slot < kMaxDevices && !apart; ++slot) {
    uint32_t unitRate = 0;
    apart = slot != masterIndex_ && slots_[slot].open &&
            (!KernelRequests::GetSampleRate(slots_[slot].handle, &unitRate) || unitRate != rate);
  }
  if (!apart) return true;
  Transition transition(*this);
  for (uint32_t slot = 0; slot < kMaxDevices; ++slot) {
    if (slot == masterIndex_ || !slots_[slot].open) continue;
    uint32_t unitRate = 0;
    if (KernelRequests::GetSampleRate(slots_[slot].handle, &unitRate) && unitRate == rate) continue;
    const bool answered = KernelRequests::SetSampleRate(slots_[slot].handle, rate) &&
                          KernelRequests::GetSampleRate(slots_[slot].handle, &unitRate);
    if (!answered || unitRate != rate) {
      // A unit that answered both and stays at another rate left no error of its own: the thread's last
      // error is then an earlier call's, and would name a reason that is not this one.
      if (answered) {
        refused_ = UnitRefusal{slot, ERROR_SUCCESS};
      } else {
        NoteRefusal(slot);
      }
      RefuseRate(rate, "cannot return to");
      return false;
    }
  }
  return true;
}

ASIOError AggregateAsioDevice::StopLocked(EndingThread* ending) {
  running_ = false;
  if (thread_ != nullptr) {
    exit_ = true;
    ending->thread = thread_;
    ending->threadId = threadId_;
    ending->events[0] = halfEvents_[0];
    ending->events[1] = halfEvents_[1];
    thread_ = nullptr;
    halfEvents_[0] = halfEvents_[1] = nullptr;
  }
  if (!MasterOpen()) return ASE_HWMalfunction;
  // The master first: its events stop before the units it paces.
  KernelRequests::StopSession(Master());
  for (uint32_t slot = 0; slot < kMaxDevices; ++slot)
    if (slot != masterIndex_ && slots_[slot].open) KernelRequests::StopSession(slots_[slot].handle);
  if (ending->thread != nullptr) KernelRequests::ReleaseBufferEvents(Master());
  return ASE_OK;
}

bool AggregateAsioDevice::StartSessionsUnlocked() {
  // A start waits for the units' devices (a rate not yet in force is set first).
  Transition transition(*this);
  if (StartSessions()) return true;
  uint32_t rate = 0;
  WholeHertz(cachedRate_, &rate);
  char reason[96];
  RefusalReason(rate, reason, sizeof reason);
  Refuse(ASE_HWMalfunction, "Interface %u could not start streaming at %u Hz: %s.", refused_.slot + 1, rate, reason);
  return false;
}

bool AggregateAsioDevice::StartSessions() {
  // Each unit's driver streams only the session it was told to start: every unit maps its own channels'
  // buffers, so every open unit starts, the master (whose events pace the host) last.
  for (uint32_t slot = 0; slot < kMaxDevices; ++slot) {
    if (slot == masterIndex_ || !slots_[slot].open || KernelRequests::StartSession(slots_[slot].handle)) continue;
    NoteRefusal(slot);
    for (uint32_t started = 0; started < slot; ++started)
      if (started != masterIndex_ && slots_[started].open) KernelRequests::StopSession(slots_[started].handle);
    return false;
  }
  if (KernelRequests::StartSession(Master())) return true;
  NoteRefusal(masterIndex_);
  for (uint32_t slot = 0; slot < kMaxDevices; ++slot)
    if (slot != masterIndex_ && slots_[slot].open) KernelRequests::StopSession(slots_[slot].handle);
  return false;
}

void AggregateAsioDevice::EndThread(EndingThread& ending) {
  if (ending.thread == nullptr) return;
  SetEvent(ending.events[0]);
  SetEvent(ending.events[1]);
  // A stop from inside the host's own buffer switch cannot wait for itself; the thread sees the exit flag
  // as soon as the callback returns, and its handle is simply let go.
  if (ending.threadId != GetCurrentThreadId()) WaitForSingleObject(ending.thread, INFINITE);
  CloseHandle(ending.thread);
  CloseHandle(ending.events[0]);
  CloseHandle(ending.events[1]);
  ending = EndingThread{};
}

ASIOError AggregateAsioDevice::stop() {
  EnterHost();
  EndingThread ending;
  ASIOError result = StopLocked(&ending);
  LeaveCriticalSection(&lock_);
  EndThread(ending);
  return result == ASE_OK ? ASE_OK : Refuse(result, kNoUnit);
}

ASIOError AggregateAsioDevice::outputReady() {
  outputReadyUsed_ = true;
  EnterCriticalSection(&lock_);
  if (running_ && callbacks_ != nullptr && MasterOpen()) StatusPoll(currentBufferIndex_);
  LeaveCriticalSection(&lock_);
  return ASE_OK;
}

ASIOError AggregateAsioDevice::getSamplePosition(ASIOSamples* samplePosition, ASIOTimeStamp* timeStamp) {
  if (samplePosition == nullptr || timeStamp == nullptr)
    return Refuse(ASE_InvalidParameter, "getSamplePosition was given no place for the position.");
  if (kernelPositionMode_) {
    EnterCriticalSection(&lock_);
    bool open = MasterOpen();
    SamplePositionRecord position{};
    bool read = open && KernelRequests::GetSamplePosition(Master(), &position);
    LeaveCriticalSection(&lock_);
    if (!open) return Refuse(ASE_HWMalfunction, kNoUnit);
    if (read) {
      *samplePosition = SamplesOf(position.position);
      *timeStamp = TimeStampOf(position.systemTimeNs);
      return ASE_OK;
    }
  }
  *samplePosition = SamplesOf(ownSamples_);
  *timeStamp = TimeStampOf(ownTimeStamp_);
  return ASE_OK;
}

// ---- the buffer-switch thread ----

DWORD WINAPI AggregateAsioDevice::BufferSwitchMain(LPVOID self) {
  static_cast<AggregateAsioDevice*>(self)->BufferSwitchLoop();
  return 0;
}

void AggregateAsioDevice::BufferSwitchLoop() {
  SchedulerClass::Instance().Join();
  // The handles stay open for as long as this thread runs: whoever closes them ends it first.
  const HANDLE master = Master();
  const HANDLE events[2] = {halfEvents_[0], halfEvents_[1]};
  PacedUnits paced;
  for (uint32_t slot = 0; slot < kMaxDevices; ++slot)
    if (slot != masterIndex_ && slots_[slot].open) paced.Add(slots_[slot].handle, timeGetTime());
  SamplePositionRecord position{};
  KernelRequests::GetSamplePosition(master, &position);
  threadStarted_ = true;
  // The stall clock: since the last half event, or since the sessions last started (a start after the
  // wait began must not find the wait's time against it), or since the session last stood still on purpose.
  uint32_t starts = sessionStarts_;
  DWORD quietSince = timeGetTime();
  auto restartClock = [&](DWORD at) {
    quietSince = at;
    paced.Forgive(at);
  };
  // One reset per stop, whichever unit stalled or whoever saw it first; the session goes on where it was
  // once the units stream again, and a later stall is told again. Once the host is asked, nothing more is
  // looked up (not even under lock_) until the halves show that the sessions run again.
  auto reportStall = [&] {
    if (resetAsked_) return;
    if (!SessionStalled(starts)) {
      restartClock(timeGetTime());
      return;
    }
    AskForReset();
  };
  while (!exit_) {
    const DWORD quiet = timeGetTime() - quietSince;
    const DWORD woke = WaitForMultipleObjects(2, events, FALSE, quiet < kStallResetMs ? kStallResetMs - quiet : kStallResetMs);
    if (sessionStarts_ != starts) {
      starts = sessionStarts_;
      restartClock(sessionStartedAt_);
    }
    // Read after the start's time: a start that came after the wait ended is then never later than now,
    // which would make the quiet time wrap into a stall.
    const DWORD now = timeGetTime();
    if (!running_) {
      restartClock(now);
      continue;
    }
    if (exit_) break;
    if (woke == WAIT_TIMEOUT) {
      if (now - quietSince < kStallResetMs) continue;
      paced.Stalled(now);
      reportStall();
      // Looked at again a whole period on.
      quietSince = now;
      continue;
    }
    quietSince = now;
    ++halvesTaken_;
    uint32_t fired = woke == WAIT_OBJECT_0 + 1 ? 1 : woke == WAIT_OBJECT_0 ? 0 : expectedIndex_;
    if (fired != expectedIndex_ && WaitForSingleObject(events[expectedIndex_], 0) == WAIT_OBJECT_0) {
      // Both halves were signalled: the older one first, the other on the next round.
      SetEvent(events[fired]);
      fired = expectedIndex_;
    }
    firedIndex_ = fired;
    expectedIndex_ = fired == 0 ? 1 : 0;
    if (KernelRequests::GetSamplePosition(master, &position)) {
      kernelSamplePosition_ = position.position;
      kernelSystemTime_ = position.systemTimeNs;
    }
    Dispatch(fired == 0 ? 1 : 0);
    if (paced.Stalled(timeGetTime())) {
      reportStall();
    } else if (resetAsked_ && halvesTaken_ - halvesAtReset_ > kHalvesAfterAStop) {
      // The sessions run (a rate change that asked found them stopped, and they went on anyway, or the units
      // came back): the next stop is another one.
      resetAsked_ = false;
    }
  }
  SchedulerClass::Instance().Leave();
}

bool AggregateAsioDevice::SessionStalled(uint32_t starts) {
  // A host call that changes the session (a rate change, a start) stands still on purpose meanwhile.
  EnterCriticalSection(&lock_);
  const bool stalled = running_ && !exit_ && !changing_ && callbacks_ != nullptr && sessionStarts_ == starts;
  LeaveCriticalSection(&lock_);
  return stalled;
}

void AggregateAsioDevice::SessionsStarted() {
  sessionStartedAt_ = timeGetTime();
  resetAsked_ = false;
  // Counted last: a thread that sees the new count reads the time of this start.
  ++sessionStarts_;
}

void AggregateAsioDevice::AskForReset() {
  if (resetAsked_) return;
  // Before the flag: the thread that finds it set reads the count of this request.
  halvesAtReset_ = halvesTaken_.load();
  if (!resetAsked_.exchange(true)) Message(kAsioResetRequest);
}

void AggregateAsioDevice::Dispatch(int32_t bufferIndex) {
  ASIOCallbacks* callbacks = callbacks_;
  if (!running_ || callbacks == nullptr) return;
  currentBufferIndex_ = bufferIndex;
  uint64_t now = static_cast<uint64_t>(timeGetTime()) * 1000000u;
  ownTimeStamp_ = now;
  uint64_t samples = ownSamples_ += static_cast<uint64_t>(bufferSizeInUse_);
  if (timeInfoMode_) {
    if (kernelPositionMode_) {
      time_.timeInfo.samplePosition = SamplesOf(kernelSamplePosition_);
      time_.timeInfo.systemTime = TimeStampOf(kernelSystemTime_);
      time_.timeCode.timeCodeSamples = SamplesOf(kernelSamplePosition_);
    } else {
      time_.timeInfo.samplePosition = SamplesOf(samples);
      time_.timeInfo.systemTime = TimeStampOf(now);
      time_.timeCode.timeCodeSamples = SamplesOf(samples);
    }
    time_.timeInfo.sampleRate = cachedRate_;
    // Changes the host's threads made are delivered in exactly one buffer switch.
    time_.timeInfo.flags |= pendingTimeFlags_.exchange(0);
    callbacks->bufferSwitchTimeInfo(&time_, bufferIndex, kDirectProcess);
    time_.timeInfo.flags &= ~uint32_t{kSampleRateChanged | kClockSourceChanged};
  } else {
    callbacks->bufferSwitch(bufferIndex, kDirectProcess);
  }
  if (!outputReadyUsed_) StatusPoll(bufferIndex);
}

void AggregateAsioDevice::StatusPoll(int32_t bufferIndex) {
  if (!running_) return;
  // Every unit plays the outputs of a half only once it is told the host filled them: each open unit gets
  // the report, and the bits of every unit that answers with pending bits are read and told together.
  const uint32_t half = bufferIndex != 0 ? 1 : 0;
  bool pending = false;
  uint32_t bits = 0;
  for (uint32_t slot = 0; slot < kMaxDevices; ++slot) {
    if (!slots_[slot].open || KernelRequests::ReportHalfDone(slots_[slot].handle, half)) continue;
    pending = true;
    uint32_t unitBits = 0;
    if (KernelRequests::GetStatus(slots_[slot].handle, &unitBits)) bits |= unitBits;
  }
  if (!pending) {
    lastStatusBits_ = 0;
    return;
  }
  ++statusReadCount_;
  if (bits == lastStatusBits_) return;
  lastStatusBits_ = bits;
  struct BitMessage {
    uint32_t bit;
    int32_t message;
    bool vendor;       // vendor-host mode only
    bool statusEnable; // and only while the status messages are enabled
  };
  static constexpr BitMessage kMessages[] = {
      {ASIOSESSION_STATUS_BUFFER_SIZE, kAsioResetRequest, false, false},
      {0x20, kAsioResetRequest, false, false},
      {ASIOSESSION_STATUS_CLOCK_OTHER_RATE, 208, true, false},
      {ASIOSESSION_STATUS_CLOCK_NO_LOCK, 209, true, false},
      {ASIOSESSION_STATUS_OUTPUT_MISSED, 201, true, true},
      {ASIOSESSION_STATUS_INPUT_OVERFLOW, 204, true, true},
      {ASIOSESSION_STATUS_OUTPUT_TRANSFER, 205, true, true},
      {ASIOSESSION_STATUS_INPUT_TRANSFER, 206, true, true},
  };
  for (const BitMessage& entry : kMessages) {
    if ((bits & entry.bit) == 0) continue;
    if (entry.vendor && !vendorHostMode_) continue;
    if (entry.statusEnable && statusMessageEnable_ == 0) continue;
    Message(entry.message);
  }
}
