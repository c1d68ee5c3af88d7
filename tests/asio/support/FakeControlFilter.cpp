/*
 * Simulates a kernel-streaming control filter device for tests. FakeUnits registers an object type
 * and a device opener with the sim layer. Open matches a requested path against PathOf(index) and
 * returns a handle whose FilterBody points at that FakeUnit. Control then turns each
 * IOCTL_KS_PROPERTY call into a WireRequest, passes it to the arriving hook, logs it under the
 * unit's lock, checks its sizes, and lets FakeUnit::Answer fill or consume the buffer from the
 * unit's settable state. Tests read the log back through Requests.
 */
#include "FakeControlFilter.h"

#include <ks.h>
#include <sim/Fatal.h>
#include <sim/HandleTable.h>

#include <cstring>

namespace asiotest {
namespace {

const sim::ObjectType kFakeFilterType{"FakeControlFilter", false};

// Per-handle object body; it holds a raw pointer to a unit owned by FakeUnits.
struct FilterBody {
  FakeUnit* unit;
};

constexpr char16_t kPathPrefix[] = u"\\\\?\\fake#unit";

// Minimum data sizes of the items the driver object uses (the control filter refuses shorter records).
uint32_t MinimumData(PropertySet set, uint32_t id) {
  if (set == PropertySet::A) {
    switch (id) {
      case KSPROPERTY_DRIVERCONTROL_DEVICE_INFO: return sizeof(DeviceInfoRecord);
      case KSPROPERTY_DRIVERCONTROL_VERSION: return sizeof(DriverVersionRecord);
      case KSPROPERTY_DRIVERCONTROL_NOTIFY_EVENT: return 8;
      case KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE_STATE: return sizeof(SampleRateStateRecord);
      case KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE_BY_INDEX: return sizeof(SampleRateByIndexRecord);
      // Any property not listed only needs room for one 32-bit value.
      default: return 4;
    }
  }
  switch (id) {
    case KSPROPERTY_ASIOSESSION_CLOCK_SOURCES: return sizeof(ClockSourceList);
    case KSPROPERTY_ASIOSESSION_MAP_INPUT_BUFFERS:
    case KSPROPERTY_ASIOSESSION_MAP_OUTPUT_BUFFERS: return sizeof(BufferSetRecord32);
    case KSPROPERTY_ASIOSESSION_BUFFER_EVENTS:
    case KSPROPERTY_ASIOSESSION_SAMPLE_POSITION:
    case KSPROPERTY_ASIOSESSION_BUFFER_SIZE_INFO: return 16;
    case KSPROPERTY_ASIOSESSION_INPUT_CHANNEL_INFO:
    case KSPROPERTY_ASIOSESSION_OUTPUT_CHANNEL_INFO: return sizeof(ChannelInfoRecord);
    case KSPROPERTY_ASIOSESSION_LATENCIES: return sizeof(LatenciesRecord);
    default: return 4;
  }
}

// Properties whose request carries an element index after the header, so they need an
// IndexedPropertyRequest-sized input.
bool Indexed(PropertySet set, uint32_t id) {
  return set == PropertySet::A ? id == KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE_BY_INDEX
                               : id == KSPROPERTY_ASIOSESSION_INPUT_CHANNEL_INFO ||
                                     id == KSPROPERTY_ASIOSESSION_OUTPUT_CHANNEL_INFO;
}

// Copies the whole record into the caller's buffer. Control has already checked the size against
// MinimumData. Returning true lets callers write `get && Give(...)`.
template <typename Record>
bool Give(const Record& record, uint8_t* data) {
  std::memcpy(data, &record, sizeof record);
  return true;
}

// memcpy reads the value even when the buffer is not 4-byte aligned.
uint32_t U32(const uint8_t* data) {
  uint32_t value;
  std::memcpy(&value, data, sizeof value);
  return value;
}

// A request is logged before any size check, so requests that are refused still show up in
// Requests.
DWORD Control(void* body, DWORD code, void* input, DWORD inputSize, void* output, DWORD outputSize, DWORD* returned) {
  FakeUnit& unit = *static_cast<FilterBody*>(body)->unit;
  *returned = 0;
  if (code != IOCTL_KS_PROPERTY || inputSize < sizeof(ControlPropertyHeader)) return ERROR_INVALID_PARAMETER;
  ControlPropertyHeader header;
  std::memcpy(&header, input, sizeof header);
  WireRequest request;
  request.request.assign(static_cast<uint8_t*>(input), static_cast<uint8_t*>(input) + inputSize);
  request.data.assign(static_cast<uint8_t*>(output), static_cast<uint8_t*>(output) + outputSize);
  if (header.set == KSPROPSETID_DriverControl)
    request.set = PropertySet::A;
  else if (header.set == KSPROPSETID_AsioSession)
    request.set = PropertySet::B;
  else
    return ERROR_NOT_FOUND;
  request.id = header.id;
  request.flags = header.flags;
  // The index is the 32-bit value at offset 24. When the input is too short to hold it, the index
  // is 0.
  request.index = inputSize >= sizeof(IndexedPropertyRequest) ? U32(static_cast<uint8_t*>(input) + 24) : 0;
  // The hook runs before the lock is taken, so it can call Requests without deadlocking.
  if (unit.arriving) unit.arriving(request);
  std::lock_guard<std::mutex> guard(unit.lock);
  unit.log.push_back(request);
  if (Indexed(request.set, request.id) && inputSize < sizeof(IndexedPropertyRequest)) return ERROR_INVALID_PARAMETER;
  if (outputSize < MinimumData(request.set, request.id)) return ERROR_INSUFFICIENT_BUFFER;
  if (!unit.Answer(request, static_cast<uint8_t*>(output), outputSize)) return ERROR_GEN_FAILURE;
  *returned = outputSize;
  return ERROR_SUCCESS;
}

// Only the device-control slot is filled.
const sim::UserIoOperations kOperations{nullptr, nullptr, &Control};

// Lets only one FakeUnits exist at a time, because the opener and the type registration are
// process-wide.
FakeUnits* g_units = nullptr;

}  // namespace

// Defaults are two inputs, two outputs and a single clock source named "Internal".
FakeUnit::FakeUnit() {
  info = {};
  info.inputChannels = 2;
  info.outputChannels = 2;
  info.one = 1;
  std::strcpy(info.productName, "Tarvix");
  version = {5, 10, 0, 6029, 0, 1, 2, 3, 0};
  clocks = {};
  clocks.count = 1;
  clocks.entries[0] = {0, 0, 0, 1, "Internal"};
}

// Takes the lock because Control may append to the log from another thread.
std::vector<WireRequest> FakeUnit::Requests(PropertySet set, uint32_t id) const {
  std::lock_guard<std::mutex> guard(lock);
  std::vector<WireRequest> found;
  for (const WireRequest& request : log)
    if (request.set == set && request.id == id) found.push_back(request);
  return found;
}

// A (set, id) pair in failing makes every request for it fail. A flags value of 1 means get, and
// any other value is treated as a set.
bool FakeUnit::Answer(const WireRequest& request, uint8_t* data, uint32_t size) {
  if (failing.count({request.set, request.id}) != 0) return false;
  bool get = request.flags == 1;
  // Returns the rate's position in rates unless it is refused. With rates {44100, 48000} and 48000
  // refused, setting 48000 gives -1 and the request fails, while 44100 gives 0.
  auto offered = [&](uint32_t rate) {
    for (uint32_t i = 0; i < rates.size(); ++i)
      if (rates[i] == rate && refusedRates.count(rate) == 0) return int(i);
    return -1;
  };
  if (request.set == PropertySet::A) {
    switch (request.id) {
      case KSPROPERTY_DRIVERCONTROL_DEVICE_INFO: return get && Give(info, data);
      case KSPROPERTY_DRIVERCONTROL_VERSION: return get && Give(version, data);
      case KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE: {
        if (get) return Give(CurrentRate(), data);
        int index = offered(U32(data));
        if (index < 0) return false;
        if (!keepsItsRate) rateIndex = uint32_t(index);
        return true;
      }
      case KSPROPERTY_DRIVERCONTROL_BUFFER_SIZE:
        if (get) return Give(bufferSize, data);
        bufferSize = U32(data);
        return true;
      case KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE_STATE: {
        // The state is captured before the bump. With sequence 5 and tableChangesDuringRead 1,
        // this read reports 5 and later by-index reads report 6, which mimics the table changing
        // mid-enumeration.
        SampleRateStateRecord state{sequence, uint32_t(rates.size()), rateIndex, SAMPLE_RATE_NOT_ACTIVE};
        if (tableChangesDuringRead > 0) {
          --tableChangesDuringRead;
          ++sequence;
        }
        return Give(state, data);
      }
      case KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE_BY_INDEX:
        if (request.index >= rates.size()) return false;
        return Give(SampleRateByIndexRecord{sequence, request.index, rates[request.index]}, data);
      default:
        return true;
    }
  }
  switch (request.id) {
    case KSPROPERTY_ASIOSESSION_CLOCK_SOURCES: {
      if (get) return Give(clocks, data);
      int32_t wanted;
      // For a set request, the wanted source index is the second 32-bit value of the data.
      std::memcpy(&wanted, data + 4, sizeof wanted);
      uint32_t listed = std::min(clocks.count, CLOCK_SOURCE_LIST_MAX);
      // As the product's model: only a change to another listed source is taken.
      if (wanted < 0 || uint32_t(wanted) >= listed || clocks.entries[wanted].isCurrentSource) return false;
      // Leaves exactly one listed entry marked as current.
      for (uint32_t i = 0; i < listed; ++i) clocks.entries[i].isCurrentSource = int32_t(i) == wanted;
      return true;
    }
    // Returns sessionRunning whatever the flags. START and STOP change only sessionStarted.
    case KSPROPERTY_ASIOSESSION_RUNNING: return Give(sessionRunning, data);
    case KSPROPERTY_ASIOSESSION_START: sessionStarted = true; return true;
    case KSPROPERTY_ASIOSESSION_STOP: sessionStarted = false; return true;
    case KSPROPERTY_ASIOSESSION_INPUT_CHANNEL_INFO:
    case KSPROPERTY_ASIOSESSION_OUTPUT_CHANNEL_INFO: {
      const auto& names = request.id == KSPROPERTY_ASIOSESSION_INPUT_CHANNEL_INFO ? inputNames : outputNames;
      if (request.index >= names.size()) return false;
      ChannelInfoRecord record{};
      // Longer names than the driver writes, so the caller's own bound shows.
      std::memcpy(record.name, names[request.index].data(), std::min<size_t>(names[request.index].size(), 63) * 2);
      record.group = channelGroup;
      return Give(record, data);
    }
    // Only checks that the rate is offered. Unlike the control-set rate, it never changes
    // rateIndex.
    case KSPROPERTY_ASIOSESSION_SAMPLE_RATE: return offered(U32(data)) >= 0;
    case KSPROPERTY_ASIOSESSION_LATENCIES: return get && Give(latencies, data);
    case KSPROPERTY_ASIOSESSION_SAMPLE_POSITION: return get && Give(samplePosition, data);
    case KSPROPERTY_ASIOSESSION_BUFFER_SIZE_INFO: return get && Give(bufferSizeInfo, data);
    default:
      return true;
  }
}

// A second live instance is fatal. Creating one installs both the object type and the opener.
FakeUnits::FakeUnits() {
  if (g_units != nullptr) sim::Fatal("FakeUnits: one set of fake units at a time");
  g_units = this;
  sim::RegisterUserIo(kFakeFilterType, kOperations);
  sim::SetDeviceOpener(&FakeUnits::Open, this);
}

// Clears the opener and the global so a new set can be built.
FakeUnits::~FakeUnits() {
  sim::SetDeviceOpener(nullptr, nullptr);
  g_units = nullptr;
}

FakeUnit& FakeUnits::Add() {
  // Each unit lives in its own allocation, so the FakeUnit pointers held by open handles stay
  // valid as the vector grows.
  units_.push_back(std::make_unique<FakeUnit>());
  return *units_.back();
}

std::u16string FakeUnits::PathOf(size_t index) {
  // The index is written as a single character. For example, index 3 gives
  // ...#unit3#{...}\control, so only indices 0 to 9 give a digit.
  return kPathPrefix + std::u16string(1, char16_t(u'0' + index)) + u"#{6a3f2c81-d4e7-4b19-9c52-8e07f1a6b3d4}\\control";
}

// Returns ERROR_FILE_NOT_FOUND when no unit's path matches.
DWORD FakeUnits::Open(void* context, const sim::DeviceOpenRequest& request, HANDLE* handle) {
  auto* units = static_cast<FakeUnits*>(context);
  for (size_t i = 0; i < units->units_.size(); ++i) {
    if (request.path != PathOf(i)) continue;
    FakeUnit* unit = units->units_[i].get();
    // The control filter is opened without sharing: a second opener is refused.
    if (unit->open) return ERROR_SHARING_VIOLATION;
    unit->open = true;
    // The cleanup callback clears open when the object goes away, so the unit can be opened again.
    auto* body = static_cast<FilterBody*>(sim::CreateObject(&kFakeFilterType, sizeof(FilterBody), [](void* b) {
      static_cast<FilterBody*>(b)->unit->open = false;
    }));
    body->unit = unit;
    *handle = sim::InsertHandle(body);
    sim::DereferenceObject(body);
    return ERROR_SUCCESS;
  }
  return ERROR_FILE_NOT_FOUND;
}

}  // namespace asiotest
