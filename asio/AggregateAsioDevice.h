// The driver object an ASIO host creates: up to four units of the product presented as one ASIO device.
// Each unit is reached through its control filter; the units' input and output channels are numbered
// slot by slot into one numbering per direction. The master unit, slot 0 when that is open and otherwise
// the last open slot, carries every request that concerns the device as a whole.
//
// Units are found through the device-interface library while the object is built; `init` reports the
// outcome. A notification thread waits for the units' drivers to say that a unit stopped or went away, then
// asks the host for a reset, stops streaming and closes every unit.
//
// Threads: the host calls in on its own threads; the buffer-switch thread runs the host's callbacks; the
// notification thread and the deferred-call worker run beside them. `lock_` serialises everything that
// opens, uses or closes the units' handles from the host's threads and the notification thread. No thread
// is ever joined while `lock_` is held, since the host may call in from its callbacks while a join waits.
// Nor is `lock_` held across a request that waits on a unit's device (a rate, a clock source, a session
// start): such a call runs a transition (`Transition`), which lets `lock_` go for the requests while every
// other caller that would change the session waits for it to end (`HostLock`). The buffer-switch path
// (outputReady, the status poll, the sample position) only takes `lock_`, so it goes on meanwhile.
// `errorLock_` guards the error text alone and is taken with nothing else held after it.
#pragma once

#include <ControlFilterRecords.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "AsioInterface.h"
#include "ComObjectBase.h"
#include "DeferredCallQueue.h"

class HVRN_Halvern;

class AggregateAsioDevice final : public AsioInterface, public ComObjectBase {
 public:
  static constexpr uint32_t kMaxDevices = 4;
  // Channels of one direction, all units together.
  static constexpr uint32_t kMaxChannels = 80;
  // Channels of one direction a unit can stream: the entries of its buffer map. A unit that reports more
  // contributes only these.
  static constexpr uint32_t kMaxUnitChannels = ASIOSESSION_CHANNELS;
  // Rounds of the rate-state and rate-by-index pair getSampleRate tries before it gives up.
  static constexpr int kSampleRateReads = 8;
  // Entries of the deferred-call queue.
  static constexpr uint32_t kDeferredCalls = 16;
  // Vendor messages to the host (asioMessage selectors) in vendor-host mode.
  static constexpr int32_t kVendorUnitGone = 207;

  // Construction never fails; whether units were found and set up is what `init` reports.
  AggregateAsioDevice(IUnknown* outer, HRESULT* result);
  ~AggregateAsioDevice() override;

