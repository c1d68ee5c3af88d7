#include "AggregateAsioDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "DriverKey.h"
#include "HVRN_Halvern.h"
#include "KernelRequests.h"
#include "ProductGuid.h"

namespace {

constexpr char kNoHardware[] = "No hardware found or already in use!";
// Rates of a unit's table named in a refusal: a table longer than this is cut.
constexpr uint32_t kRatesNamed = 12;
constexpr char kRateCaption[] = "Vorlane ASIO driver";
constexpr char kRateText[] =
    "The ASIO sample rate is not supported by one of the interfaces!\n"
    "Please check your sync settings in the Control Panel.";
// The one source reported when the master's list cannot be read.
constexpr ASIOClockSource kSeeControlPanel = {0, -1, -1, ASIOTrue, "See Control Panel"};

// Copies `text` into a host buffer of `size` bytes, cut at a character boundary of its UTF-8 so that the
// terminator always fits.
void CopyText(char* out, size_t size, const char* text) {
  size_t length = std::min(std::strlen(text), size - 1);
  while (length > 0 && length < std::strlen(text) && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
    --length;
  std::memcpy(out, text, length);
  out[length] = 0;
}

}  // namespace

ComObjectBase* CreateAggregateAsioDevice(IUnknown* outer, HRESULT* result) {
  return new (std::nothrow) AggregateAsioDevice(outer, result);
}

AggregateAsioDevice::AggregateAsioDevice(IUnknown* outer, HRESULT*) : ComObjectBase(u"VorlaneASIO", outer) {
  SetOwner(ComObjectBase::Owner());
  InitializeCriticalSection(&lock_);
  InitializeCriticalSection(&proxyLock_);
  transitionDone_ = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  for (uint32_t i = 0; i < kMaxChannels; ++i) {
    createdInputChannels_[i] = static_cast<int32_t>(i);
    createdOutputChannels_[i] = static_cast<int32_t>(i);
  }
  const char* library = DriverKey::HalvernLibraryPath();
  for (DeviceBlock& block : slots_) block.proxy = new HVRN_Halvern(library);
  if (!ProbeDevice()) return;
  setUpResult_ = SetUpDevices() ? 1 : 0;
  StartNotificationThread();
}

AggregateAsioDevice::~AggregateAsioDevice() {
  if (setUpResult_ != 0) {
    SetMonitorMode(false, true);
    SetMonitorEnable(false);
    disposeBuffers();  // stops first
  }
  EndNotificationThread();
  for (uint32_t slot = 0; slot < kMaxDevices; ++slot) CloseSlot(slot);
  deferred_.Stop();
  for (DeviceBlock& block : slots_) delete block.proxy;
  DeleteCriticalSection(&proxyLock_);
  DeleteCriticalSection(&lock_);
  if (transitionDone_ != nullptr) CloseHandle(transitionDone_);
}

void AggregateAsioDevice::EnterHost() {
  EnterCriticalSection(&lock_);
  while (changing_) {
    LeaveCriticalSection(&lock_);
    // Without its event (it could not be made) the wait fails at once and this becomes a poll.
    if (WaitForSingleObject(transitionDone_, INFINITE) != WAIT_OBJECT_0) Sleep(1);
    EnterCriticalSection(&lock_);
  }
}

AggregateAsioDevice::Transition::Transition(AggregateAsioDevice& device) : device_(device) {
  device_.changing_ = true;
  if (device_.transitionDone_ != nullptr) ResetEvent(device_.transitionDone_);
  LeaveCriticalSection(&device_.lock_);
}

AggregateAsioDevice::Transition::~Transition() {
  EnterCriticalSection(&device_.lock_);
  device_.changing_ = false;
  if (device_.transitionDone_ != nullptr) SetEvent(device_.transitionDone_);
}

HRESULT AggregateAsioDevice::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == CLSID_VorlaneAsio) {
    *object = static_cast<IASIO*>(this);
    static_cast<IASIO*>(this)->AddRef();
    return S_OK;
  }
  return ComObjectBase::NonDelegatingQueryInterface(iid, object);
}

// ---- discovery ----

