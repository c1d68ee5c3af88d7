/*
 * Sends the driver's kernel-streaming property requests to a filter handle through
 * IOCTL_KS_PROPERTY, one public method per request. Requests go to one of two property sets: the
 * session set for buffers, events, channels, clock sources and running state, and the
 * driver-control set for device, rate, buffer size and notification. The request headers come from
 * PropertyRecords. Every method answers whether the request was sent and DeviceIoControl reported
 * success; a filter that is not open sends nothing.
 */
#include "KernelRequests.h"

#include <windows.h>
#include <ks.h>

#include <cstring>

namespace {

// Both INVALID_HANDLE_VALUE and null count as not open, so such a filter fails every request
// without a system call.
bool IsOpen(HANDLE filter) { return filter != INVALID_HANDLE_VALUE && filter != nullptr; }

bool Send(HANDLE filter, const void* request, uint32_t requestSize, void* data, uint32_t dataSize) {
  if (!IsOpen(filter)) return false;
  // The count of bytes written back is not checked: a get that returns fewer bytes than its buffer
  // still succeeds.
  DWORD returned = 0;
  return DeviceIoControl(filter, IOCTL_KS_PROPERTY, const_cast<void*>(request), requestSize, data, dataSize,
                         &returned, nullptr) != FALSE;
}

template <typename Data>
bool Property(HANDLE filter, const GUID& set, uint32_t id, uint32_t flags, Data* data) {
  ControlPropertyHeader request = PropertyRecords::Request(set, id, flags);
  return Send(filter, &request, sizeof request, data, sizeof(Data));
}

template <typename Data>
bool IndexedProperty(HANDLE filter, const GUID& set, uint32_t id, uint32_t index, Data* data) {
  // Always a get; the index picks the item, such as a channel within the unit or one entry of the
  // sample-rate list.
  IndexedPropertyRequest request = PropertyRecords::IndexedRequest(set, id, kPropertyGet, index);
  return Send(filter, &request, sizeof request, data, sizeof(Data));
}

bool SessionGet(HANDLE filter, AsioSessionProperty id, void* data, uint32_t size) {
  ControlPropertyHeader request = PropertyRecords::Request(KSPROPSETID_AsioSession, id, kPropertyGet);
  return Send(filter, &request, sizeof request, data, size);
}

bool SessionSet(HANDLE filter, AsioSessionProperty id, uint32_t value) {
  // The u32 value is the whole data buffer, 4 bytes.
  return Property(filter, KSPROPSETID_AsioSession, id, kPropertySet, &value);
}

bool SessionSetRecord(HANDLE filter, AsioSessionProperty id, const WireRecord& record) {
  WireRecord data = record;  // the driver may write back into the data buffer
  ControlPropertyHeader request = PropertyRecords::Request(KSPROPSETID_AsioSession, id, kPropertySet);
  return Send(filter, &request, sizeof request, data.bytes, data.size);
}

bool ControlGet(HANDLE filter, DriverControlProperty id, void* data, uint32_t size) {
  ControlPropertyHeader request = PropertyRecords::Request(KSPROPSETID_DriverControl, id, kPropertyGet);
  return Send(filter, &request, sizeof request, data, size);
}

bool ControlSet(HANDLE filter, DriverControlProperty id, uint32_t value) {
  return Property(filter, KSPROPSETID_DriverControl, id, kPropertySet, &value);
}

// The items whose u32 carries nothing send 1.
constexpr uint32_t kIgnored = 1;

}  // namespace

bool KernelRequests::GetClockSources(HANDLE filter, ClockSourceList* list) {
  return SessionGet(filter, KSPROPERTY_ASIOSESSION_CLOCK_SOURCES, list, sizeof *list);
}

bool KernelRequests::SelectClockSource(HANDLE filter, int32_t index) {
  // The set reuses the list layout: the zeroed list carries only the wanted index, in its first
  // entry.
  ClockSourceList list{};
  list.entries[0].index = index;
  return Property(filter, KSPROPSETID_AsioSession, KSPROPERTY_ASIOSESSION_CLOCK_SOURCES, kPropertySet, &list);
}

