// The driver object's `future` selectors (the published capability queries, input monitoring through the
// device-interface library, the maker's vendor selectors) and `controlPanel`.
#include <shellapi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "AggregateAsioDevice.h"
#include "DriverKey.h"
#include "HVRN_Halvern.h"
#include "KernelRequests.h"
#include "ProductGuid.h"

namespace {

// Vendor selectors: four characters, the first one the most significant byte.
constexpr int32_t FourCharacters(const char (&code)[5]) {
  // Each character goes through uint8_t first, so a byte above 0x7F cannot sign-extend into the
  // higher bytes. For example, "Dg01" packs as 0x44673031.
  return static_cast<int32_t>(uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
                              uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3])));
}
constexpr int32_t kDg01 = FourCharacters("Dg01");
constexpr int32_t kDg02 = FourCharacters("Dg02");
constexpr int32_t kDg03 = FourCharacters("Dg03");
constexpr int32_t kGd01 = FourCharacters("Gd01");
constexpr int32_t kGd02 = FourCharacters("Gd02");
constexpr int32_t kPT01 = FourCharacters("PT01");
constexpr int32_t kPT09 = FourCharacters("PT09");

// Records of the vendor selectors.
struct RateReport {
  // Dg02 fills this record. unitRate falls back to cachedRate when the master is closed or cannot
  // report its rate, and clockFlag is 1 whenever the lock cannot be confirmed.
  int32_t cachedRate;
  int32_t unitRate;
  int32_t clockSource;
  int32_t clockFlag;  // 0: locked (clock status 0 or 2)
};
struct MonitorGainsRequest {
  uint32_t inputIndex;
  // The gains are linear, with 8192 as 1.0. For example, 8192 becomes 0 dB and 16384 becomes about
  // +6.02 dB through GainDb. The right gain sits before the left in the record.
  uint16_t rightGain;  // unity 8192
  uint16_t leftGain;
};
struct DeviceInfoResult {
  uint32_t value1;
  uint32_t value2;
  const char* name;
  const uint32_t* inputKinds;
  const uint32_t* outputKinds;
  uint32_t value3;
};
// capacity is compared with sizeof(DeviceInfoResult). value is written back before result is
// checked.
struct DeviceInfoRequest {
  int32_t unused;
  DeviceInfoResult* result;
  uint32_t capacity;
  uint32_t value;
};
// capacity counts bytes including the terminating zero. On ASE_NoMemory it is overwritten with the
// size needed.
struct ChannelNameRequest {
  int32_t channel;
  int32_t isInput;
  char* name;
  uint32_t capacity;
};

constexpr char kNotSupported[] = "future selector %d is not supported.";

// The floor of every gain: silence in dB, also for gains of 0 or below, which have no logarithm.
constexpr double kSilenceDb = -200.0;

// For example, 0.5 gives 20·log10(0.5) ≈ -6.02 dB, while 1e-11 gives -220 and is raised to the
// -200 floor. Zero, negative, NaN and infinite gains all give -200.
double GainDb(double linear) { return linear > 0 && std::isfinite(linear) ? std::max(kSilenceDb, 20.0 * std::log10(linear)) : kSilenceDb; }

}  // namespace

// Only the two codes whose cause is the caller's record get their error text here. Every other
// result, including success, passes through unchanged.
ASIOError AggregateAsioDevice::future(int32_t selector, void* optional) {
  const ASIOError result = AnswerFuture(selector, optional);
  // ASE_NotPresent has two reasons, a selector this driver does not know and a unit that did not answer:
  // each is told where it is known.
  switch (result) {
    case ASE_InvalidParameter:
      return Refuse(result, "future selector %d was given no record, or one it cannot take.", selector);
    case ASE_NoMemory:
      return Refuse(result, "future selector %d needs a larger buffer.", selector);
    default:
      return result;
  }
}