namespace {

// The library's list as whole 32-byte records.
uint32_t ListedRecords(HVRN_Halvern& proxy, VL::Variant& list, const DeviceRecord** records) {
  if (proxy.FindDevices(list) < 0) return 0;
  int bytes = 0;
  const void* raw = list.GetRaw(bytes);
  if (raw == nullptr || bytes <= 0) return 0;
  *records = static_cast<const DeviceRecord*>(raw);
  return static_cast<uint32_t>(bytes) / kDeviceRecordSize;
}

HANDLE OpenAlone(const char* path) {
  return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

bool AggregateAsioDevice::ProbeDevice() {
  HVRN_Halvern probe(DriverKey::HalvernLibraryPath());
  VL::Variant list;
  const DeviceRecord* records = nullptr;
  if (ListedRecords(probe, list, &records) == 0) return false;
  char path[DriverKey::kValueBytes];
  if (!DriverKey::ReadLastPath(records[0].bytes, path)) return false;
  // No sharing: a unit another ASIO session holds open is refused here.
  HANDLE unit = OpenAlone(path);
  if (unit == INVALID_HANDLE_VALUE) return false;
  uint32_t running = 1;
  bool free = KernelRequests::GetSessionRunning(unit, &running) && running == 0;
  CloseHandle(unit);
  return free;
}

void AggregateAsioDevice::EnumerateDevices() {
  VL::Variant list;
  const DeviceRecord* records = nullptr;
  uint32_t count = ListedRecords(*slots_[0].proxy, list, &records);
  for (uint32_t i = 0; i < count && deviceCount_ < kMaxDevices; ++i) {
    DeviceBlock& block = slots_[deviceCount_];
    if (!DriverKey::ReadLastPath(records[i].bytes, block.lastPath)) continue;
    block.proxy->ConnectDevice(records[i], nullptr, nullptr);
    ++deviceCount_;
  }
}

void AggregateAsioDevice::CloseSlot(uint32_t slot) {
  DeviceBlock& block = slots_[slot];
  if (block.handle != INVALID_HANDLE_VALUE) CloseHandle(block.handle);
  block.handle = INVALID_HANDLE_VALUE;
  block.open = 0;
}

bool AggregateAsioDevice::OpenSlot(uint32_t slot) {
  DeviceBlock& block = slots_[slot];
  block.open = 1;
  block.handle = OpenAlone(block.lastPath);
  if (block.handle == INVALID_HANDLE_VALUE ||
      !KernelRequests::GetDeviceInfo(block.handle, &block.info) ||
      (block.info.inputChannels == 0 && block.info.outputChannels == 0)) {
    CloseSlot(slot);
    return false;
  }
  return true;
}

bool AggregateAsioDevice::SetUpDevices() {
  if (!deferred_.Start()) return false;
  EnumerateDevices();
  if (deviceCount_ == 0) return false;
  bool anyOpen = false;
  for (uint32_t slot = 0; slot < deviceCount_; ++slot) {
    if (!OpenSlot(slot)) continue;
    anyOpen = true;
    masterIndex_ = slots_[0].open ? 0 : slot;
  }
  if (!anyOpen) return false;

  ASIOSampleRate rate = 0;
  ReadMasterRate(&rate);
  cachedRate_ = rate;
  uint32_t hertz = 0;
  bool rateUsable = WholeHertz(rate, &hertz);
  for (uint32_t slot = 0; slot < deviceCount_; ++slot) {
    if (!slots_[slot].open) continue;
    if (!rateUsable || !KernelRequests::SetSampleRate(slots_[slot].handle, hertz)) {
      CloseSlot(slot);
      MessageBoxA(nullptr, kRateText, kRateCaption, MB_OK);
      return false;
    }
  }

  largestBufferSize_ = 0;
  for (uint32_t slot = 0; slot < deviceCount_; ++slot) {
    uint32_t frames = 0;
    if (slots_[slot].open && KernelRequests::GetBufferSize(slots_[slot].handle, &frames))
      largestBufferSize_ = std::max(largestBufferSize_, frames);
  }
  for (uint32_t slot = 0; slot < deviceCount_; ++slot)
    if (slots_[slot].open) KernelRequests::ReleaseBufferEvents(slots_[slot].handle);
  NumberChannels();

  ASIOClockSource scratch[5];
  int32_t count = 5;
  getClockSources(scratch, &count);

  // Monitoring starts off on every unit, written once whatever the units held.
  requestedMonitorMode_ = true;
  writtenMonitorMode_ = true;
  SetMonitorMode(false, true);
  monitorEnable_ = true;
  SetMonitorEnable(false);
  return true;
}

bool AggregateAsioDevice::AnyUnitOpen() const {
  for (const DeviceBlock& block : slots_)
    if (block.open != 0) return true;
  return false;
}

void AggregateAsioDevice::Rediscover() {
  // The notification thread served its one signal (the units' going) and has ended or is about to.
  EndNotificationThread();
  notificationExit_ = false;
  {
    EnterCriticalSection(&proxyLock_);
    for (uint32_t slot = 0; slot < kMaxDevices; ++slot) {
      CloseSlot(slot);
      slots_[slot].info = DeviceInfoRecord{};
      slots_[slot].lastPath[0] = 0;
      if (slot < deviceCount_) slots_[slot].proxy->DisconnectDevice();
    }
    LeaveCriticalSection(&proxyLock_);
  }
  deviceCount_ = 0;
  masterIndex_ = 0;
  setUpResult_ = 0;
  if (!ProbeDevice()) return;
  setUpResult_ = SetUpDevices() ? 1 : 0;
  StartNotificationThread();
}

// ---- the notification thread ----

void AggregateAsioDevice::StartNotificationThread() {
  notificationEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (notificationEvent_ == nullptr) return;
  for (uint32_t slot = 0; slot < deviceCount_; ++slot)
    if (slots_[slot].open) KernelRequests::SetNotifyEvent(slots_[slot].handle, notificationEvent_);
  notificationThread_ = CreateThread(nullptr, 0, NotificationMain, this, 0, nullptr);
}

void AggregateAsioDevice::EndNotificationThread() {
  if (notificationEvent_ == nullptr) return;
  EnterHost();
  for (uint32_t slot = 0; slot < deviceCount_; ++slot)
    if (slots_[slot].open) KernelRequests::ReleaseNotifyEvent(slots_[slot].handle);
  LeaveCriticalSection(&lock_);
  if (notificationThread_ != nullptr) {
    notificationExit_ = true;
    SetEvent(notificationEvent_);
    // The thread uses this object to its last instruction: it must be gone before the object is.
    WaitForSingleObject(notificationThread_, INFINITE);
    CloseHandle(notificationThread_);
    notificationThread_ = nullptr;
  }
  CloseHandle(notificationEvent_);
  notificationEvent_ = nullptr;
}

DWORD WINAPI AggregateAsioDevice::NotificationMain(LPVOID self) {
  AggregateAsioDevice& device = *static_cast<AggregateAsioDevice*>(self);
  WaitForSingleObject(device.notificationEvent_, INFINITE);
  if (!device.notificationExit_ && device.initialised_) device.OnUnitsGone();
  return 0;
}

void AggregateAsioDevice::OnUnitsGone() {
  Message(kAsioResetRequest);
  if (vendorHostMode_) Message(kVendorUnitGone);
  // Units marked closed first, so the host can start nothing more; the stop then ends the buffer-switch
  // thread before any handle it uses is closed.
  EnterHost();
  uint32_t master = masterIndex_;
  bool masterWasOpen = slots_[master].open != 0;
  EndingThread ending;
  if (masterWasOpen) StopLocked(&ending);
  for (uint32_t slot = 0; slot < kMaxDevices; ++slot) slots_[slot].open = 0;
  LeaveCriticalSection(&lock_);
  EndThread(ending);
  EnterHost();
  for (uint32_t slot = 0; slot < kMaxDevices; ++slot) CloseSlot(slot);
  initialised_ = false;
  LeaveCriticalSection(&lock_);
}

int32_t AggregateAsioDevice::Message(int32_t selector) {
  ASIOCallbacks* callbacks = callbacks_;
  if (callbacks == nullptr || callbacks->asioMessage == nullptr) return 0;
  return callbacks->asioMessage(selector, 0, nullptr, nullptr);
}

void AggregateAsioDevice::NumberChannels() {
  totalInputs_ = 0;
  totalOutputs_ = 0;
  for (uint32_t slot = 0; slot < deviceCount_; ++slot) {
    const DeviceBlock& block = slots_[slot];
    if (!block.open) continue;
    // At most kMaxUnitChannels per unit and direction, so four units never pass kMaxChannels.
    uint32_t inputs = std::min(block.info.inputChannels, kMaxUnitChannels);
    uint32_t outputs = std::min(block.info.outputChannels, kMaxUnitChannels);
    for (uint32_t c = 0; c < inputs; ++c) inputRoutes_[totalInputs_++] = ChannelRoute{block.handle, slot, c};
    for (uint32_t c = 0; c < outputs; ++c) outputRoutes_[totalOutputs_++] = ChannelRoute{block.handle, slot, c};
  }
}

// ---- the simple queries ----

ASIOBool AggregateAsioDevice::init(void*) {
  // The units went away and the host was sent a reset: a host that keeps this object and initialises it
  // again gets the units that are plugged in now.
  if (setUpResult_ != 0 && !initialised_ && !AnyUnitOpen()) Rediscover();
  // The text tells of a failure only: after a successful init it would blame the hardware for whatever
  // fails next.
  if (setUpResult_ == 0) {
    SetErrorText(kNoHardware);
    return ASIOFalse;
  }
  SetErrorText("");
  running_ = false;
  timeInfoMode_ = false;
  bufferSizeInUse_ = static_cast<int32_t>(largestBufferSize_);
  initialised_ = true;
  return ASIOTrue;
}

void AggregateAsioDevice::getDriverName(char* name) {
  // Built once per process from the installer's "DriverName"; a missing value is tried again next time.
  static std::mutex lock;
  static char driverName[32];
  std::lock_guard<std::mutex> guard(lock);
  if (driverName[0] == 0) {
    char value[DriverKey::kValueBytes];
    if (DriverKey::ReadString(nullptr, "DriverName", KEY_WOW64_32KEY, value) &&
        std::strlen(value) < DriverKey::kValueBytes - 1) {
      // A long name is cut so that " ASIO" still ends it.
      constexpr char kSuffix[] = " ASIO";
      CopyText(driverName, sizeof driverName - (sizeof kSuffix - 1), value);
      std::strcat(driverName, kSuffix);
    }
  }
  std::memcpy(name, driverName, sizeof driverName);
}

int32_t AggregateAsioDevice::getDriverVersion() {
  HostLock guard(*this);
  DriverVersionRecord version{};
  return KernelRequests::GetDriverVersion(Master(), &version) ? static_cast<int32_t>(version.revision) : 0;
}

void AggregateAsioDevice::getErrorMessage(char* text) {
  std::lock_guard<std::mutex> guard(errorLock_);
  std::memcpy(text, errorText_, std::strlen(errorText_) + 1);
}

void AggregateAsioDevice::SetErrorText(const char* text) {
  std::lock_guard<std::mutex> guard(errorLock_);
  CopyText(errorText_, sizeof errorText_, text);
}

ASIOError AggregateAsioDevice::Refuse(ASIOError error, const char* format, ...) {
  char text[sizeof errorText_];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  SetErrorText(text);
  return error;
}

void AggregateAsioDevice::NoteRefusal(uint32_t slot) { refused_ = UnitRefusal{slot, GetLastError()}; }

void AggregateAsioDevice::RefusalReason(uint32_t rate, char* reason, size_t size) {
  const uint32_t slot = refused_.slot;
  const DWORD error = refused_.error;
  const HANDLE unit = slot < kMaxDevices ? slots_[slot].handle : INVALID_HANDLE_VALUE;
  if (slot >= kMaxDevices || !slots_[slot].open || error == ERROR_DEVICE_NOT_CONNECTED ||
      error == ERROR_FILE_NOT_FOUND || error == ERROR_INVALID_HANDLE) {
    std::snprintf(reason, size, "it is no longer connected");
    return;
  }
  if (error == ERROR_SEM_TIMEOUT) {
    std::snprintf(reason, size, "it does not answer");
    return;
  }
  uint32_t clock = 1;
  if (KernelRequests::GetClockStatus(unit, &clock) && clock != 1) {
    std::snprintf(reason, size, clock == 0 ? "its clock source has no lock" : "its clock source runs at another rate");
    return;
  }
  // The rates its driver offers now: a device whose clock outran its packets offers fewer than it did.
  char rates[96] = {};
  size_t used = 0;
  bool offered = false;
  SampleRateStateRecord state{};
  if (KernelRequests::GetSampleRateState(unit, &state)) {
    for (uint32_t index = 0; index < std::min(state.rateCount, kRatesNamed); ++index) {
      SampleRateByIndexRecord entry{};
      if (!KernelRequests::GetSampleRateByIndex(unit, index, &entry)) break;
      offered = offered || entry.rate == rate;
      const int wrote = std::snprintf(rates + used, sizeof rates - used, "%s%u", used != 0 ? ", " : "", entry.rate);
      if (wrote < 0 || used + static_cast<size_t>(wrote) >= sizeof rates) break;
      used += static_cast<size_t>(wrote);
    }
  }
  if (!offered && used != 0) {
    std::snprintf(reason, size, "it runs at %s Hz", rates);
    return;
  }
  uint32_t current = 0;
  if (offered && KernelRequests::GetSampleRate(unit, &current) && current != rate) {
    std::snprintf(reason, size, "another client keeps it at %u Hz", current);
    return;
  }
  std::snprintf(reason, size, "its driver refused");
}

ASIOError AggregateAsioDevice::RefuseRate(uint32_t rate, const char* refused) {
  if (refused_.slot >= kMaxDevices) return Refuse(ASE_NoClock, kNoUnit);
  char reason[96];
  RefusalReason(rate, reason, sizeof reason);
  return Refuse(ASE_NoClock, "Interface %u %s %u Hz: %s.", refused_.slot + 1, refused, rate, reason);
}

ASIOError AggregateAsioDevice::getChannels(int32_t* numInputChannels, int32_t* numOutputChannels) {
  if (numInputChannels == nullptr || numOutputChannels == nullptr)
    return Refuse(ASE_InvalidParameter, "getChannels was given no place for the counts.");
  *numInputChannels = totalInputs_;
  *numOutputChannels = totalOutputs_;
  return ASE_OK;
}

// ---- latencies and buffer sizes ----

ASIOError AggregateAsioDevice::getLatencies(int32_t* inputLatency, int32_t* outputLatency) {
  HostLock guard(*this);
  if (inputLatency == nullptr || outputLatency == nullptr)
    return Refuse(ASE_InvalidParameter, "getLatencies was given no place for the latencies.");
  if (!MasterOpen()) return Refuse(ASE_HWMalfunction, kNoUnit);
  LatenciesRecord latencies{};
  if (!KernelRequests::GetLatencies(Master(), &latencies))
    return Refuse(ASE_HWMalfunction, "Interface %u did not report its latencies.", masterIndex_ + 1);
  *inputLatency = latencies.input;
  *outputLatency = latencies.output;
  return ASE_OK;
}

ASIOError AggregateAsioDevice::getBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferredSize,
                                             int32_t* granularity) {
  HostLock guard(*this);
  if (minSize == nullptr || maxSize == nullptr || preferredSize == nullptr || granularity == nullptr)
    return Refuse(ASE_InvalidParameter, "getBufferSize was given no place for the sizes.");
  if (!MasterOpen()) return Refuse(ASE_HWMalfunction, kNoUnit);
  BufferSizeInfoRecord info{};
  if (!KernelRequests::GetBufferSizeInfo(Master(), &info))
    return Refuse(ASE_HWMalfunction, "Interface %u did not report its buffer sizes.", masterIndex_ + 1);
  *minSize = info.minimum;
  *maxSize = info.maximum;
  *preferredSize = info.preferred;
  *granularity = info.granularity;
  return ASE_OK;
}

// ---- sample rate ----

bool AggregateAsioDevice::WholeHertz(ASIOSampleRate rate, uint32_t* hertz) {
  if (!std::isfinite(rate) || rate < 1.0 || rate >= 4294967296.0) return false;
  *hertz = static_cast<uint32_t>(rate);
  return true;
}

ASIOError AggregateAsioDevice::canSampleRate(ASIOSampleRate sampleRate) {
  HostLock guard(*this);
  uint32_t rate;
  if (!WholeHertz(sampleRate, &rate)) return Refuse(ASE_NoClock, "%g Hz is no rate an interface can run at.", sampleRate);
  // A unit that is not streaming answers from its device, which takes a round trip: lock_ goes meanwhile.
  Transition transition(*this);
  return UnitsCanRunAt(rate) == ASE_OK ? ASE_OK : RefuseRate(rate, "cannot run at");
}

ASIOError AggregateAsioDevice::UnitsCanRunAt(uint32_t rate) {
  ASIOError result = ASE_NoClock;
  refused_ = UnitRefusal{};
  for (uint32_t slot = 0; slot < kMaxDevices; ++slot) {
    if (!slots_[slot].open) continue;
    result = ASE_OK;
    if (!KernelRequests::CanRunAtSampleRate(slots_[slot].handle, rate)) {
      NoteRefusal(slot);
      return ASE_NoClock;
    }
  }
  return result;
}

ASIOError AggregateAsioDevice::getSampleRate(ASIOSampleRate* sampleRate) {
  HostLock guard(*this);
  if (sampleRate == nullptr) return Refuse(ASE_InvalidParameter, "getSampleRate was given no place for the rate.");
  if (!MasterOpen()) return Refuse(ASE_HWMalfunction, kNoUnit);
  const ASIOError result = ReadMasterRate(sampleRate);
  if (result != ASE_OK) return Refuse(result, "Interface %u's rate could not be read.", masterIndex_ + 1);
  return ASE_OK;
}

ASIOError AggregateAsioDevice::ReadMasterRate(ASIOSampleRate* sampleRate) {
  if (!MasterOpen()) return ASE_HWMalfunction;
  // The two reads describe one rate only when both carry the same rate-table sequence; a table that keeps
  // changing under the reads makes the rate unreadable rather than keeping the host waiting.
  for (int round = 0; round < kSampleRateReads; ++round) {
    SampleRateStateRecord state;
    SampleRateByIndexRecord byIndex{};
    if (!KernelRequests::GetSampleRateState(Master(), &state) ||
        !KernelRequests::GetSampleRateByIndex(Master(), state.selectedIndex, &byIndex))
      return ASE_NoClock;
    if (state.sequence == byIndex.sequence) {
      *sampleRate = static_cast<ASIOSampleRate>(byIndex.rate);
      return ASE_OK;
    }
  }
  return ASE_NoClock;
}

bool AggregateAsioDevice::SetRateOnEveryUnit(uint32_t rate) {
  uint32_t previous = 0;
  bool restorable = WholeHertz(cachedRate_, &previous);
  for (uint32_t slot = 0; slot < kMaxDevices; ++slot) {
    if (!slots_[slot].open || KernelRequests::SetSampleRate(slots_[slot].handle, rate)) continue;
    NoteRefusal(slot);
    // Units at different rates cannot stream as one device: put back the ones already switched, and the
    // refusing one, whose driver may have taken the rate that its device did not.
    for (uint32_t done = 0; done <= slot && restorable; ++done)
      if (slots_[done].open) KernelRequests::SetSampleRate(slots_[done].handle, previous);
    return false;
  }
  return true;
}

ASIOError AggregateAsioDevice::setSampleRate(ASIOSampleRate sampleRate) {
  bool applied = false;
  bool restarted = true;
  {
    HostLock guard(*this);
    uint32_t rate = 0;
    if (!WholeHertz(sampleRate, &rate)) return Refuse(ASE_NoClock, "%g Hz is no rate an interface can run at.", sampleRate);
    Transition transition(*this);
    if (UnitsCanRunAt(rate) != ASE_OK) return RefuseRate(rate, "cannot run at");
    if (!MasterOpen()) return Refuse(ASE_HWMalfunction, kNoUnit);
    for (uint32_t slot = 0; slot < kMaxDevices; ++slot)
      if (slots_[slot].open) KernelRequests::StopSession(slots_[slot].handle);
    applied = SetRateOnEveryUnit(rate);
    // The sessions must run again, not only be told to: buffers too small for the new rate leave them idle
    // with the start answered, and no buffer switch would ever come.
    uint32_t sessionRuns = 0;
    restarted = !running_ || (StartSessions() && KernelRequests::GetSessionRunning(Master(), &sessionRuns) &&
                              sessionRuns != 0);
    if (running_ && restarted) SessionsStarted();
    // A unit pulled out after it took the rate (while a later unit took it, or the sessions started again)
    // does not run at it, and its removal reaches this object only later: every unit is asked once more
    // whether it can run at the rate, which its driver answers from the device. Asked last, so that no
    // removal before the answers is reported as the rate taken; one after them reaches the host as a reset
    // request, as every removal does. Nothing is put back: a removal closes every unit.
    applied = applied && UnitsCanRunAt(rate) == ASE_OK;
    if (applied) {
      cachedRate_ = sampleRate;
      pendingTimeFlags_ |= kSampleRateChanged;
    } else {
      RefuseRate(rate, "did not take");
    }
  }
  // The host hears of it with nothing held, so that it may call in again from its callbacks.
  ASIOCallbacks* callbacks = callbacks_;
  if (applied && callbacks != nullptr && callbacks->sampleRateDidChange != nullptr)
    callbacks->sampleRateDidChange(sampleRate);
  // The rate is the host's; streaming at it needs new buffers from the host. The buffer-switch thread, which
  // finds the halves gone, asks no second time.
  if (!restarted) AskForReset();
  return applied ? ASE_OK : ASE_NoClock;
}

// ---- clock sources ----

ASIOError AggregateAsioDevice::getClockSources(ASIOClockSource* clocks, int32_t* numSources) {
  HostLock guard(*this);
  if (numSources == nullptr || (clocks == nullptr && *numSources > 0))
    return Refuse(ASE_InvalidParameter, "getClockSources was given no place for the sources.");
  uint32_t capacity = *numSources > 0 ? static_cast<uint32_t>(*numSources) : 0;
  ClockSourceList list{};
  if (!KernelRequests::GetClockSources(Master(), &list)) {
    if (capacity > 0) clocks[0] = kSeeControlPanel;
    *numSources = 1;
    return ASE_OK;
  }
  list.count = std::min(list.count, CLOCK_SOURCE_LIST_MAX);
  clockSources_ = list;
  *numSources = static_cast<int32_t>(list.count);
  for (uint32_t i = 0; i < std::min(list.count, capacity); ++i) {
    const ClockSourceEntry& entry = list.entries[i];
    ASIOClockSource& clock = clocks[i];
    clock.index = entry.index;
    clock.associatedChannel = entry.associatedChannel;
    clock.associatedGroup = entry.associatedGroup;
    clock.isCurrentSource = entry.isCurrentSource;
    std::memcpy(clock.name, entry.name, sizeof clock.name);
    clock.name[sizeof clock.name - 1] = 0;  // the host reads it as a C string
    if (entry.isCurrentSource) currentClockSource_ = i;
  }
  return ASE_OK;
}

ASIOError AggregateAsioDevice::setClockSource(int32_t reference) {
  HostLock guard(*this);
  if (reference < 0 || static_cast<uint32_t>(reference) >= clockSources_.count)
    return Refuse(ASE_NotPresent, "Clock source %d is not one of the %u listed.", reference, clockSources_.count);
  bool selected;
  {
    // The unit may set its device's clock.
    Transition transition(*this);
    selected = KernelRequests::SelectClockSource(Master(), reference);
  }
  if (selected) {
    pendingTimeFlags_ |= kClockSourceChanged;
    currentClockSource_ = static_cast<uint32_t>(reference);
    return ASE_OK;
  }
  // A unit refuses to select the source it already runs on; that is no failure for the host.
  ClockSourceList list{};
  if (KernelRequests::GetClockSources(Master(), &list)) {
    list.count = std::min(list.count, CLOCK_SOURCE_LIST_MAX);
    clockSources_ = list;
    if (static_cast<uint32_t>(reference) < list.count && list.entries[reference].isCurrentSource) {
      currentClockSource_ = static_cast<uint32_t>(reference);
      return ASE_OK;
    }
  }
  return Refuse(ASE_NotPresent, "Interface %u did not select clock source %d.", masterIndex_ + 1, reference);
}

// ---- channels ----

bool AggregateAsioDevice::IsCreated(const ASIOChannelInfo& info) const {
  const int32_t* created = info.isInput ? createdInputChannels_ : createdOutputChannels_;
  uint32_t count = info.isInput ? createdInputCount_ : createdOutputCount_;
  return std::find(created, created + count, info.channel) != created + count;
}

ASIOError AggregateAsioDevice::getChannelInfo(ASIOChannelInfo* info) {
  HostLock guard(*this);
  if (info == nullptr) return Refuse(ASE_InvalidParameter, "getChannelInfo was given no record.");
  int32_t total = info->isInput ? totalInputs_ : totalOutputs_;
  if (info->channel < 0 || info->channel >= total)
    return Refuse(ASE_InvalidParameter, "There is no %s channel %d; the interfaces have %d.",
                  info->isInput ? "input" : "output", info->channel, total);
  info->type = ASIOSTInt32LSB;
  info->channelGroup = 0;
  info->isActive = IsCreated(*info) ? ASIOTrue : ASIOFalse;
  const ChannelRoute& route = (info->isInput ? inputRoutes_ : outputRoutes_)[info->channel];
  int32_t group = 0;
  if (KernelRequests::GetChannelInfo(route.handle, info->isInput != ASIOFalse, route.channelInUnit, info->name, &group))
    info->channelGroup = group;
  return ASE_OK;
}