bool KernelRequests::GetSessionRunning(HANDLE filter, uint32_t* running) {
  *running = 1;
  // Preset to 1, so a filter that is not open leaves the answer at 1.
  return SessionGet(filter, KSPROPERTY_ASIOSESSION_RUNNING, running, sizeof *running);
}

bool KernelRequests::MapInputBuffers(HANDLE filter, const WireRecord& bufferSet) {
  return SessionSetRecord(filter, KSPROPERTY_ASIOSESSION_MAP_INPUT_BUFFERS, bufferSet);
}

bool KernelRequests::MapOutputBuffers(HANDLE filter, const WireRecord& bufferSet) {
  return SessionSetRecord(filter, KSPROPERTY_ASIOSESSION_MAP_OUTPUT_BUFFERS, bufferSet);
}

bool KernelRequests::SetBufferEvents(HANDLE filter, HANDLE half0, HANDLE half1) {
  // The two half-buffer event handles go in a record laid out for kOwnPointerWidth.
  return SessionSetRecord(filter, KSPROPERTY_ASIOSESSION_BUFFER_EVENTS,
                          PropertyRecords::EventPair(kOwnPointerWidth, half0, half1));
}

bool KernelRequests::ReleaseBufferEvents(HANDLE filter) {
  // Release, unmap, start and stop carry no value, so they send kIgnored.
  return SessionSet(filter, KSPROPERTY_ASIOSESSION_RELEASE_BUFFER_EVENTS, kIgnored);
}

bool KernelRequests::UnmapInputBuffers(HANDLE filter) {
  return SessionSet(filter, KSPROPERTY_ASIOSESSION_UNMAP_INPUT_BUFFERS, kIgnored);
}

bool KernelRequests::UnmapOutputBuffers(HANDLE filter) {
  return SessionSet(filter, KSPROPERTY_ASIOSESSION_UNMAP_OUTPUT_BUFFERS, kIgnored);
}

bool KernelRequests::ReportHalfDone(HANDLE filter, uint32_t half) {
  // The finished half's number is the property's value.
  return SessionSet(filter, KSPROPERTY_ASIOSESSION_BUFFER_INDEX, half);
}

bool KernelRequests::StartSession(HANDLE filter) { return SessionSet(filter, KSPROPERTY_ASIOSESSION_START, kIgnored); }

bool KernelRequests::StopSession(HANDLE filter) { return SessionSet(filter, KSPROPERTY_ASIOSESSION_STOP, kIgnored); }

bool KernelRequests::GetStatus(HANDLE filter, uint32_t* bits) {
  return SessionGet(filter, KSPROPERTY_ASIOSESSION_STATUS, bits, sizeof *bits);
}

bool KernelRequests::GetSamplePosition(HANDLE filter, SamplePositionRecord* position) {
  return SessionGet(filter, KSPROPERTY_ASIOSESSION_SAMPLE_POSITION, position, sizeof *position);
}

bool KernelRequests::GetChannelInfo(HANDLE filter, bool input, uint32_t channelInUnit, char (&name)[32],
                                    int32_t* group) {
  // Zeroed first, so a failed request leaves an empty name.
  std::memset(name, 0, sizeof name);
  ChannelInfoRecord record{};
  if (!IndexedProperty(filter, KSPROPSETID_AsioSession,
                       input ? KSPROPERTY_ASIOSESSION_INPUT_CHANNEL_INFO : KSPROPERTY_ASIOSESSION_OUTPUT_CHANNEL_INFO,
                       channelInUnit, &record))
    return false;
  // The copy stops at the first zero character or at kChannelNameCharacters; each wide character
  // keeps only its low byte, so 0x00E9 becomes 0xE9 and 0x0416 becomes 0x16.
  for (uint32_t i = 0; i < kChannelNameCharacters && record.name[i] != 0; ++i)
    name[i] = static_cast<char>(record.name[i] & 0xFF);
  *group = record.group;
  return true;
}