// Selectors 1, 2 and the capability queries succeed with no further action.
ASIOError AggregateAsioDevice::AnswerFuture(int32_t selector, void* optional) {
  switch (selector) {
    case 1:  // kAsioEnableTimeCodeRead
    case 2:  // kAsioDisableTimeCodeRead
    case kAsioCanInputMonitor:
    case kAsioCanTimeInfo:
    case kAsioCanTimeCode:
      return ASE_SUCCESS;
    case kAsioSetInputMonitor:
      if (optional == nullptr) return ASE_InvalidParameter;
      SetInputMonitor(*static_cast<const ASIOInputMonitor*>(optional));
      return ASE_SUCCESS;
    // Dg01 hands out the number of status reads and restarts the count at zero in one atomic
    // exchange, so no read between the two steps is lost.
    case kDg01:
      if (optional == nullptr) return ASE_InvalidParameter;
      *static_cast<uint32_t*>(optional) = statusReadCount_.exchange(0);
      return ASE_SUCCESS;
    case kDg02: {
      if (optional == nullptr) return ASE_InvalidParameter;
      RateReport& report = *static_cast<RateReport*>(optional);
      HostLock guard(*this);
      report.cachedRate = static_cast<int32_t>(cachedRate_);
      uint32_t rate = 0;
      // When the master is closed or cannot report its rate, unitRate repeats the cached rate.
      report.unitRate = MasterOpen() && KernelRequests::GetSampleRate(Master(), &rate) ? static_cast<int32_t>(rate)
                                                                                        : report.cachedRate;
      report.clockSource = static_cast<int32_t>(currentClockSource_);
      // If the master is closed, locked stays false, so clockFlag reports unlocked.
      uint32_t status = 1;
      bool locked = false;
      if (MasterOpen()) {
        // An external clock's status is asked of the device.
        Transition transition(*this);
        // Only status values 0 and 2 count as locked; a failed request also counts as unlocked.
        locked = KernelRequests::GetClockStatus(Master(), &status) && (status == 0 || status == 2);
      }
      report.clockFlag = locked ? 0 : 1;
      return ASE_SUCCESS;
    }
    // Dg03 only sets the flag. From then on getSamplePosition and Dispatch take positions from the
    // master's driver instead of the driver's own count.
    case kDg03:
      kernelPositionMode_ = true;
      return ASE_SUCCESS;
    default:
      break;
  }
  // Any selector whose top two characters are "Gd" or "PT" switches on vendor-host mode before it
  // is looked up, even one VendorSelector then refuses. That mode lets StatusPoll send the vendor
  // messages.
  const uint32_t prefix = static_cast<uint32_t>(selector) >> 16;
  if (prefix == ((uint32_t('G') << 8) | 'd') || prefix == ((uint32_t('P') << 8) | 'T')) {
    vendorHostMode_ = true;
    return VendorSelector(selector, optional);
  }
  return Refuse(ASE_NotPresent, kNotSupported, selector);
}

