/*
 * Finds the machine's units among the present topology interfaces by the reference at the end of
 * each path, and names each one by a record built from the product GUID and two digests of its
 * path. Every parameter read or write is one IOCTL_KS_PROPERTY request on the handle in filter_.
 * That handle is opened on demand under lock_, and a failed request drops it once the unit is no
 * longer listed. Reporting starts from a snapshot in reported_, which OnChanged compares against.
 * OnStopped tears the events down and schedules LookForReturn, which repeats through
 * LookForReturnLater until StartWatching succeeds or reporting ends.
 */
#include "MachineUnit.h"

#include <cfgmgr32.h>
#include <ksmedia.h>
#include <windows.h>

#include <cmath>
#include <cstring>

#include "ControlFilterRecords.h"
#include "LibraryThread.h"
#include "Utilities/CriticalSectionLock.h"
#include "Utilities/PackedListWriter.h"

namespace {

// The control filter's interface carries the product's GUID as its reference string, at the path's end.
constexpr char16_t kProductReference[] = u"\\{6A3F2C81-D4E7-4B19-9C52-8E07F1A6B3D4}";

// Clock-source names the driver gives, and the type codes the panel knows them by.
struct ClockKind {
  const char* name;
  int32_t code;
};
// Each source is checked against every entry. Names compare case-sensitively over at most the
// driver's fixed name field, so a name that fills the field without a terminator still matches.
constexpr ClockKind kClockKinds[] = {
    {"Internal", 0},
    {"S/PDIF", 0x73706466},      // 'spdf'
    {"Word Clock", 0x77726463},  // 'wrdc'
    {"ADAT", 0x6164746F},        // 'adto'
    {"AES", 0x61736275},         // 'asbu'
};
// A source of any other name: a code no page names, so the page shows the list as not understood.
constexpr int32_t kUnknownClockKind = -1;

// How often a unit that stopped is looked for while connections wait for it.
constexpr DWORD kReturnPollMilliseconds = 250;

// Only ASCII letters change, and every other unit passes as it is, so the path comparisons below
// ignore case only for ASCII.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool EndsWithIgnoringCase(const std::u16string& text, std::u16string_view end) {
  if (text.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i)
    if (Upper(text[text.size() - end.size() + i]) != Upper(end[i])) return false;
  return true;
}

// 64-bit FNV-1a over the path's upper-cased characters.
uint64_t Digest(const std::u16string& path, uint64_t basis) {
  // Each UTF-16 unit is xored in whole and then multiplied once by the FNV prime. Upper-casing
  // first gives paths that differ only in ASCII case the same digest.
  uint64_t hash = basis;
  for (char16_t c : path) {
    hash ^= Upper(c);
    hash *= 0x100000001B3ull;
  }
  return hash;
}

// Each byte becomes two upper-case digits, high nibble first: the byte 0x3C gives "3C", so 16
// bytes give 32 characters.
std::u16string Hex(const uint8_t* bytes, size_t count) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string text;
  for (size_t i = 0; i < count; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0xF]);
  }
  return text;
}

}  // namespace

// The size in characters is asked first, then that many are fetched. The answer is one buffer of
// NUL-terminated paths closed by an extra NUL. If either call fails, the list is empty.
std::vector<std::u16string> MachineUnit::ListControlFilters() {
  GUID category = KSCATEGORY_TOPOLOGY;
  std::vector<std::u16string> filters;
  ULONG length = 0;
  if (CM_Get_Device_Interface_List_SizeW(&length, &category, nullptr, CM_GET_DEVICE_INTERFACE_LIST_PRESENT) !=
      CR_SUCCESS)
    return filters;
  std::u16string list(length, u'\0');
  if (CM_Get_Device_Interface_ListW(&category, nullptr, list.data(), length, CM_GET_DEVICE_INTERFACE_LIST_PRESENT) !=
      CR_SUCCESS)
    return filters;
  // The loop stops at the empty string that closes the list, or at the buffer's end. Each pass
  // takes one path, then steps past it and its NUL.
  for (size_t at = 0; at < list.size() && list[at] != u'\0';) {
    std::u16string path(list.c_str() + at);
    at += path.size() + 1;
    if (EndsWithIgnoringCase(path, kProductReference)) filters.push_back(std::move(path));
  }
  return filters;
}