  // The product GUID yields the IASIO interface, referenced through the owner.
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // ---- IASIO ----
  ASIOBool init(void* systemHandle) override;
  void getDriverName(char* name) override;
  int32_t getDriverVersion() override;
  void getErrorMessage(char* text) override;
  ASIOError start() override;
  ASIOError stop() override;
  ASIOError getChannels(int32_t* numInputChannels, int32_t* numOutputChannels) override;
  ASIOError getLatencies(int32_t* inputLatency, int32_t* outputLatency) override;
  ASIOError getBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferredSize, int32_t* granularity) override;
  ASIOError canSampleRate(ASIOSampleRate sampleRate) override;
  ASIOError getSampleRate(ASIOSampleRate* sampleRate) override;
  ASIOError setSampleRate(ASIOSampleRate sampleRate) override;
  ASIOError getClockSources(ASIOClockSource* clocks, int32_t* numSources) override;
  ASIOError setClockSource(int32_t reference) override;
  ASIOError getSamplePosition(ASIOSamples* samplePosition, ASIOTimeStamp* timeStamp) override;
  ASIOError getChannelInfo(ASIOChannelInfo* info) override;
  ASIOError createBuffers(ASIOBufferInfo* bufferInfos, int32_t numChannels, int32_t bufferSize,
                          ASIOCallbacks* callbacks) override;
  ASIOError disposeBuffers() override;
  ASIOError controlPanel() override;
  ASIOError future(int32_t selector, void* optional) override;
  ASIOError outputReady() override;

 private:
  // lock_ held for a scope, taken once no transition runs: what the holder sees stays as it is.
  class HostLock {
   public:
    explicit HostLock(AggregateAsioDevice& device) : device_(device) { device_.EnterHost(); }
    ~HostLock() { LeaveCriticalSection(&device_.lock_); }
    HostLock(const HostLock&) = delete;
    HostLock& operator=(const HostLock&) = delete;

   private:
    AggregateAsioDevice& device_;
  };

  // Requests that wait on the units, made by a caller that holds lock_ (once): lock_ goes for the
  // requests and comes back at the end of the scope, and the session counts as changing meanwhile.
  class Transition {
   public:
    explicit Transition(AggregateAsioDevice& device);
    ~Transition();
    Transition(const Transition&) = delete;
    Transition& operator=(const Transition&) = delete;

   private:
    AggregateAsioDevice& device_;
  };

  struct DeviceBlock {
    HANDLE handle = INVALID_HANDLE_VALUE;
    uint32_t open = 0;
    DeviceInfoRecord info{};
    char lastPath[MAX_PATH] = {};
    HVRN_Halvern* proxy = nullptr;
  };

  // Where a global channel lives.
  struct ChannelRoute {
    HANDLE handle;
    uint32_t slot;
    uint32_t channelInUnit;
  };

  // Enters lock_ and waits out a transition another thread runs.
  void EnterHost();

  // ---- discovery and set-up (AggregateAsioDevice.cpp) ----
  // Whether the first unit the library lists can be opened alone and runs no ASIO session.
  bool ProbeDevice();
  // Fills the slots with the listed units that have a "LastPath", at most four.
  void EnumerateDevices();
  // Opens the filled slots and makes one device of the units that answer: reads each unit's information,
  // sets the master's rate on every unit, finds the largest buffer size, drops buffer events a previous
  // session left, numbers the channels, loads the clock sources and switches monitoring off. A unit that
  // refuses the rate fails the set-up with a message box.
  bool SetUpDevices();
  bool MasterOpen() const { return slots_[masterIndex_].open != 0; }
  bool AnyUnitOpen() const;
  // After the units went away: forgets them and finds and sets up the units plugged in now, as the
  // constructor does. On the host's thread, with nothing held and no session.
  void Rediscover();
  HANDLE Master() const { return slots_[masterIndex_].handle; }
  void CloseSlot(uint32_t slot);
  bool OpenSlot(uint32_t slot);
  void NumberChannels();
  // The rate as the units take it: whole hertz. False for a rate no unit can run at (not finite, below
  // 1 Hz or past 32 bits).
  static bool WholeHertz(ASIOSampleRate rate, uint32_t* hertz);
  // Sets `rate` on every open slot; on a refusal every slot tried, the refusing one too, goes back to the
  // cached rate. Runs in a transition. The refusing unit is kept in refused_.
  bool SetRateOnEveryUnit(uint32_t rate);
  // Every open slot's driver says its unit can run at `rate` (ASE_NoClock when none is open). A unit that
  // does not stream is asked at its device, so the caller runs in a transition. The refusing unit is kept
  // in refused_ (none when no slot is open).
  ASIOError UnitsCanRunAt(uint32_t rate);
  // The master's rate as its rate table names it, with nothing said to the host. lock_ held or no thread
  // beside the caller.
  ASIOError ReadMasterRate(ASIOSampleRate* sampleRate);
  bool IsCreated(const ASIOChannelInfo& info) const;
  // The host's asioMessage, when it gave callbacks; 0 otherwise.
  int32_t Message(int32_t selector);

  // ---- notification thread ----
  void StartNotificationThread();
  // Ends the thread for certain: wakes it with the exit flag set unless it already served its signal.
  void EndNotificationThread();
  static DWORD WINAPI NotificationMain(LPVOID self);
  void OnUnitsGone();

  // ---- refusals (AggregateAsioDevice.cpp) ----
  // The text of any call that needs a unit when none is open.
  static constexpr char kNoUnit[] = "No interface is connected.";
  // The unit whose request refused last (kMaxDevices: none, or no unit open), and the system's error for it.
  struct UnitRefusal {
    uint32_t slot = kMaxDevices;
    DWORD error = 0;
  };
  // Keeps `slot` as the refusing unit, with the error its request left (read at once, before another call
  // replaces it).
  void NoteRefusal(uint32_t slot);
  void SetErrorText(const char* text);
  // Sets the text getErrorMessage hands back and answers `error`: every refusing call says why in its own
  // words, so that no earlier call's text is read as its reason.
  ASIOError Refuse(ASIOError error, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Why the unit of refused_ will not run at or start at `rate`, as a clause: it is gone, it does not answer,
  // its clock source, the rates it runs at, or another client's rate. Asks the unit, so the caller runs in
  // a transition.
  void RefusalReason(uint32_t rate, char* reason, size_t size);
  // ASE_NoClock with the text of a rate the unit of refused_ `refused` ("cannot run at", "did not take").
  ASIOError RefuseRate(uint32_t rate, const char* refused);

  // ---- streaming (AggregateAsioDeviceStreaming.cpp) ----
  // Stops the session and hands back the buffer-switch thread and its events to be ended outside `lock_`.
  struct EndingThread {
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    HANDLE events[2] = {nullptr, nullptr};
  };
  ASIOError StopLocked(EndingThread* ending);
  // B.10 to every open unit, the master last; on a refusal the units already started are stopped again, and
  // the refusing unit is kept in refused_.
  bool StartSessions();
  // StartSessions in a transition of its own, for a caller that holds lock_; a refusal's text says which
  // unit refused and why.
  bool StartSessionsUnlocked();
  // Whether the master now runs at another rate (*unitRate) than the one the host was told (*sessionRate):
  // another client changed it while the session stood still.
  bool UnitsLeftTheRate(uint32_t* unitRate, uint32_t* sessionRate);
  // Whether every other unit runs at the master's (the host's) rate, after setting those that do not; when
  // one cannot, the refusal's text says why. Runs a transition when one must be set.
  bool UnitsAtTheSessionsRate();
  void EndThread(EndingThread& ending);
  void FreeBuffers();
  void UnmapBuffers();
  static DWORD WINAPI BufferSwitchMain(LPVOID self);
  void BufferSwitchLoop();
  // Whether a running session's missing half events, or a unit whose position stands still, are a stall the
  // host must hear of: not while a host call changes the session, nor once the sessions started again since
  // the thread's stall clock last began (`starts`, as sessionStarts_ read then).
  bool SessionStalled(uint32_t starts);
  // The sessions run again (a start, or a rate change's restart): the stall clock begins now, and the next
  // stop may ask the host for a reset again.
  void SessionsStarted();
  // Asks the host for a reset unless it was asked since the sessions last started or the buffer-switch
  // thread last saw them run: one request per stop, whoever notices it first.
  void AskForReset();
  void Dispatch(int32_t bufferIndex);
  void StatusPoll(int32_t bufferIndex);

  // ---- future, monitoring and the control panel (AggregateAsioDeviceFuture.cpp) ----
  // What future answers; future sets the text of a refusal.
  ASIOError AnswerFuture(int32_t selector, void* optional);
  ASIOError VendorSelector(int32_t selector, void* record);
  void SetInputMonitor(const ASIOInputMonitor& monitor);
  void SetMonitorEnable(bool on);
  void SetMonitorMode(bool on, bool immediately);
  // Writes the last requested monitor mode to every unit when it differs from the one written.
  void ApplyMonitorMode();
  static void ApplyMonitorModeCall(void* self, void*, void*, void*);
  void SetMonitorGains(double leftDb, double rightDb, int32_t inputIndex);
  // Writes a bool to every filled slot's proxy; the proxies are used under proxyLock_.
  void WriteToEveryUnit(int32_t id, bool value);

  mutable CRITICAL_SECTION lock_;
  CRITICAL_SECTION proxyLock_;
  // A transition runs (under lock_); transitionDone_ (manual reset) is set while none does.
  bool changing_ = false;
  HANDLE transitionDone_ = nullptr;

  // Sizes
  uint32_t largestBufferSize_ = 0;
  // Host
  std::atomic<ASIOCallbacks*> callbacks_{nullptr};
  // Devices
  uint32_t deviceCount_ = 0;
  DeviceBlock slots_[kMaxDevices];
  // Totals
  int32_t totalInputs_ = 0;
  int32_t totalOutputs_ = 0;
  // Streaming
  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
  std::atomic<bool> exit_{false};
  std::atomic<bool> running_{false};
  uint32_t lastStatusBits_ = 0;
  uint32_t masterIndex_ = 0;
  HANDLE halfEvents_[2] = {nullptr, nullptr};
  uint64_t kernelSamplePosition_ = 0;
  uint64_t kernelSystemTime_ = 0;
  uint32_t firedIndex_ = 0;
  std::atomic<bool> threadStarted_{false};
  // The host was asked for a reset since the sessions last started or the buffer-switch thread last saw
  // them run again (AskForReset).
  std::atomic<bool> resetAsked_{false};
  // Halves the buffer-switch thread took in, and their count when the host was last asked for a reset: only
  // more than a stop can leave behind show that the sessions run again.
  std::atomic<uint32_t> halvesTaken_{0};
  std::atomic<uint32_t> halvesAtReset_{0};
  // How often the sessions started, and when the last start was (timeGetTime): the buffer-switch thread's
  // stall clock begins there, not when its wait began.
  std::atomic<uint32_t> sessionStarts_{0};
  std::atomic<DWORD> sessionStartedAt_{0};
  // Notification
  HANDLE notificationThread_ = nullptr;
  HANDLE notificationEvent_ = nullptr;
  std::atomic<bool> notificationExit_{false};
  // Channel maps
  ChannelRoute inputRoutes_[kMaxChannels] = {};
  ChannelRoute outputRoutes_[kMaxChannels] = {};
  // Rate
  std::atomic<double> cachedRate_{0};
  // Clocks: the master's list as last read
  ClockSourceList clockSources_ = {};
  // Flags
  std::atomic<bool> kernelPositionMode_{false};
  std::atomic<uint32_t> statusMessageEnable_{0};
  uint32_t currentClockSource_ = 0;
  uint32_t setUpResult_ = 0;
  std::atomic<int32_t> currentBufferIndex_{0};
  std::atomic<uint32_t> statusReadCount_{0};
  // Monitoring: what the host asked for last, and what the units were last written (under proxyLock_).
  bool monitorEnable_ = false;
  std::atomic<bool> requestedMonitorMode_{false};
  bool writtenMonitorMode_ = false;
  std::atomic<bool> vendorHostMode_{false};
  // Deferred calls
  DeferredCallQueue deferred_{kDeferredCalls};
  // Time: flags the host's thread raised for the next buffer switch to deliver once
  std::atomic<uint32_t> pendingTimeFlags_{0};
  ASIOTime time_ = {};
  std::atomic<uint64_t> ownTimeStamp_{0};
  std::atomic<uint64_t> ownSamples_{0};
  // Buffers: the channel numbers of the created buffers, in creation order
  int32_t* inputBuffers_[kMaxChannels] = {};
  int32_t* outputBuffers_[kMaxChannels] = {};
  int32_t createdInputChannels_[kMaxChannels];
  int32_t createdOutputChannels_[kMaxChannels];
  int32_t bufferSizeInUse_ = 0;
  uint32_t createdInputCount_ = 0;
  uint32_t createdOutputCount_ = 0;
  // State
  std::atomic<bool> initialised_{false};
  std::atomic<bool> outputReadyUsed_{false};
  bool timeInfoMode_ = false;
  // Text: what getErrorMessage tells of the last refusal (empty after a successful init or createBuffers),
  // under errorLock_: the host may ask from any thread.
  std::mutex errorLock_;
  char errorText_[128] = {};
  // The unit the last refusing request went to; written in transitions and under lock_.
  UnitRefusal refused_;
  // Sync
  uint32_t expectedIndex_ = 1;
};

// The create function of the factory table: a new driver object, or null when it cannot be allocated.
ComObjectBase* CreateAggregateAsioDevice(IUnknown* outer, HRESULT* result);