bool KernelRequests::CanRunAtSampleRate(HANDLE filter, uint32_t rate) {
  // Asked by setting the session's sample-rate property: true when the driver accepts the request,
  // with no rate read back.
  return SessionSet(filter, KSPROPERTY_ASIOSESSION_SAMPLE_RATE, rate);
}

bool KernelRequests::GetLatencies(HANDLE filter, LatenciesRecord* latencies) {
  return SessionGet(filter, KSPROPERTY_ASIOSESSION_LATENCIES, latencies, sizeof *latencies);
}

bool KernelRequests::GetBufferSizeInfo(HANDLE filter, BufferSizeInfoRecord* info) {
  return SessionGet(filter, KSPROPERTY_ASIOSESSION_BUFFER_SIZE_INFO, info, sizeof *info);
}

bool KernelRequests::GetDeviceInfo(HANDLE filter, DeviceInfoRecord* info) {
  // Device info, driver version, rate, buffer size and clock status go through the driver-control
  // set, not the session set.
  return ControlGet(filter, KSPROPERTY_DRIVERCONTROL_DEVICE_INFO, info, sizeof *info);
}

bool KernelRequests::GetDriverVersion(HANDLE filter, DriverVersionRecord* version) {
  return ControlGet(filter, KSPROPERTY_DRIVERCONTROL_VERSION, version, sizeof *version);
}

bool KernelRequests::SetSampleRate(HANDLE filter, uint32_t rate) {
  return ControlSet(filter, KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE, rate);
}

bool KernelRequests::GetSampleRate(HANDLE filter, uint32_t* rate) {
  return ControlGet(filter, KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE, rate, sizeof *rate);
}

bool KernelRequests::SetBufferSize(HANDLE filter, uint32_t frames) {
  return ControlSet(filter, KSPROPERTY_DRIVERCONTROL_BUFFER_SIZE, frames);
}

bool KernelRequests::GetBufferSize(HANDLE filter, uint32_t* frames) {
  return ControlGet(filter, KSPROPERTY_DRIVERCONTROL_BUFFER_SIZE, frames, sizeof *frames);
}

bool KernelRequests::SetNotifyEvent(HANDLE filter, HANDLE event) {
  // Built for kOwnPointerWidth and sent here directly, since this record goes to the
  // driver-control set rather than the session set; the local record takes any write-back.
  WireRecord data = PropertyRecords::NotifyEvent(kOwnPointerWidth, event);
  ControlPropertyHeader request =
      PropertyRecords::Request(KSPROPSETID_DriverControl, KSPROPERTY_DRIVERCONTROL_NOTIFY_EVENT, kPropertySet);
  return Send(filter, &request, sizeof request, data.bytes, data.size);
}

bool KernelRequests::ReleaseNotifyEvent(HANDLE filter) {
  return ControlSet(filter, KSPROPERTY_DRIVERCONTROL_RELEASE_NOTIFY_EVENT, kIgnored);
}

bool KernelRequests::GetClockStatus(HANDLE filter, uint32_t* status) {
  return ControlGet(filter, KSPROPERTY_DRIVERCONTROL_CLOCK_STATUS, status, sizeof *status);
}

bool KernelRequests::GetSampleRateState(HANDLE filter, SampleRateStateRecord* state) {
  *state = SampleRateStateRecord{1, 0, 0, 0};
  // The record is preset to {1, 0, 0, 0}, which is what the caller gets when the filter is not
  // open.
  return ControlGet(filter, KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE_STATE, state, sizeof *state);
}

bool KernelRequests::GetSampleRateByIndex(HANDLE filter, uint32_t index, SampleRateByIndexRecord* rate) {
  return IndexedProperty(filter, KSPROPSETID_DriverControl, KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE_BY_INDEX, index,
                         rate);
}