// Bytes 0 to 15 hold the product GUID, and bytes 16 to 31 hold two digests of the path under
// different bases, in host byte order. The same path, ASCII case aside, gives the same record.
DeviceRecord MachineUnit::RecordOf(const std::u16string& path) {
  DeviceRecord record;
  static_assert(sizeof(GUID) == 16);
  std::memcpy(record.bytes, &CONTROL_FILTER_PRODUCT_GUID, 16);
  uint64_t halves[2] = {Digest(path, 0xCBF29CE484222325ull), Digest(path, 0x84222325CBF29CE4ull)};
  std::memcpy(record.bytes + 16, halves, sizeof halves);
  return record;
}

MachineUnit::MachineUnit(const DeviceRecord& record, std::u16string path) : Unit(record), path_(std::move(path)) {
  InitializeCriticalSection(&lock_);
}

MachineUnit::~MachineUnit() {
  CloseFilter();
  DeleteCriticalSection(&lock_);
}

void MachineUnit::WriteLastPath() const {
  // The key is the driver's key, the first 16 record bytes in hex, Instances, then the last 16
  // bytes in hex, so the two hex names have 32 characters each.
  std::u16string key = std::u16string(kDriverRegistryKey) + u"\\" + Hex(Record().bytes, 16) + u"\\Instances\\" +
                       Hex(Record().bytes + 16, 16);
  HKEY handle = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &handle,
                      nullptr) != ERROR_SUCCESS)
    return;
  // The size is in bytes and includes the terminator: a 10-character path stores 22 bytes.
  RegSetValueExW(handle, kLastPathValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(path_.c_str()),
                 static_cast<DWORD>((path_.size() + 1) * sizeof(char16_t)));
  RegCloseKey(handle);
}

// The interfaces are enumerated anew on each call and compared exactly, so a path that differs
// only in case does not count.
bool MachineUnit::IsPresent() {
  for (const std::u16string& path : ListControlFilters())
    if (path == path_) return true;
  return false;
}