ASIOError AggregateAsioDevice::VendorSelector(int32_t selector, void* record) {
  if (selector == kGd01) {
    if (record == nullptr) return ASE_InvalidParameter;
    const MonitorGainsRequest& gains = *static_cast<const MonitorGainsRequest*>(record);
    SetMonitorGains(GainDb(gains.leftGain / 8192.0), GainDb(gains.rightGain / 8192.0),
                    static_cast<int32_t>(gains.inputIndex));
    return ASE_SUCCESS;
  }
  if (selector == kGd02) {
    if (record == nullptr) return ASE_InvalidParameter;
    // The mode change is deferred to the worker (immediately is false), unlike
    // kAsioSetInputMonitor.
    SetMonitorMode(*static_cast<const uint32_t*>(record) != 0, false);
    return ASE_SUCCESS;
  }
  if (selector == kPT01) {
    if (record == nullptr) return ASE_InvalidParameter;
    DeviceInfoRequest& request = *static_cast<DeviceInfoRequest*>(record);
    // The texts stay the host's to read until the next "PT01".
    static DeviceInfoRecord info;
    bool read;
    {
      HostLock guard(*this);
      read = MasterOpen() && KernelRequests::GetDeviceInfo(Master(), &info);
    }
    if (!read) {
      // The unit number in the message is 1-based, so master slot 0 is reported as Interface 1.
      return MasterOpen() ? Refuse(ASE_NotPresent, "Interface %u's information could not be read.", masterIndex_ + 1)
                          : Refuse(ASE_NotPresent, kNoUnit);
    }
    // The value field is filled even when the caller gave no result pointer or too small a
    // capacity.
    request.value = info.one;
    if (request.result == nullptr) return ASE_InvalidParameter;
    if (request.capacity < sizeof(DeviceInfoResult)) return ASE_NoMemory;
    *request.result = DeviceInfoResult{info.one, info.modelInfoHead, info.productName, info.inputKinds,
                                       info.outputKinds, info.modelInfoTail};
    return ASE_SUCCESS;
  }
  // PT02 is accepted without any effect.
  if (selector == FourCharacters("PT02")) return ASE_SUCCESS;
  // PT05 stores the status-message switch and PT06 reads it back into the same record. PT09 sets
  // the monitor enable. StatusPoll sends the last four status messages only while the stored value
  // is nonzero.
  if (selector == FourCharacters("PT05") || selector == FourCharacters("PT06") || selector == kPT09) {
    if (record == nullptr) return ASE_InvalidParameter;
    uint32_t& value = *static_cast<uint32_t*>(record);
    if (selector == kPT09)
      SetMonitorEnable(value != 0);
    else if (selector == FourCharacters("PT05"))
      statusMessageEnable_ = value;
    else
      value = statusMessageEnable_;
    return ASE_SUCCESS;
  }
  // PT08 supports a size query. For example, the name "In 1" needs 5 bytes: with a capacity of 4,
  // capacity becomes 5 and ASE_NoMemory is returned. A null name with capacity 0 is such a query,
  // but a non-null name with capacity 0 is refused.
  if (selector == FourCharacters("PT08")) {
    if (record == nullptr) return ASE_InvalidParameter;
    ChannelNameRequest& request = *static_cast<ChannelNameRequest*>(record);
    ASIOChannelInfo info{};
    info.channel = request.channel;
    info.isInput = request.isInput;
    if (getChannelInfo(&info) != ASE_OK) return ASE_InvalidParameter;
    uint32_t needed = static_cast<uint32_t>(std::strlen(info.name)) + 1;
    if (request.capacity < needed) {
      if (request.name != nullptr && request.capacity == 0) return ASE_InvalidParameter;
      request.capacity = needed;
      return ASE_NoMemory;
    }
    if (request.name == nullptr) return ASE_InvalidParameter;
    std::memcpy(request.name, info.name, needed);
    return ASE_SUCCESS;
  }
  // These selectors are known but always refused as a bad record.
  if (selector == FourCharacters("PT03") || selector == FourCharacters("PT04") || selector == FourCharacters("PT07"))
    return ASE_InvalidParameter;
  return Refuse(ASE_NotPresent, kNotSupported, selector);
}

// ---- input monitoring ----

void AggregateAsioDevice::SetInputMonitor(const ASIOInputMonitor& monitor) {
  // Host-driven monitoring turns the monitor on and applies the mode at once, not through the
  // worker.
  SetMonitorEnable(true);
  SetMonitorMode(true, true);
  double left = kSilenceDb;
  double right = kSilenceDb;
  // When the state is off, both gains stay at the silence floor.
  if (monitor.state == ASIOTrue) {
    // acos(0) is π/2, so pan 0 maps to angle 0 and 0x7FFFFFFF maps to π/2. For example, pan 0
    // gives left cos 0 = 1 and right -200 dB, while the midpoint gives 0.707 each, about -3.01 dB.
    // A gain of 0x20000000 is unity, and a negative pan is clamped to 0.
    const double kQuarterTurn = std::acos(0.0);
    double angle = std::clamp(monitor.pan, 0, 0x7FFFFFFF) / 2147483647.0 * kQuarterTurn;
    double gain = monitor.gain / 536870912.0;
    left = GainDb(std::cos(angle) * gain);
    right = GainDb(std::sin(angle) * gain);
  }
  // monitor.input is a position in the order the host created its input buffers; SetMonitorGains
  // maps it to a channel.
  if (monitor.input >= 0) {
    SetMonitorGains(left, right, monitor.input);
    return;
  }
  // -1: every input the host has buffers for.
  for (uint32_t i = 0; i < createdInputCount_; ++i) SetMonitorGains(left, right, static_cast<int32_t>(i));
}

