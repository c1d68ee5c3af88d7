#include "AggregateAsioDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "DriverKey.h"
#include "KernelRequests.h"
#include "ProductGuid.h"

namespace {

constexpr char kNoHardware[] = "No hardware found or already in use!";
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
  for (uint32_t i = 0; i < kMaxChannels; ++i) {
    createdInputChannels_[i] = static_cast<int32_t>(i);
    createdOutputChannels_[i] = static_cast<int32_t>(i);
  }
}

AggregateAsioDevice::~AggregateAsioDevice() {
  for (uint32_t slot = 0; slot < kMaxDevices; ++slot) CloseSlot(slot);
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

// ---- units ----

bool AggregateAsioDevice::FillSlot(const WCHAR* controlFilterPath) {
  if (deviceCount_ == kMaxDevices || wcsnlen(controlFilterPath, MAX_PATH) == MAX_PATH) return false;
  DeviceBlock& block = slots_[deviceCount_++];
  wcscpy_s(block.lastPath, MAX_PATH, controlFilterPath);
  return true;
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
  // No sharing: a unit another ASIO session has open is refused here.
  block.handle = CreateFileW(block.lastPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (block.handle == INVALID_HANDLE_VALUE ||
      !KernelRequests::GetDeviceInfo(block.handle, &block.info) ||
      (block.info.inputChannels == 0 && block.info.outputChannels == 0)) {
    CloseSlot(slot);
    return false;
  }
  return true;
}

bool AggregateAsioDevice::SetUpDevices() {
  setUpResult_ = 0;
  bool anyOpen = false;
  for (uint32_t slot = 0; slot < deviceCount_; ++slot) {
    if (!OpenSlot(slot)) continue;
    anyOpen = true;
    masterIndex_ = slots_[0].open ? 0 : slot;
  }
  if (!anyOpen) return false;

  getSampleRate(&cachedRate_);
  uint32_t rate = 0;
  bool rateUsable = WholeHertz(cachedRate_, &rate);
  for (uint32_t slot = 0; slot < deviceCount_; ++slot) {
    if (!slots_[slot].open) continue;
    if (!rateUsable || !KernelRequests::SetSampleRate(slots_[slot].handle, rate)) {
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
  setUpResult_ = 1;
  return true;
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
  CopyText(errorText_, sizeof errorText_, kNoHardware);
  if (setUpResult_ == 0) return ASIOFalse;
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
  DriverVersionRecord version{};
  return KernelRequests::GetDriverVersion(Master(), &version) ? static_cast<int32_t>(version.revision) : 0;
}

void AggregateAsioDevice::getErrorMessage(char* text) { std::memcpy(text, errorText_, std::strlen(errorText_) + 1); }

ASIOError AggregateAsioDevice::getChannels(int32_t* numInputChannels, int32_t* numOutputChannels) {
  if (numInputChannels == nullptr || numOutputChannels == nullptr) return ASE_InvalidParameter;
  *numInputChannels = totalInputs_;
  *numOutputChannels = totalOutputs_;
  return ASE_OK;
}

// ---- latencies and buffer sizes ----

ASIOError AggregateAsioDevice::getLatencies(int32_t* inputLatency, int32_t* outputLatency) {
  if (inputLatency == nullptr || outputLatency == nullptr) return ASE_InvalidParameter;
  if (!MasterOpen()) return ASE_HWMalfunction;
  LatenciesRecord latencies{};
  if (!KernelRequests::GetLatencies(Master(), &latencies)) return ASE_HWMalfunction;
  *inputLatency = latencies.input;
  *outputLatency = latencies.output;
  return ASE_OK;
}

ASIOError AggregateAsioDevice::getBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferredSize,
                                             int32_t* granularity) {
  if (minSize == nullptr || maxSize == nullptr || preferredSize == nullptr || granularity == nullptr)
    return ASE_InvalidParameter;
  if (!MasterOpen()) return ASE_HWMalfunction;
  BufferSizeInfoRecord info{};
  if (!KernelRequests::GetBufferSizeInfo(Master(), &info)) return ASE_HWMalfunction;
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
  uint32_t rate;
  if (!WholeHertz(sampleRate, &rate)) return ASE_NoClock;
  ASIOError result = ASE_NoClock;
  for (uint32_t slot = 0; slot < kMaxDevices; ++slot) {
    if (!slots_[slot].open) continue;
    result = ASE_OK;
    if (!KernelRequests::CanRunAtSampleRate(slots_[slot].handle, rate)) return ASE_NoClock;
  }
  return result;
}

ASIOError AggregateAsioDevice::getSampleRate(ASIOSampleRate* sampleRate) {
  if (sampleRate == nullptr) return ASE_InvalidParameter;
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
    // Units at different rates cannot stream as one device: put back the ones already switched.
    for (uint32_t done = 0; done < slot && restorable; ++done)
      if (slots_[done].open) KernelRequests::SetSampleRate(slots_[done].handle, previous);
    return false;
  }
  return true;
}

ASIOError AggregateAsioDevice::setSampleRate(ASIOSampleRate sampleRate) {
  if (canSampleRate(sampleRate) != ASE_OK) return ASE_NoClock;
  if (!MasterOpen()) return ASE_HWMalfunction;
  uint32_t rate = 0;
  WholeHertz(sampleRate, &rate);
  KernelRequests::StopSession(Master());
  bool applied = SetRateOnEveryUnit(rate);
  if (running_) KernelRequests::StartSession(Master());
  if (!applied) return ASE_NoClock;
  time_.timeInfo.flags |= kSampleRateChanged;
  cachedRate_ = sampleRate;
  time_.timeInfo.sampleRate = sampleRate;
  if (callbacks_ != nullptr && callbacks_->sampleRateDidChange != nullptr) callbacks_->sampleRateDidChange(sampleRate);
  return ASE_OK;
}

// ---- clock sources ----

ASIOError AggregateAsioDevice::getClockSources(ASIOClockSource* clocks, int32_t* numSources) {
  if (numSources == nullptr || (clocks == nullptr && *numSources > 0)) return ASE_InvalidParameter;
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
  if (reference < 0 || static_cast<uint32_t>(reference) >= clockSources_.count) return ASE_NotPresent;
  if (KernelRequests::SelectClockSource(Master(), reference)) {
    time_.timeInfo.flags |= kClockSourceChanged;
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
  return ASE_NotPresent;
}

// ---- channels ----

bool AggregateAsioDevice::IsCreated(const ASIOChannelInfo& info) const {
  const int32_t* created = info.isInput ? createdInputChannels_ : createdOutputChannels_;
  uint32_t count = info.isInput ? createdInputCount_ : createdOutputCount_;
  return std::find(created, created + count, info.channel) != created + count;
}

ASIOError AggregateAsioDevice::getChannelInfo(ASIOChannelInfo* info) {
  if (info == nullptr) return ASE_InvalidParameter;
  int32_t total = info->isInput ? totalInputs_ : totalOutputs_;
  if (info->channel < 0 || info->channel >= total) return ASE_InvalidParameter;
  info->type = ASIOSTInt32LSB;
  info->channelGroup = 0;
  info->isActive = IsCreated(*info) ? ASIOTrue : ASIOFalse;
  const ChannelRoute& route = (info->isInput ? inputRoutes_ : outputRoutes_)[info->channel];
  int32_t group = 0;
  if (KernelRequests::GetChannelInfo(route.handle, info->isInput != ASIOFalse, route.channelInUnit, info->name, &group))
    info->channelGroup = group;
  return ASE_OK;
}

// ---- streaming, the control panel and vendor selectors: not served by this object yet ----

ASIOError AggregateAsioDevice::start() { return ASE_NotPresent; }

ASIOError AggregateAsioDevice::stop() { return ASE_NotPresent; }

ASIOError AggregateAsioDevice::getSamplePosition(ASIOSamples*, ASIOTimeStamp*) { return ASE_NotPresent; }

ASIOError AggregateAsioDevice::createBuffers(ASIOBufferInfo*, int32_t, int32_t, ASIOCallbacks*) {
  return ASE_NotPresent;
}

ASIOError AggregateAsioDevice::disposeBuffers() { return ASE_NotPresent; }

ASIOError AggregateAsioDevice::controlPanel() { return ASE_NotPresent; }

ASIOError AggregateAsioDevice::future(int32_t, void*) { return ASE_NotPresent; }

ASIOError AggregateAsioDevice::outputReady() { return ASE_NotPresent; }