HANDLE MachineUnit::Filter() {
  VL::CriticalSectionLock lock(&lock_);
  // A failed open stores INVALID_HANDLE_VALUE again, so the next call tries to open once more.
  if (filter_ == INVALID_HANDLE_VALUE) {
    filter_ = CreateFileW(path_.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  return filter_;
}

void MachineUnit::CloseFilter() {
  VL::CriticalSectionLock lock(&lock_);
  if (filter_ != INVALID_HANDLE_VALUE) CloseHandle(filter_);
  filter_ = INVALID_HANDLE_VALUE;
}

bool MachineUnit::Property(const GUID& set, uint32_t id, uint32_t flags, void* data, uint32_t size,
                           const uint32_t* index) {
  // One request at a time: the handle may be closed and opened anew between requests, never under one.
  VL::CriticalSectionLock lock(&lock_);
  // A critical section can be entered again by the thread that owns it, so Filter, which takes
  // lock_ itself, runs inside this one.
  HANDLE filter = Filter();
  if (filter == INVALID_HANDLE_VALUE) return false;
  IndexedPropertyRequest request{};
  request.property = {set, id, flags};
  if (index) request.index = *index;
  DWORD returned = 0;
  // With an index, the whole indexed request is sent; without one, only the property header is
  // sent.
  DWORD requestSize = index ? sizeof(IndexedPropertyRequest) : sizeof(ControlPropertyHeader);
  // When the request fails, a unit that is still listed keeps its handle, so a refusal is not
  // taken as the unit going away.
  if (DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, requestSize, data, size, &returned, nullptr)) return true;
  // A unit that went away leaves a handle that answers nothing: the next request opens the filter anew.
  if (!IsPresent()) CloseFilter();
  return false;
}

bool MachineUnit::Get(const GUID& set, uint32_t id, void* data, uint32_t size, const uint32_t* index) {
  return Property(set, id, KSPROPERTY_TYPE_GET, data, size, index);
}

bool MachineUnit::Set(const GUID& set, uint32_t id, void* data, uint32_t size) {
  return Property(set, id, KSPROPERTY_TYPE_SET, data, size);
}

// The list holds the selected index, then the active index, then one double per rate: a state with
// three rates gives five entries.
bool MachineUnit::ReadRateList(VL::Variant& value) {
  SampleRateStateRecord state{};
  if (!Get(KSPROPSETID_DriverControl, KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE_STATE, &state, sizeof state)) return false;
  // The rate in use while something streams is locked; the list says so by naming it second.
  VL::PackedListWriter list;
  list.AddInt32(static_cast<int32_t>(state.selectedIndex)).AddInt32(static_cast<int32_t>(state.activeIndex));
  // The walk stops at 64 whatever rateCount says, which bounds the requests one read can make.
  for (uint32_t i = 0; i < state.rateCount && i < 64; ++i) {
    SampleRateByIndexRecord rate{};
    if (!Get(KSPROPSETID_DriverControl, KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE_BY_INDEX, &rate, sizeof rate, &i) ||
        rate.sequence != state.sequence)
      return false;  // the table changed under the walk; the next event reads it again
    list.AddDouble(rate.rate);
  }
  list.StoreTo(value);
  return true;
}

// With current set, the answer is the index of the first entry flagged current, and false when no
// entry is flagged. Without it, the answer is a list of (code, channel) pairs in the driver's
// order, clamped to the fixed entries array.
bool MachineUnit::ReadClockSources(VL::Variant& value, bool current) {
  ClockSourceList sources{};
  if (!Get(KSPROPSETID_AsioSession, KSPROPERTY_ASIOSESSION_CLOCK_SOURCES, &sources, sizeof sources)) return false;
  uint32_t count = std::min(sources.count, CLOCK_SOURCE_LIST_MAX);
  VL::PackedListWriter list;
  for (uint32_t i = 0; i < count; ++i) {
    const ClockSourceEntry& entry = sources.entries[i];
    if (current && entry.isCurrentSource) {
      value = VL::Int32Variant(static_cast<int32_t>(i));
      return true;
    }
    int32_t code = kUnknownClockKind;
    for (const ClockKind& kind : kClockKinds)
      if (strncmp(entry.name, kind.name, sizeof entry.name) == 0) code = kind.code;
    list.AddList(VL::PackedListWriter().AddInt32(code).AddInt32(entry.associatedChannel));
  }
  if (current) return false;
  list.StoreTo(value);
  return true;
}

// Answers 0 with value filled, or -1 when a request fails or id is not a device parameter. On -1,
// value is left as it was.
int MachineUnit::GetParamValue(ParamID id, VL::Variant& value) {
  const GUID& driverControl = KSPROPSETID_DriverControl;
  const GUID& asioSession = KSPROPSETID_AsioSession;
  uint32_t word = 0;
  switch (id) {
    case PARAM_VERSIONS_0:
    case PARAM_VERSIONS_1: {
      DriverVersionRecord version{};
      if (!Get(driverControl, KSPROPERTY_DRIVERCONTROL_VERSION, &version, sizeof version)) return -1;
      VL::PackedListWriter list;
      if (id == PARAM_VERSIONS_0) {
        list.AddInt32(version.major).AddInt32(version.minor).AddInt32(version.build).AddInt32(version.revision);
      } else {
        list.AddInt32(version.firmwareMajor).AddInt32(version.firmwareMinor).AddInt32(version.firmwareSubMinor);
      }
      list.StoreTo(value);
      return 0;
    }
    case PARAM_BUFFER_SIZE_RANGE: {
      BufferSizeInfoRecord info{};
      if (!Get(asioSession, KSPROPERTY_ASIOSESSION_BUFFER_SIZE_INFO, &info, sizeof info)) return -1;
      VL::PackedListWriter().AddInt32(info.minimum).AddInt32(info.maximum).AddInt32(info.granularity).StoreTo(value);
      return 0;
    }
    case PARAM_BUFFER_SIZE:
      if (!Get(driverControl, KSPROPERTY_DRIVERCONTROL_BUFFER_SIZE, &word, sizeof word)) return -1;
      value = VL::Int32Variant(static_cast<int32_t>(word));
      return 0;
    case PARAM_SAMPLE_RATE_LIST:
      return ReadRateList(value) ? 0 : -1;
    case PARAM_SAMPLE_RATE:
      if (!Get(driverControl, KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE, &word, sizeof word)) return -1;
      value = VL::DoubleVariant(word);
      return 0;
    case PARAM_CLOCK_SOURCE:
      return ReadClockSources(value, true) ? 0 : -1;
    case PARAM_CLOCK_STATUS:
      if (!Get(driverControl, KSPROPERTY_DRIVERCONTROL_CLOCK_STATUS, &word, sizeof word)) return -1;
      value = VL::Int32Variant(static_cast<int32_t>(word));
      return 0;
    case PARAM_CLOCK_SOURCE_LIST:
      return ReadClockSources(value, false) ? 0 : -1;
    case PARAM_STREAMING_STATUS:
      if (!Get(driverControl, KSPROPERTY_DRIVERCONTROL_STREAMING_ACTIVE, &word, sizeof word)) return -1;
      value = VL::BoolVariant(word != 0);
      return 0;
    case PARAM_AUDIO_STATUS_1:
      if (!Get(driverControl, KSPROPERTY_DRIVERCONTROL_STREAMING_UNAVAILABLE, &word, sizeof word)) return -1;
      value = VL::Int32Variant(static_cast<int32_t>(word));
      return 0;
    // No request is needed because it enumerates the interfaces, so it answers even when the
    // filter cannot be opened.
    case PARAM_ATTACHED_STATE:
      value = VL::BoolVariant(IsPresent());
      return 0;
    case PARAM_LATENCIES: {
      LatenciesRecord latencies{};
      if (!Get(asioSession, KSPROPERTY_ASIOSESSION_LATENCIES, &latencies, sizeof latencies)) return -1;
      VL::PackedListWriter().AddInt32(latencies.input).AddInt32(latencies.output).StoreTo(value);
      return 0;
    }
    default:
      return -1;
  }
}

int MachineUnit::SetParamValue(ParamID id, const VL::Variant& value) {
  switch (id) {
    case PARAM_BUFFER_SIZE: {
      int32_t frames = value.ToInt32();
      if (frames <= 0) return -1;
      uint32_t word = static_cast<uint32_t>(frames);
      return Set(KSPROPSETID_DriverControl, KSPROPERTY_DRIVERCONTROL_BUFFER_SIZE, &word, sizeof word) ? 0 : -1;
    }
    case PARAM_SAMPLE_RATE: {
      double rate = value.ToDouble();
      // The test is written so that NaN fails too, since any comparison with NaN is false. lround
      // then rounds to the nearest whole number, so 44100.4 becomes 44100.
      if (!(rate > 0 && rate < 4294967295.0)) return -1;
      uint32_t word = static_cast<uint32_t>(std::lround(rate));
      return Set(KSPROPSETID_DriverControl, KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE, &word, sizeof word) ? 0 : -1;
    }
    case PARAM_CLOCK_SOURCE: {
      ClockSourceList select{};
      // Only the first entry's index is filled, naming the source to select; every other field is
      // sent as zero.
      select.entries[0].index = value.ToInt32();
      return Set(KSPROPSETID_AsioSession, KSPROPERTY_ASIOSESSION_CLOCK_SOURCES, &select, sizeof select) ? 0 : -1;
    }
    default:
      return -1;
  }
}

// When the filter cannot be opened now, no reporter or thread is stored, so the unit neither
// reports nor is looked for later.
void MachineUnit::StartReporting(LibraryThread& thread, Reporter reporter) {
  if (Filter() == INVALID_HANDLE_VALUE) return;
  thread_ = &thread;
  reporter_ = std::move(reporter);
  StartWatching(thread);
}

bool MachineUnit::StartWatching(LibraryThread& thread) {
  HANDLE filter = Filter();
  if (filter == INVALID_HANDLE_VALUE) return false;
  awaitingReturn_ = false;
  // A fresh snapshot of every parameter: a read that fails leaves an empty value, and OnChanged
  // reports only values that differ from this snapshot.
  for (int id = 0; id < kDeviceParamCount; ++id) {
    reported_[id] = VL::Variant();
    GetParamValue(id, reported_[id]);
  }

  // The event is auto-reset, so each signal wakes the watch once. It is watched only if the driver
  // accepts it, but it is kept either way so that StopWatching can close it.
  changed_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  KSEVENT event{};
  event.Set = KSPROPSETID_DriverControl;
  event.Id = KSEVENT_DRIVERCONTROL_CHANGED;
  event.Flags = KSEVENT_TYPE_ENABLE;
  changedData_ = {};
  changedData_.NotificationType = KSEVENTF_EVENT_HANDLE;
  changedData_.EventHandle.Event = changed_;
  DWORD returned = 0;
  if (DeviceIoControl(filter, IOCTL_KS_ENABLE_EVENT, &event, sizeof event, &changedData_, sizeof changedData_,
                      &returned, nullptr)) {
    thread.Watch(changed_, [this] { OnChanged(); });
  }

  // The event is manual-reset, so once signalled it stays signalled. The driver receives the
  // handle's value widened to 64 bits.
  stopped_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  NotifyEventRecord64 notify{reinterpret_cast<uint64_t>(stopped_)};
  if (Set(KSPROPSETID_DriverControl, KSPROPERTY_DRIVERCONTROL_NOTIFY_EVENT, &notify, sizeof notify)) {
    thread.Watch(stopped_, [this] { OnStopped(); });
  }
  // Returns true even when neither event was accepted; only a filter that does not open gives
  // false.
  return true;
}

void MachineUnit::StopReporting(LibraryThread& thread) {
  awaitingReturn_ = false;
  StopWatching(thread);
  reporter_ = nullptr;
  thread_ = nullptr;
}

void MachineUnit::StopWatching(LibraryThread& thread) {
  // The events were given on the handle open now; a handle opened later knows nothing of them.
  VL::CriticalSectionLock lock(&lock_);
  DWORD returned = 0;
  // Disabling needs the same KSEVENTDATA that was given when the event was enabled. With the
  // filter closed, the driver is told nothing and only the handle is closed.
  if (changed_) {
    thread.Unwatch(changed_);
    if (filter_ != INVALID_HANDLE_VALUE) {
      DeviceIoControl(filter_, IOCTL_KS_DISABLE_EVENT, &changedData_, sizeof changedData_, nullptr, 0, &returned,
                      nullptr);
    }
    CloseHandle(changed_);
    changed_ = nullptr;
  }
  if (stopped_) {
    thread.Unwatch(stopped_);
    if (filter_ != INVALID_HANDLE_VALUE) {
      ControlPropertyHeader release{KSPROPSETID_DriverControl, KSPROPERTY_DRIVERCONTROL_RELEASE_NOTIFY_EVENT,
                                    KSPROPERTY_TYPE_SET};
      uint32_t ignored = 0;
      DeviceIoControl(filter_, IOCTL_KS_PROPERTY, &release, sizeof release, &ignored, sizeof ignored, &returned,
                      nullptr);
    }
    CloseHandle(stopped_);
    stopped_ = nullptr;
  }
}

// Every parameter is read again. A read that fails, or gives the value reported last, is skipped
// and leaves reported_ as it was.
void MachineUnit::OnChanged() {
  for (int id = 0; id < kDeviceParamCount; ++id) {
    VL::Variant value;
    if (GetParamValue(id, value) < 0 || value == reported_[id]) continue;
    reported_[id] = value;
    if (reporter_) reporter_(id, value);
  }
}

void MachineUnit::OnStopped() {
  // The driver lets go of the event with the filter: the unit is gone or stopped until it is found again.
  if (thread_) StopWatching(*thread_);
  CloseFilter();
  // Without a reporter nobody waits for the unit, so it is not looked for.
  if (!reporter_) return;
  reporter_(PARAM_ATTACHED_STATE, VL::BoolVariant(false));
  awaitingReturn_ = true;
  LookForReturnLater();
}

void MachineUnit::LookForReturn() {
  // Disconnected meanwhile (nobody waits for the unit), or watched again by a new connection.
  if (!awaitingReturn_ || !reporter_ || !thread_) return;
  VL::Variant rate;
  // Present is not yet started: the unit counts as back once it answers a request.
  if (IsPresent() && GetParamValue(PARAM_SAMPLE_RATE, rate) == 0 && StartWatching(*thread_)) {
    // StartWatching has just refilled reported_, so the values reported here are those read on
    // return. Empty entries are parameters that did not read and are not reported.
    reporter_(PARAM_ATTACHED_STATE, VL::BoolVariant(true));
    for (int id = 0; id < kDeviceParamCount; ++id)
      if (reported_[id].GetType() != VL::Variant::kEmpty) reporter_(id, reported_[id]);
    return;
  }
  // The handle that this failed attempt opened is closed, so the next attempt opens the filter
  // anew.
  CloseFilter();
  LookForReturnLater();
}

void MachineUnit::LookForReturnLater() {
  // The timed job holds the unit weakly: a unit the library forgets meanwhile is not looked for.
  std::weak_ptr<Unit> self = weak_from_this();
  thread_->After(kReturnPollMilliseconds, [self] {
    if (std::shared_ptr<Unit> unit = self.lock()) static_cast<MachineUnit&>(*unit).LookForReturn();
  });
}