// Callers hold proxyLock_ around this loop over the first deviceCount_ slots.
void AggregateAsioDevice::WriteToEveryUnit(int32_t id, bool on) {
  VL::Variant value;
  value.SetTyped(VL::Variant::kBool, &on, sizeof on);
  for (uint32_t slot = 0; slot < deviceCount_; ++slot) slots_[slot].proxy->SetParamValue(id, value);
}

void AggregateAsioDevice::SetMonitorEnable(bool on) {
  EnterCriticalSection(&proxyLock_);
  // The value is written to the units only when it changes, so repeated enables cost nothing.
  if (on != monitorEnable_) {
    WriteToEveryUnit(PARAM_MONITOR_ENABLE, on);
    monitorEnable_ = on;
  }
  LeaveCriticalSection(&proxyLock_);
}

void AggregateAsioDevice::SetMonitorMode(bool on, bool immediately) {
  // Compared with what was asked last, not with what was written: on then off before the worker ran must
  // end off.
  if (requestedMonitorMode_.exchange(on) == on) return;
  // When Post returns nonzero, the change is applied on the calling thread instead.
  if (immediately || deferred_.Post(ApplyMonitorModeCall, this, nullptr) != 0) ApplyMonitorMode();
}

void AggregateAsioDevice::ApplyMonitorModeCall(void* self, void*, void*, void*) {
  static_cast<AggregateAsioDevice*>(self)->ApplyMonitorMode();
}

// The worker applies the latest request, not the one that was posted. Several posts made before it
// runs therefore produce at most one write.
void AggregateAsioDevice::ApplyMonitorMode() {
  EnterCriticalSection(&proxyLock_);
  bool on = requestedMonitorMode_;
  if (on != writtenMonitorMode_) {
    WriteToEveryUnit(PARAM_MONITOR_MODE, on);
    writtenMonitorMode_ = on;
  }
  LeaveCriticalSection(&proxyLock_);
}

void AggregateAsioDevice::SetMonitorGains(double leftDb, double rightDb, int32_t inputIndex) {
  // Out-of-range indices and channels are ignored silently, with no error.
  if (inputIndex < 0 || static_cast<uint32_t>(inputIndex) >= kMaxChannels) return;
  int32_t channel = createdInputChannels_[inputIndex];
  if (channel < 0 || channel >= totalInputs_) return;
  const ChannelRoute& route = inputRoutes_[channel];
  // The record names the channel within its own unit, and it goes only to that unit's proxy.
  MonitorGainsRecord record{leftDb, rightDb, static_cast<int32_t>(route.channelInUnit), {}};
  VL::Variant value;
  value.SetTyped(VL::Variant::kExternal, &record, sizeof record);
  EnterCriticalSection(&proxyLock_);
  slots_[route.slot].proxy->SetParamValue(PARAM_INPUT_MONITOR_GAINS, value);
  LeaveCriticalSection(&proxyLock_);
}

// ---- the control panel ----

ASIOError AggregateAsioDevice::controlPanel() {
  // The panel's main window is known by its class: bring a running panel forward rather than start another.
  char className[MAX_PATH];
  // snprintf truncates at MAX_PATH, so an overlong class name cannot overflow the buffer.
  std::snprintf(className, sizeof className, "%s_ControlPanel", kProductGuidText);
  HWND panel = FindWindowA(className, nullptr);
  if (panel != nullptr) {
    ShowWindow(panel, SW_SHOW);
    SetForegroundWindow(panel);
    return ASE_OK;
  }
  // ASE_OK is returned whether or not a panel path exists or the program started.
  if (const char* program = DriverKey::ControlPanelPath())
    ShellExecuteA(nullptr, "open", program, nullptr, nullptr, SW_SHOWNORMAL);
  return ASE_OK;
}
