// Fuzzes what a user-mode program can send the driver, as a hostile program holding its handles would: the
// control filter's property requests (items of the driver's own tables or raw sets, items, flags and lengths
// up to 2^32 - 1, with buffers that end at an inaccessible page), the ASIO session's buffer sets and event
// pairs with addresses and handles that are unmapped, overlapping, freed, closed or of the wrong type, the
// notification events, the user-mode MIDI ports' reads and writes, KS events, device requests, and on the
// wave and MIDI filters pin creation with connect records and formats of every size, pin state, format,
// position and reset requests, and stream requests of one to three headers; clock steps between them let
// delivery run. The device stays plugged in across inputs (the simulated machine, the emulated interface at
// high speed with a USB MIDI function in loopback, a hardware model with two user-mode MIDI ports and one
// KS MIDI filter each way). Nothing may crash or overflow, the verifier stays silent (a report aborts), and
// after each input, once every handle it opened is closed, every request has come back, the driver's pool is
// what it was before, and no event or handle is left referenced.
//
// An input is read as operations (make_request_seeds.py writes the seeds in this encoding): the first byte
// chooses the operation, a fixed number of bytes follows (bytes missing at the end read as 0). At most
// kMaxOperations run, and the clock moves at most kClockBudgetMs per input, so no input nears the fuzzing
// time-out however long it is.
//
//  0 item    [handle set id mode dataMode place index fillCount fill...]
//                             an item of the driver's and the layer's property tables (FindItem), its flags
//                             by FlagsOf(mode), its request sized as the item asks with `index` as the u32
//                             at byte 24 (255: 0xFFFFFFFF), its data the fill bytes (fillCount % 17),
//                             lengths by LengthOf, buffers by Place (data: bits 0-2, request: bits 3-5)
//  1 clock   [ms]             the clock moves ms % 16 + 1 ms (while the input's budget lasts)
//  2 open    [target flags]   opens filter `target` % 4 (the control filter, the wave render filter, the wave
//                             capture filter, the MIDI filter) into filter slot flags >> 1 & 3; flags bit 0:
//                             a 32-bit caller
//  3 close   [which]          bit 2: pin slot, else filter slot; bits 0-1: the slot
//  4 raw     [handle set id flagsMode kind requestMode dataMode place fillCount fill...]
//                             any set (set % 13; 12: the 16 GUID bytes follow the fill), id, flags by
//                             FlagsOf (get, or set with kind bit 0); the fill bytes (fillCount % 129) follow
//                             the request's header and are its data
//  5 buffers [handle form sizeMode count kinds...]
//                             set B's buffer map: form bit 0 output, bits 1-2 record length (natural, the
//                             other width's, short, long); bytesPerHalf from kHalfBytes; `count` % 41
//                             buffers follow, each an address kind (AddressOf); the rest are null
//  6 events  [handle kind0 kind1 form]  set B's event pair, each handle of a kind (HandleOf); form as above
//  7 notify  [handle which kind]       which % 4: A.7 set, A.8 release, D.2 set, D.3 release
//  8 write   [handle port kind countMode b0 b1 b2 b3]  set D WRITE of up to four bytes at an address kind
//  9 read    [handle port kind sizeMode]              set D READ into an address kind (it may wait)
// 10 pin     [filter pinId format mutation value access]  a pin created on a filter slot (FormatBytes)
// 11 state   [pin which lengthMode]  the pin's state set to one of kStates (which bit 7: got instead)
// 12 stream  [pin form header... fillCount fill...]  a stream request (it may wait): form bit 0 write (else
//                             read), bits 1-2 headers - 1 (at most 3), bits 3-5 where the headers lie
//                             (Place); each header [size extent used kind]: Size by kHeaderSizes,
//                             FrameExtent by kExtents, DataUsed (extent, +1, 0, half), Data by AddressOf;
//                             the fill bytes (fillCount % 33) begin the first frame's data in a slot
// 13 position [pin which play write lengthMode]  the pin's position got (which bit 0: set to kOffsets)
// 14 reset   [pin value lengthMode place]            IOCTL_KS_RESET_STATE with a value of kResets
// 15 enable  [handle set id flags type kind lengthMode]  a KS event enabled into a handle of a kind
// 16 disable [handle which]   all of the handle's KS events (0), one by its data record (the `which`th
//                             enabled, up to 0x7F), or by an address that holds none
// 17 wait    [handle]         set B's notification wait (it waits until completed or its handle closes)
// 18 device  [handle get bRequest wValue(2) wIndex(2) length(2) dataMode]  a set C device request
// 19 format  [pin format mutation value]  a new connection format for a pin (FormatBytes)
//
// Zero bytes read as the usual choice: an item's own flags and sizes, buffers in the program's slots, new
// events for handles, a 44.1 kHz 16-bit stereo PCM format.
// Handles: `handle` bytes name a filter slot (bits 0-1) or, with bit 2, a pin slot; an empty slot falls back
// to the first open one. Requests go on the caller width of the filter they were opened on.
#include <ntddk.h>

#include <dmusicks.h>
#include <dmusprop.h>
#include <ks.h>
#include <ksmedia.h>
#include <mmreg.h>

#include <ControlFilter.h>
#include <ControlFilterRecords.h>
#include <MidiFilter.h>
#include <WaveFilter.h>
#include <WavePin.h>

#include <km/UserIo.h>
#include <km/Verifier.h>
#include <sim/Activity.h>
#include <sim/Clock.h>
#include <sim/Dispatcher.h>
#include <sim/HandleTable.h>
#include <sim/MachineThread.h>
#include <sim/Object.h>

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <SimulatedMachine.h>

#include "MidiTestModel.h"

namespace {

constexpr int kMaxOperations = 96;
constexpr int kClockBudgetMs = 48;
// Requests that wait (stream requests, set B's wait, MIDI reads, control requests waiting for the clock)
// each hold a worker until they come back.
constexpr int kWorkers = 8;
constexpr int kFilterSlots = 4;
constexpr int kPinSlots = 4;
// Machine time the end of an input may take for every request to come back once every handle is closed, and
// for the device to go quiet once its last client left.
constexpr int kReturnLimitMs = 3000;
constexpr int kQuietLimitMs = 2000;
constexpr int kSettleMs = 1000;

void Fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "UserRequestFuzz: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  __builtin_trap();
}

// With USER_REQUEST_FUZZ_TRACE set, every request and its answer are printed (an input replayed to see what
// it does).
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char* format, ...) {
  static const bool on = std::getenv("USER_REQUEST_FUZZ_TRACE") != nullptr;
  if (!on) return;
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
}

// ---- the input ----

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool More() const { return at_ < size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t U16() {
    const uint16_t low = Byte();
    return static_cast<uint16_t>(low | Byte() << 8);
  }
  uint32_t U32() {
    const uint32_t low = U16();
    return low | static_cast<uint32_t>(U16()) << 16;
  }
  void Bytes(void* out, size_t count) {
    for (size_t i = 0; i < count; ++i) static_cast<uint8_t*>(out)[i] = Byte();
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// A length near `natural`: mostly it, sometimes a little less or more, none, a multiple of 8, or one near
// 2^32 (the kernel-streaming layer must not wrap its sums).
ULONG LengthOf(uint8_t mode, ULONG natural) {
  const ULONG step = mode >> 3;
  switch (mode & 7) {
    case 3:
      return natural > step ? natural - step - 1 : 0;
    case 4:
      return natural + step + 1;
    case 5:
      return 0;
    case 6:
      return 0xFFFFFFFF - step;
    case 7:
      return step * 8;
    default:
      return natural;
  }
}

// Property flags: mostly the item's own, sometimes the other kind, both, none or every bit.
ULONG FlagsOf(uint8_t mode, ULONG natural) {
  switch (mode & 7) {
    case 4:
      return natural ^ (KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET);
    case 5:
      return KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET;
    case 6:
      return mode & 8 ? 0 : natural | KSPROPERTY_TYPE_TOPOLOGY;
    case 7:
      return mode & 8 ? 0xFFFFFFFF : static_cast<ULONG>(mode) << 24;
    default:
      return natural;
  }
}

KSIDENTIFIER Identifier(const GUID& set, ULONG id, ULONG flags) {
  KSIDENTIFIER identifier{};
  identifier.Set = set;
  identifier.Id = id;
  identifier.Flags = flags;
  return identifier;
}

// ---- the program's memory ----

// A read-write region of the program below 4 GB (a 32-bit caller's pointers reach it), followed by an
// inaccessible page.
class Region {
 public:
  Region() = default;
  Region(UCHAR* base, size_t bytes) : base_(base), bytes_(bytes) {}
  UCHAR* Base() const { return base_; }
  size_t Bytes() const { return bytes_; }
  UCHAR* End() const { return base_ + bytes_; }

 private:
  UCHAR* base_ = nullptr;
  size_t bytes_ = 0;
};

class UserMemory {
 public:
  static constexpr size_t kPage = 4096;
  static constexpr size_t kSlotBytes = 16 * 1024;
  static constexpr int kSlots = 16;
  static constexpr size_t kRecordBytes = 16 * 1024;
  static constexpr size_t kHoleBytes = 16 * kPage;
  static constexpr int kEventRecords = 8;

  UserMemory() {
    // Slots, each worker's request and data regions and the event records, each followed by a guard page,
    // then a range never mapped, one freed, and one more never mapped: a buffer that begins here and runs
    // on meets an inaccessible page before any memory the program does not own.
    const size_t slots = kSlotBytes * kSlots + kPage;
    const size_t records = (kRecordBytes + kPage) * 2 * kWorkers;
    total_ = slots + records + 2 * kPage + 3 * kHoleBytes;
    void* base = mmap(nullptr, total_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (base == MAP_FAILED) Fail("no memory below 4 GB for the program's buffers");
    auto* at = static_cast<UCHAR*>(base);
    slots_ = Map(at, kSlotBytes * kSlots);
    at += slots;
    for (int w = 0; w < kWorkers; ++w) {
      requests_[w] = Map(at, kRecordBytes);
      at += kRecordBytes + kPage;
      data_[w] = Map(at, kRecordBytes);
      at += kRecordBytes + kPage;
    }
    events_ = Map(at, kPage);
    at += 2 * kPage;
    unmapped_ = at;
    at += kHoleBytes;
    // Freed: memory the program had and gave back before it handed the address over.
    freed_ = Map(at, kHoleBytes).Base();
    std::memset(freed_, 0xA5, kHoleBytes);
    mprotect(freed_, kHoleBytes, PROT_NONE);
  }

  const Region& Slots() const { return slots_; }
  UCHAR* Slot(unsigned index) const { return slots_.Base() + (index % kSlots) * kSlotBytes; }
  const Region& Requests(int worker) const { return requests_[worker]; }
  const Region& Data(int worker) const { return data_[worker]; }
  UCHAR* Unmapped() const { return unmapped_; }
  UCHAR* Freed() const { return freed_; }
  // KS events' data records, which name their events until disabled: the last ones of a page.
  KSEVENTDATA* EventRecord(unsigned index) const {
    return reinterpret_cast<KSEVENTDATA*>(events_.End()) - kEventRecords + index % kEventRecords;
  }

 private:
  static Region Map(UCHAR* at, size_t bytes) {
    if (mprotect(at, bytes, PROT_READ | PROT_WRITE) != 0) Fail("the program's buffers could not be mapped");
    return Region(at, bytes);
  }

  size_t total_ = 0;
  Region slots_;
  Region requests_[kWorkers];
  Region data_[kWorkers];
  Region events_;
  UCHAR* unmapped_ = nullptr;
  UCHAR* freed_ = nullptr;
};

UserMemory& Memory() {
  static UserMemory* memory = new UserMemory;
  return *memory;
}

// Where a request's buffer of `length` bytes holding `content` lies (place % 8): ending right at the region's
// guard page (a length past the region reaches it), a few bytes before it at an odd address, null,
// unmapped or freed. Answers the address.
void* Place(const Region& region, uint8_t place, ULONG length, const void* content, size_t contentBytes) {
  switch (place & 7) {
    case 5:
      return nullptr;
    case 6:
      return Memory().Unmapped();
    case 7:
      return Memory().Freed();
    default:
      break;
  }
  const size_t skew = (place & 7) == 4 ? 1 + (place >> 3 & 7) : 0;
  const size_t room = std::min<size_t>(std::max<size_t>(length, contentBytes), region.Bytes() - skew);
  UCHAR* at = region.End() - skew - room;
  std::memset(at, 0, room);
  if (contentBytes != 0) std::memcpy(at, content, std::min(room, contentBytes));
  return at;
}

// A buffer address of a kind (kind & 15, with p = kind >> 4): a slot, none, one overlapping the previous
// buffer or the very same, one running from the slots into the guard after them, unmapped, freed, at an
// odd address, in the kernel's half, on a low page, non-canonical, one whose end wraps, or a slot.
uint64_t AddressOf(uint8_t kind, ULONG bytes, uint64_t previous) {
  const unsigned p = kind >> 4;
  const UserMemory& memory = Memory();
  switch (kind & 15) {
    case 1:
      return 0;
    // Offsets stay within the program's own ranges, whatever the size.
    case 2:
      return (previous ? previous : reinterpret_cast<uint64_t>(memory.Slot(p))) +
             std::min<ULONG>(bytes / 2, UserMemory::kSlotBytes / 2);
    case 3:
      return previous ? previous : reinterpret_cast<uint64_t>(memory.Slot(p));
    case 4:
      return reinterpret_cast<uint64_t>(memory.Slots().End()) -
             (std::min<size_t>(bytes / 2, memory.Slots().Bytes() - 4 * p) & ~size_t{3}) - 4 * p;
    case 5:
      return reinterpret_cast<uint64_t>(memory.Unmapped() + p * UserMemory::kPage);
    case 6:
      return reinterpret_cast<uint64_t>(memory.Freed() + p * UserMemory::kPage);
    case 7:
      return reinterpret_cast<uint64_t>(memory.Slot(p) + 1 + (p & 3));
    case 8:
      return 0xFFFF800000000000ull + p * UserMemory::kPage;
    case 9:
      return (p + 1) * UserMemory::kPage;
    case 10:
      return 0x0000800000000000ull + p * UserMemory::kPage;
    case 11:
      return 0xFFFFFFFFFFFFF000ull + p * 16;
    default:
      return reinterpret_cast<uint64_t>(memory.Slot(p));
  }
}

// ---- objects the program makes ----

// The objects and handles one input made; closed at its end.
class UserObjects {
 public:
  HANDLE Event(bool autoReset) {
    void* body = sim::CreateObject(&sim::EventObjectType, sizeof(KEVENT), nullptr);
    sim::InitializeEvent(static_cast<sim::DispatcherHeader*>(body),
                         autoReset ? sim::DispatcherType::SynchronizationEvent : sim::DispatcherType::NotificationEvent,
                         false);
    return Keep(body);
  }
  HANDLE Mutex() {
    void* body = sim::CreateObject(&sim::MutexObjectType, sizeof(sim::DispatcherHeader), nullptr);
    sim::InitializeMutex(static_cast<sim::DispatcherHeader*>(body));
    return Keep(body);
  }
  HANDLE Semaphore() {
    void* body = sim::CreateObject(&sim::SemaphoreObjectType, sizeof(sim::DispatcherHeader), nullptr);
    sim::InitializeSemaphore(static_cast<sim::DispatcherHeader*>(body), 0, 8);
    return Keep(body);
  }
  // An event whose handle is closed before anyone is given it.
  HANDLE Closed() {
    HANDLE handle = Event(true);
    sim::CloseHandle(handle);
    handles_.pop_back();
    return handle;
  }
  void CloseAll() {
    for (HANDLE handle : handles_) sim::CloseHandle(handle);
    handles_.clear();
  }

 private:
  HANDLE Keep(void* body) {
    HANDLE handle = sim::InsertHandle(body);
    sim::DereferenceObject(body);  // the handle holds it
    handles_.push_back(handle);
    return handle;
  }
  std::vector<HANDLE> handles_;
};

// ---- the machine's threads that send the requests ----

// A thread of the machine that sends one request at a time for the fuzzer's thread. The fuzzer's thread never
// calls the driver itself: a request may wait for the machine's clock (a control transfer at high speed, a
// stream request, a wait, a MIDI read), and only the fuzzer's thread moves it.
class Worker {
 public:
  explicit Worker(int index) : index_(index) {
    sim::InitializeEvent(&wake_, sim::DispatcherType::SynchronizationEvent, false);
    thread_ = std::make_unique<sim::MachineThread>("request fuzz worker", [this] { Loop(); });
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  int Index() const { return index_; }
  bool Busy() const { return busy_.load(std::memory_order_acquire); }
  // Sends `job` and lets the machine settle; answers whether it came back (false: it waits).
  bool Run(std::function<void()> job) {
    job_ = std::move(job);
    busy_.store(true, std::memory_order_release);
    sim::SetEvent(&wake_);
    sim::Settle();
    return !Busy();
  }

 private:
  void Loop() {
    for (;;) {
      sim::WaitForObject(&wake_, sim::kNever);
      if (!Busy()) continue;
      job_();
      job_ = nullptr;
      busy_.store(false, std::memory_order_release);
    }
  }

  const int index_;
  sim::DispatcherHeader wake_;
  std::function<void()> job_;
  std::atomic<bool> busy_{false};
  std::unique_ptr<sim::MachineThread> thread_;
};

// ---- the property tables ----

struct Item {
  GUID set;
  ULONG id;
  ULONG flags;
  ULONG request;
  ULONG data;
};

void AddTable(const KSAUTOMATION_TABLE* table, bool node, std::vector<Item>& items) {
  if (table == nullptr) return;
  const ULONG itemSize = table->PropertyItemSize ? table->PropertyItemSize : sizeof(KSPROPERTY_ITEM);
  for (ULONG s = 0; s < table->PropertySetsCount; ++s) {
    const KSPROPERTY_SET& set = table->PropertySets[s];
    for (ULONG i = 0; i < set.PropertiesCount; ++i) {
      const auto* item = reinterpret_cast<const KSPROPERTY_ITEM*>(reinterpret_cast<const UCHAR*>(set.PropertyItem) +
                                                                  static_cast<size_t>(i) * itemSize);
      const ULONG request = std::max<ULONG>(item->MinProperty, node ? sizeof(KSP_NODE) : sizeof(KSPROPERTY));
      const ULONG topology = node ? KSPROPERTY_TYPE_TOPOLOGY : 0;
      if (item->GetPropertyHandler) {
        items.push_back({*set.Set, item->PropertyId, KSPROPERTY_TYPE_GET | topology, request, item->MinData});
      }
      if (item->SetPropertyHandler) {
        items.push_back({*set.Set, item->PropertyId, KSPROPERTY_TYPE_SET | topology, request, item->MinData});
      }
    }
  }
}

void AddFilter(const KSFILTER_DESCRIPTOR* filter, std::vector<Item>& items) {
  AddTable(filter->AutomationTable, false, items);
  for (ULONG p = 0; p < filter->PinDescriptorsCount; ++p) {
    const auto* pin = reinterpret_cast<const KSPIN_DESCRIPTOR_EX*>(
        reinterpret_cast<const UCHAR*>(filter->PinDescriptors) + static_cast<size_t>(p) * filter->PinDescriptorSize);
    AddTable(pin->AutomationTable, false, items);
  }
  for (ULONG n = 0; n < filter->NodeDescriptorsCount; ++n) {
    const auto* node = reinterpret_cast<const KSNODE_DESCRIPTOR*>(
        reinterpret_cast<const UCHAR*>(filter->NodeDescriptors) + static_cast<size_t>(n) * filter->NodeDescriptorSize);
    AddTable(node->AutomationTable, true, items);
  }
}

// The items the driver serves (its control, wave and MIDI filters and pins) and those the kernel-streaming
// layer serves on every filter and pin.
std::vector<Item> Items() {
  std::vector<Item> items;
  AddFilter(&ControlFilterDescriptor, items);
  AddTable(&WaveFilterAutomation, false, items);
  AddTable(&WavePinAutomation, false, items);
  AddFilter(MidiFilterDescriptor(MidiFilterBoth), items);
  const ULONG get = KSPROPERTY_TYPE_GET, set = KSPROPERTY_TYPE_SET;
  const ULONG pin = sizeof(KSP_PIN), plain = sizeof(KSPROPERTY);
  const Item layer[] = {
      {KSPROPSETID_Pin, KSPROPERTY_PIN_CINSTANCES, get, pin, sizeof(KSPIN_CINSTANCES)},
      {KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, get, plain, sizeof(ULONG)},
      {KSPROPSETID_Pin, KSPROPERTY_PIN_DATAFLOW, get, pin, sizeof(KSPIN_DATAFLOW)},
      {KSPROPSETID_Pin, KSPROPERTY_PIN_DATARANGES, get, pin, 0},
      {KSPROPSETID_Pin, KSPROPERTY_PIN_DATAINTERSECTION, get, pin + sizeof(KSMULTIPLE_ITEM), 0},
      {KSPROPSETID_Pin, KSPROPERTY_PIN_INTERFACES, get, pin, 0},
      {KSPROPSETID_Pin, KSPROPERTY_PIN_MEDIUMS, get, pin, 0},
      {KSPROPSETID_Pin, KSPROPERTY_PIN_COMMUNICATION, get, pin, sizeof(KSPIN_COMMUNICATION)},
      {KSPROPSETID_Pin, KSPROPERTY_PIN_NECESSARYINSTANCES, get, pin, sizeof(ULONG)},
      {KSPROPSETID_Pin, KSPROPERTY_PIN_CATEGORY, get, pin, sizeof(GUID)},
      {KSPROPSETID_Pin, KSPROPERTY_PIN_NAME, get, pin, 0},
      {KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_CATEGORIES, get, plain, 0},
      {KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NODES, get, plain, 0},
      {KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_CONNECTIONS, get, plain, 0},
      {KSPROPSETID_General, KSPROPERTY_GENERAL_COMPONENTID, get, plain, sizeof(KSCOMPONENTID)},
      {KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, get, plain, sizeof(KSSTATE)},
      {KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, set, plain, sizeof(KSSTATE)},
      {KSPROPSETID_Connection, KSPROPERTY_CONNECTION_DATAFORMAT, get, plain, 0},
      {KSPROPSETID_Connection, KSPROPERTY_CONNECTION_ALLOCATORFRAMING_EX, get, plain, 0},
  };
  items.insert(items.end(), std::begin(layer), std::end(layer));
  return items;
}

// {00000000-1111-2222-3333-444455556666}: a set nobody serves.
DEFINE_GUID(kUnknownSet, 0x00000000L, 0x1111, 0x2222, 0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66);

const GUID* const kSets[] = {&KSPROPSETID_DriverControl, &KSPROPSETID_AsioSession, &KSPROPSETID_DeviceRequest,
                             &KSPROPSETID_MidiPorts,     &KSPROPSETID_Pin,         &KSPROPSETID_Topology,
                             &KSPROPSETID_General,       &KSPROPSETID_Connection,  &KSPROPSETID_Audio,
                             &KSPROPSETID_Synth,         &KSPROPSETID_SynthClock,  &kUnknownSet};

// ---- values of the records ----

// Set B's bytes per half: the host's usual sizes, none, less than a sample, odd, a slot, more than the
// slots, and sizes near 2^31 and 2^32.
constexpr ULONG kHalfBytes[] = {4 * 256, 4 * 64, 4 * 128, 4 * 512,    4 * 1024,   4 * 2048,   0,          1,
                                3,       4 * 33, 16384,   16384 * 20, 0x7FFFFFFC, 0xFFFFFFFC, 0xFFFFFFFF, 4 * 96};
// Stream header sizes: the header, a longer one, one that is no multiple of 8, shorter ones, none, huge.
constexpr ULONG kHeaderSizes[] = {sizeof(KSSTREAM_HEADER),
                                  sizeof(KSSTREAM_HEADER) + 8,
                                  sizeof(KSSTREAM_HEADER) + 4,
                                  sizeof(KSSTREAM_HEADER) - 8,
                                  0,
                                  0xFFFFFFFF,
                                  sizeof(KSSTREAM_HEADER),
                                  sizeof(KSSTREAM_HEADER) * 2};
// Frame extents: whole 10 ms periods of the usual formats, small and odd ones, none, a slot, two, huge.
constexpr ULONG kExtents[] = {1920, 3840, 1764,  3528,  7680,       512,        64,   24,
                              0,    3,    16384, 32768, 0xFFFFFFFF, 0x80000000, 4096, 960};
constexpr ULONG kResets[] = {KSRESET_BEGIN, KSRESET_END, 2, 0xFFFFFFFF, 0x80000000, 3, KSRESET_BEGIN, KSRESET_END};
constexpr ULONG kRates[] = {44100, 48000, 96000, 88200, 8000, 0, 192000, 0xFFFFFFFF};
constexpr WORD kBits[] = {16, 24, 32, 8};

// A pin's connection format of the `format` byte's kind: rate (bits 0-2), sample bits (3-4), mono (5) and
// flavour (6-7 with the mutation's bit 7: extensible PCM, plain PCM, the DirectSound specifier, MIDI,
// DirectMusic, analog, extensible float, no specifier), then changed by `mutation` (% 8: none, FormatSize,
// record cut, record lengthened, channels, block alignment, cbSize, a specifier byte) with `value`.
std::vector<UCHAR> FormatBytes(uint8_t format, uint8_t mutation, uint8_t value) {
  const unsigned flavour = (format >> 6) | (mutation >> 5 & 4);
  KSDATAFORMAT head{};
  head.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
  head.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  head.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
  // Where the wave format lies; 0 for none.
  ULONG waveOffset = sizeof(KSDATAFORMAT);
  switch (flavour) {
    case 2:
      head.Specifier = KSDATAFORMAT_SPECIFIER_DSOUND;
      waveOffset += 8;
      break;
    case 3:
    case 4:
      head.MajorFormat = KSDATAFORMAT_TYPE_MUSIC;
      head.SubFormat = flavour == 3 ? KSDATAFORMAT_SUBTYPE_MIDI : KSDATAFORMAT_SUBTYPE_DIRECTMUSIC;
      head.Specifier = KSDATAFORMAT_SPECIFIER_NONE;
      waveOffset = 0;
      break;
    case 5:
      head.SubFormat = KSDATAFORMAT_SUBTYPE_ANALOG;
      head.Specifier = KSDATAFORMAT_SPECIFIER_NONE;
      waveOffset = 0;
      break;
    case 7:
      head.Specifier = GUID_NULL;
      waveOffset = 0;
      break;
    default:
      break;
  }
  const bool extensible = flavour != 1;
  const WORD bits = kBits[format >> 3 & 3];
  const WORD channels = format & 0x20 ? 1 : 2;
  WAVEFORMATEXTENSIBLE wave{};
  wave.Format.wFormatTag = extensible ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM;
  wave.Format.nChannels = channels;
  wave.Format.nSamplesPerSec = kRates[format & 7];
  wave.Format.nBlockAlign = static_cast<WORD>(channels * (bits / 8));
  wave.Format.nAvgBytesPerSec = wave.Format.nBlockAlign * wave.Format.nSamplesPerSec;
  wave.Format.wBitsPerSample = bits;
  wave.Format.cbSize = extensible ? WAVEFORMATEXTENSIBLE_EXTRA : 0;
  // The device's samples carry at most 24 valid bits in their 32-bit containers.
  wave.Samples.wValidBitsPerSample = std::min<WORD>(bits, 24);
  wave.dwChannelMask = channels == 1 ? KSAUDIO_SPEAKER_MONO : KSAUDIO_SPEAKER_STEREO;
  // IEEE float's sub-format: its wave format tag (3) in the wave formats' GUID.
  wave.SubFormat = flavour == 6 ? GUID{3, 0, 0x10, {0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}} : KSDATAFORMAT_SUBTYPE_PCM;
  const ULONG waveBytes = waveOffset == 0 ? 0 : extensible ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX);
  head.FormatSize = waveOffset == 0 ? sizeof(KSDATAFORMAT) : waveOffset + waveBytes;
  std::vector<UCHAR> bytes(std::max<size_t>(head.FormatSize, waveOffset + sizeof(wave)), 0);
  std::memcpy(bytes.data(), &head, sizeof(head));
  if (waveOffset != 0) std::memcpy(bytes.data() + waveOffset, &wave, sizeof(wave));
  bytes.resize(head.FormatSize);
  switch (mutation & 7) {
    case 1: {  // FormatSize
      const ULONG size = value * 4u;
      std::memcpy(bytes.data(), &size, sizeof(size));
      break;
    }
    case 2:
      bytes.resize(std::min<size_t>(bytes.size(), value));
      break;
    case 3:
      bytes.resize(bytes.size() + value, value);
      break;
    case 4:  // nChannels
      if (waveOffset != 0) bytes[waveOffset + 2] = value;
      break;
    case 5:  // nBlockAlign
      if (waveOffset != 0) bytes[waveOffset + 12] = value;
      break;
    case 6:  // cbSize
      if (waveOffset != 0) bytes[waveOffset + 16] = value;
      break;
    case 7:
      bytes[offsetof(KSDATAFORMAT, Specifier) + value % sizeof(GUID)] ^= 0xFF;
      break;
    default:
      break;
  }
  return bytes;
}

// ---- the fuzzer's program ----

struct Slot {
  HANDLE handle = nullptr;
  bool thirtyTwoBit = false;
};

class Program {
 public:
  Program() : items_(Items()) {
    options_.midiCables = 3;
    // The product's description has no MIDI ports: a test model gives the device two user-mode ports (ids
    // -1 and -3) and one KS MIDI filter (id 5) each way.
    static MidiTestModelScope ports({-1, 5, -3}, {-1, 5, -3});
    machine_ = new machine::SimulatedMachine(options_);
    if (!machine_->Ready()) Fail("the device did not start", machine::SimulatedMachine::StartFailure());
    machine_->Interface().SetMidiLoopback(true);
    // The control filter, then the filters that only render (the wave render filter), only capture (the
    // wave capture filter) or do both (the two-way MIDI filter); a filter has a path in each of its
    // categories, all ending in its reference string.
    paths_ = kernel::DeviceInterfacePaths(KSCATEGORY_TOPOLOGY);
    const std::vector<std::u16string> render = kernel::DeviceInterfacePaths(KSCATEGORY_RENDER);
    const std::vector<std::u16string> capture = kernel::DeviceInterfacePaths(KSCATEGORY_CAPTURE);
    auto reference = [](const std::u16string& path) { return path.substr(path.rfind(u'\\') + 1); };
    auto listed = [&](const std::vector<std::u16string>& paths, const std::u16string& path) {
      return std::any_of(paths.begin(), paths.end(),
                         [&](const std::u16string& other) { return reference(other) == reference(path); });
    };
    for (const std::u16string& path : render) {
      if (!listed(capture, path)) paths_.push_back(path);
    }
    for (const std::u16string& path : capture) {
      if (!listed(render, path)) paths_.push_back(path);
    }
    for (const std::u16string& path : render) {
      if (listed(capture, path)) paths_.push_back(path);
    }
    if (paths_.size() != 4) Fail("the device's filters are not one control, two wave and one MIDI filter");
    for (int w = 0; w < kWorkers; ++w) workers_.push_back(new Worker(w));
    // The driver-wide values every input starts from.
    Call([&] {
      HANDLE control = OpenControl();
      rate_ = GetU32(control, KSPROPSETID_DriverControl, KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE);
      bufferSize_ = GetU32(control, KSPROPSETID_DriverControl, KSPROPERTY_DRIVERCONTROL_BUFFER_SIZE);
      sim::CloseHandle(control);
    });
    // The device settles into its idle state (the model's first status poll included) before it is measured.
    sim::AdvanceClock(kSettleMs * sim::kTicksPerMillisecond);
    idlePool_ = kernel::PoolInUse();
    objectCount_ = sim::LiveObjectCount();
    handleCount_ = sim::OpenHandleCount();
  }

  void RunInput(const uint8_t* data, size_t size) {
    RunOperations(data, size);
    CloseEverything();
    if (kernel::PoolInUse() != idlePool_) {
      Fail("the driver's pool is not what it was", kernel::PoolInUse() + " instead of " + idlePool_);
    }
    if (sim::LiveObjectCount() != objectCount_) Fail("an object the program made is still referenced");
    if (sim::OpenHandleCount() != handleCount_) Fail("a handle is still open");
  }

 private:
  // ---- calls into the machine ----

  Worker* IdleWorker() {
    for (Worker* worker : workers_) {
      if (!worker->Busy()) return worker;
    }
    return nullptr;
  }
  // An idle worker, moving the clock while every one waits.
  Worker* AwaitWorker() {
    for (int ms = 0; ms < kReturnLimitMs; ++ms) {
      if (Worker* worker = IdleWorker()) return worker;
      sim::AdvanceClock(sim::kTicksPerMillisecond);
    }
    Fail("every worker waits for a request that never comes back");
    return nullptr;
  }
  // Runs a job that must come back (an open, a pin's creation, the program's own requests), moving the clock
  // while it waits: what it opened is there once it returns.
  void Call(const std::function<void()>& job) {
    Worker* worker = AwaitWorker();
    worker->Run(job);
    for (int ms = 0; worker->Busy(); ++ms) {
      if (ms == kReturnLimitMs) Fail("an open or a request of the program's own did not come back");
      sim::AdvanceClock(sim::kTicksPerMillisecond);
    }
  }

  HANDLE OpenControl() {
    HANDLE handle = nullptr;
    kernel::UserCreateFile(paths_[0], nullptr, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           kernel::UserCaller{}, &handle);
    return handle;
  }
  static ULONG GetU32(HANDLE handle, const GUID& set, ULONG id) {
    KSPROPERTY request = Identifier(set, id, KSPROPERTY_TYPE_GET);
    ULONG value = 0;
    ULONG_PTR information = 0;
    kernel::UserDeviceIoControl(handle, IOCTL_KS_PROPERTY, &request, sizeof(request), &value, sizeof(value),
                                kernel::UserCaller{}, &information);
    return value;
  }
  static void SetU32(HANDLE handle, const GUID& set, ULONG id, ULONG value) {
    KSPROPERTY request = Identifier(set, id, KSPROPERTY_TYPE_SET);
    ULONG_PTR information = 0;
    kernel::UserDeviceIoControl(handle, IOCTL_KS_PROPERTY, &request, sizeof(request), &value, sizeof(value),
                                kernel::UserCaller{}, &information);
  }

  // ---- handles ----

  Slot* Handle(uint8_t selector) {
    Slot* slots = selector & 4 ? pins_ : filters_;
    const int count = selector & 4 ? kPinSlots : kFilterSlots;
    if (slots[selector & 3].handle != nullptr) return &slots[selector & 3];
    for (int i = 0; i < count; ++i) {
      if (slots[i].handle != nullptr) return &slots[i];
    }
    return nullptr;
  }
  // The close may wait (a pin stopping): it keeps its worker until it comes back.
  void CloseSlot(Slot& slot) {
    if (slot.handle == nullptr) return;
    HANDLE handle = slot.handle;
    slot.handle = nullptr;
    AwaitWorker()->Run([handle] { sim::CloseHandle(handle); });
  }

  // A handle of a kind (kind & 15, p = kind >> 4): a new auto-reset event, none, the other field's handle,
  // a closed event, the request's own handle (a file), a mutex, a manual-reset event, a small value, -1,
  // -2, a value with the sign bit of 32 bits, a semaphore, or a new auto-reset event.
  uint64_t HandleOf(uint8_t kind, const Slot& own, uint64_t other) {
    const unsigned p = kind >> 4;
    switch (kind & 15) {
      case 1:
        return 0;
      case 2:
        return other ? other : Value(objects_.Event(true));
      case 3:
        return Value(objects_.Closed());
      case 4:
        return Value(own.handle);
      case 5:
        return Value(objects_.Mutex());
      case 6:
        return Value(objects_.Event(false));
      case 7:
        return (p + 1) * 4;
      case 8:
        return ~0ull;
      case 9:
        return ~1ull;
      case 10:
        return 0x80000000u | p << 2;
      case 11:
        return Value(objects_.Semaphore());
      default:
        return Value(objects_.Event(true));
    }
  }
  static uint64_t Value(HANDLE handle) { return reinterpret_cast<uintptr_t>(handle); }

  // ---- requests ----

  // Builds a request in an idle worker's regions (`make` answers the job) and sends it; a request that waits
  // keeps its worker, and its buffers, until it comes back. One worker stays for the closes that end such
  // waits (a wait or a MIDI read waits for its handle's close): with no other idle, nothing is sent.
  template <typename Make>
  void Send(Make make) {
    if (std::count_if(workers_.begin(), workers_.end(), [](Worker* w) { return !w->Busy(); }) < 2) return;
    Worker* worker = IdleWorker();
    const UserMemory& memory = Memory();
    if (!worker->Run(make(memory.Requests(worker->Index()), memory.Data(worker->Index())))) {
      Trace("worker %d: the request waits", worker->Index());
    }
  }
  static std::function<void()> Control(const Slot& slot, ULONG code, void* in, ULONG inLength, void* out,
                                       ULONG outLength) {
    return [handle = slot.handle, caller = kernel::UserCaller{slot.thirtyTwoBit}, code, in, inLength, out, outLength] {
      ULONG_PTR information = 0;
      const NTSTATUS status =
          kernel::UserDeviceIoControl(handle, code, in, inLength, out, outLength, caller, &information);
      Trace("%p %08X in %p %u out %p %u: %08X, %zu", handle, code, in, inLength, out, outLength,
            static_cast<unsigned>(status), static_cast<size_t>(information));
    };
  }
  // A property request: `request` and `data` as the program holds them, their lengths and placements.
  void Property(const Slot& slot, const std::vector<UCHAR>& request, ULONG requestLength, const void* data,
                size_t dataBytes, ULONG dataLength, uint8_t place) {
    Send([&](const Region& requests, const Region& datas) {
      void* in = Place(requests, place >> 3, requestLength, request.data(), request.size());
      void* out = Place(datas, place, dataLength, data, dataBytes);
      return Control(slot, IOCTL_KS_PROPERTY, in, requestLength, out, dataLength);
    });
  }
  static std::vector<UCHAR> PropertyRequest(const GUID& set, ULONG id, ULONG flags, size_t bytes, ULONG index) {
    std::vector<UCHAR> request(std::max<size_t>(bytes, sizeof(KSP_PIN)), 0);
    const KSPROPERTY header = Identifier(set, id, flags);
    std::memcpy(request.data(), &header, sizeof(header));
    std::memcpy(request.data() + sizeof(KSPROPERTY), &index, sizeof(index));
    request.resize(bytes);
    return request;
  }

  void Operation(Reader& in) {
    const uint8_t operation = in.Byte() % 20;
    Trace("operation %u", operation);
    switch (operation) {
      case 0:
        return TableItem(in);
      case 1: {
        const int ms = std::min(in.Byte() % 16 + 1, clockLeftMs_);
        Trace("clock %d ms", ms);
        clockLeftMs_ -= ms;
        if (ms > 0) sim::AdvanceClock(ms * sim::kTicksPerMillisecond);
        return;
      }
      case 2:
        return Open(in);
      case 3: {
        const uint8_t which = in.Byte();
        return CloseSlot(which & 4 ? pins_[which & 3] : filters_[which & 3]);
      }
      case 4:
        return RawItem(in);
      case 5:
        return Buffers(in);
      case 6:
        return Events(in);
      case 7:
        return Notify(in);
      case 8:
        return MidiWrite(in);
      case 9:
        return MidiRead(in);
      case 10:
        return CreatePin(in);
      case 11:
        return PinState(in);
      case 12:
        return Stream(in);
      case 13:
        return Position(in);
      case 14:
        return Reset(in);
      case 15:
        return EnableEvent(in);
      case 16:
        return DisableEvent(in);
      case 17:
        return Wait(in);
      case 18:
        return DeviceRequest(in);
      default:
        return PinFormat(in);
    }
  }

  void Open(Reader& in) {
    const std::u16string& path = paths_[in.Byte() % paths_.size()];
    const uint8_t flags = in.Byte();
    Slot& slot = filters_[flags >> 1 & 3];
    CloseSlot(slot);
    const bool thirtyTwoBit = flags & 1;
    Call([&] {
      const NTSTATUS status =
          kernel::UserCreateFile(path, nullptr, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 kernel::UserCaller{thirtyTwoBit}, &slot.handle);
      Trace("open filter %zu: %08X, %p", static_cast<size_t>(&path - paths_.data()), static_cast<unsigned>(status),
            slot.handle);
    });
    slot.thirtyTwoBit = thirtyTwoBit;
  }

  // The item of the tables with set kSets[set % 12] and `id` that gets (or, with bit 4 of `mode`, sets); any
  // item when there is none.
  const Item& FindItem(uint8_t set, uint8_t id, uint8_t mode) const {
    const GUID& wanted = *kSets[set % std::size(kSets)];
    const ULONG kind = mode & 0x10 ? KSPROPERTY_TYPE_SET : KSPROPERTY_TYPE_GET;
    for (const Item& item : items_) {
      if (item.set == wanted && item.id == id && (item.flags & kind)) return item;
    }
    return items_[(set * 256u + id) % items_.size()];
  }

  void TableItem(Reader& in) {
    Slot* slot = Handle(in.Byte());
    const uint8_t set = in.Byte();
    const uint8_t id = in.Byte();
    const uint8_t mode = in.Byte();
    const Item& item = FindItem(set, id, mode);
    const ULONG flags = FlagsOf(mode, item.flags);
    const uint8_t dataMode = in.Byte();
    const uint8_t place = in.Byte();
    const ULONG index = in.Byte();
    UCHAR fill[16] = {};
    const size_t fillBytes = in.Byte() % 17;
    in.Bytes(fill, fillBytes);
    if (slot == nullptr) return;
    // Index 255 stands for every bit set.
    const std::vector<UCHAR> request =
        PropertyRequest(item.set, item.id, flags, item.request, index == 0xFF ? 0xFFFFFFFF : index);
    // The data the item asks for, or the fill where that is longer.
    const ULONG natural = std::max<ULONG>(item.data, static_cast<ULONG>(fillBytes));
    Property(*slot, request, static_cast<ULONG>(request.size()), fill, fillBytes, LengthOf(dataMode, natural), place);
  }

  void RawItem(Reader& in) {
    Slot* slot = Handle(in.Byte());
    const uint8_t setIndex = in.Byte();
    GUID set = *kSets[std::min<size_t>(setIndex % 13, std::size(kSets) - 1)];
    const ULONG id = in.Byte();
    const uint8_t flagsMode = in.Byte();
    const ULONG flags = FlagsOf(flagsMode, in.Byte() & 1 ? KSPROPERTY_TYPE_SET : KSPROPERTY_TYPE_GET);
    const uint8_t requestMode = in.Byte();
    const uint8_t dataMode = in.Byte();
    const uint8_t place = in.Byte();
    UCHAR fill[128] = {};
    const size_t fillBytes = in.Byte() % 129;
    in.Bytes(fill, fillBytes);
    if (setIndex % 13 == 12) in.Bytes(&set, sizeof(set));
    if (slot == nullptr) return;
    std::vector<UCHAR> request = PropertyRequest(set, id, flags, sizeof(KSPROPERTY) + fillBytes, 0);
    std::memcpy(request.data() + sizeof(KSPROPERTY), fill, fillBytes);
    Property(*slot, request, LengthOf(requestMode, static_cast<ULONG>(request.size())), fill, fillBytes,
             LengthOf(dataMode, static_cast<ULONG>(fillBytes)), place);
  }

  // A record of set B whose layout follows the caller's width (form bits 1-2: natural, the other width's,
  // four bytes short, or long) sent as a set.
  void SetRecord(const Slot& slot, ULONG id, const UCHAR* record64, ULONG bytes64, const UCHAR* record32, ULONG bytes32,
                 uint8_t form) {
    const bool wide = slot.thirtyTwoBit == ((form >> 1 & 3) == 1);
    const UCHAR* record = wide ? record64 : record32;
    ULONG bytes = wide ? bytes64 : bytes32;
    if ((form >> 1 & 3) == 2) bytes -= 4;
    if ((form >> 1 & 3) == 3) bytes += 64;
    const std::vector<UCHAR> request =
        PropertyRequest(KSPROPSETID_AsioSession, id, KSPROPERTY_TYPE_SET, sizeof(KSPROPERTY), 0);
    Property(slot, request, sizeof(KSPROPERTY), record, wide ? bytes64 : bytes32, bytes, 0);
  }

  void Buffers(Reader& in) {
    Slot* slot = Handle(in.Byte());
    const uint8_t form = in.Byte();
    const ULONG bytes = kHalfBytes[in.Byte() % std::size(kHalfBytes)];
    const unsigned count = in.Byte() % (ASIOSESSION_CHANNELS * ASIOSESSION_HALVES + 1);
    BufferSetRecord64 wide{};
    BufferSetRecord32 narrow{};
    uint64_t previous = 0;
    for (unsigned i = 0; i < count; ++i) {
      previous = AddressOf(in.Byte(), bytes, previous);
      wide.buffers[i] = previous;
      narrow.buffers[i] = static_cast<uint32_t>(previous);
    }
    wide.bytesPerHalf = narrow.bytesPerHalf = bytes;
    if (slot == nullptr) return;
    const ULONG id = form & 1 ? KSPROPERTY_ASIOSESSION_MAP_OUTPUT_BUFFERS : KSPROPERTY_ASIOSESSION_MAP_INPUT_BUFFERS;
    SetRecord(*slot, id, reinterpret_cast<UCHAR*>(&wide), sizeof(wide), reinterpret_cast<UCHAR*>(&narrow),
              sizeof(narrow), form);
  }

  void Events(Reader& in) {
    Slot* slot = Handle(in.Byte());
    const uint8_t kind0 = in.Byte();
    const uint8_t kind1 = in.Byte();
    const uint8_t form = in.Byte();
    if (slot == nullptr) return;
    const uint64_t first = HandleOf(kind0, *slot, 0);
    const uint64_t second = HandleOf(kind1, *slot, first);
    EventPairRecord64 wide{{first, second}};
    EventPairRecord32 narrow{{static_cast<uint32_t>(first), static_cast<uint32_t>(second)}, {0, 0}};
    SetRecord(*slot, KSPROPERTY_ASIOSESSION_BUFFER_EVENTS, reinterpret_cast<UCHAR*>(&wide), sizeof(wide),
              reinterpret_cast<UCHAR*>(&narrow), sizeof(narrow), form);
  }

  void Notify(Reader& in) {
    Slot* slot = Handle(in.Byte());
    const uint8_t which = in.Byte() % 4;
    const uint8_t kind = in.Byte();
    if (slot == nullptr) return;
    const GUID& set = which < 2 ? KSPROPSETID_DriverControl : KSPROPSETID_MidiPorts;
    const ULONG ids[] = {KSPROPERTY_DRIVERCONTROL_NOTIFY_EVENT, KSPROPERTY_DRIVERCONTROL_RELEASE_NOTIFY_EVENT,
                         KSPROPERTY_MIDIPORTS_NOTIFY_EVENT, KSPROPERTY_MIDIPORTS_RELEASE_NOTIFY_EVENT};
    // A 32-bit caller's handle is the low four bytes; what follows them is the program's business.
    const uint64_t record = which % 2 == 0 ? HandleOf(kind, *slot, 0) : 1;
    const std::vector<UCHAR> request = PropertyRequest(set, ids[which], KSPROPERTY_TYPE_SET, sizeof(KSPROPERTY), 0);
    Property(*slot, request, sizeof(KSPROPERTY), &record, sizeof(record), which % 2 == 0 ? 8 : 4, 0);
  }

  void MidiWrite(Reader& in) {
    Slot* slot = Handle(in.Byte());
    MidiWriteRecord record{};
    record.port = in.Byte() % 4;
    const uint8_t kind = in.Byte();
    const uint8_t countMode = in.Byte();
    UCHAR message[4];
    in.Bytes(message, sizeof(message));
    if (slot == nullptr) return;
    const ULONG count = LengthOf(countMode, (message[0] & 0xF0) == 0xC0 || (message[0] & 0xF0) == 0xD0 ? 2 : 3);
    record.buffer = AddressOf(kind, count, 0);
    // The buffer's bytes are the message, where the program can write them.
    if (kind % 16 == 0 || kind % 16 >= 12) std::memcpy(reinterpret_cast<void*>(record.buffer), message, 4);
    record.count = count;
    const std::vector<UCHAR> request =
        PropertyRequest(KSPROPSETID_MidiPorts, KSPROPERTY_MIDIPORTS_WRITE, KSPROPERTY_TYPE_SET, sizeof(KSPROPERTY), 0);
    Property(*slot, request, sizeof(KSPROPERTY), &record, sizeof(record), sizeof(record), 0);
  }

  void MidiRead(Reader& in) {
    Slot* slot = Handle(in.Byte());
    MidiReadRequest read{};
    read.property = {KSPROPSETID_MidiPorts, KSPROPERTY_MIDIPORTS_READ, KSPROPERTY_TYPE_GET};
    read.port = in.Byte() % 4;
    const uint8_t kind = in.Byte();
    read.size = LengthOf(in.Byte(), 64);
    read.buffer = AddressOf(kind, read.size, 0);
    if (slot == nullptr) return;
    std::vector<UCHAR> request(sizeof(read));
    std::memcpy(request.data(), &read, sizeof(read));
    Property(*slot, request, sizeof(read), nullptr, 0, sizeof(MidiReadResult), 0);
  }

  void CreatePin(Reader& in) {
    const uint8_t filter = in.Byte();
    KSPIN_CONNECT connect{};
    connect.Interface.Set = KSINTERFACESETID_Standard;
    connect.Interface.Id = KSINTERFACE_STANDARD_STREAMING;
    connect.Medium.Set = KSMEDIUMSETID_Standard;
    connect.Medium.Id = KSMEDIUM_STANDARD_DEVIO;
    connect.PinId = in.Byte();
    connect.Priority = {KSPRIORITY_NORMAL, 1};
    const uint8_t format = in.Byte();
    const uint8_t mutation = in.Byte();
    const uint8_t value = in.Byte();
    const uint8_t access = in.Byte();
    Slot* parent = Handle(filter & 3);
    if (parent == nullptr) return;
    std::vector<UCHAR> records = FormatBytes(format, mutation, value);
    // The connect record's own mutations: another interface or medium, or a pin to connect to.
    switch (mutation >> 3 & 3) {
      case 1:
        connect.Interface.Id = value;
        break;
      case 2:
        connect.Medium.Id = value;
        break;
      case 3:
        connect.PinToHandle = parent->handle;
        break;
      default:
        break;
    }
    records.insert(records.begin(), reinterpret_cast<UCHAR*>(&connect), reinterpret_cast<UCHAR*>(&connect + 1));
    std::u16string name = KSSTRING_Pin;
    name += u'\\';
    const size_t offset = name.size();
    name.resize(offset + (records.size() + 1) / 2, 0);
    std::memcpy(name.data() + offset, records.data(), records.size());
    Slot& slot = pins_[access >> 2 & 3];
    CloseSlot(slot);
    const ACCESS_MASK masks[] = {GENERIC_READ | GENERIC_WRITE, GENERIC_READ, GENERIC_WRITE, 0};
    Call([&] {
      const NTSTATUS status = kernel::UserCreateFile(name, parent->handle, masks[access & 3], 0,
                                                     kernel::UserCaller{parent->thirtyTwoBit}, &slot.handle);
      Trace("create pin %u on %p: %08X, %p", static_cast<unsigned>(connect.PinId), parent->handle,
            static_cast<unsigned>(status), slot.handle);
    });
    slot.thirtyTwoBit = parent->thirtyTwoBit;
  }

  void PinFormat(Reader& in) {
    Slot* slot = Handle(4 | in.Byte());
    const uint8_t format = in.Byte();
    const uint8_t mutation = in.Byte();
    const uint8_t value = in.Byte();
    if (slot == nullptr) return;
    const std::vector<UCHAR> bytes = FormatBytes(format, mutation, value);
    const std::vector<UCHAR> request = PropertyRequest(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_DATAFORMAT,
                                                       KSPROPERTY_TYPE_SET, sizeof(KSPROPERTY), 0);
    Property(*slot, request, sizeof(KSPROPERTY), bytes.data(), bytes.size(), static_cast<ULONG>(bytes.size()), 0);
  }

  void PinState(Reader& in) {
    Slot* slot = Handle(4 | in.Byte());
    // The states a client steps through, and values outside the enumeration.
    constexpr ULONG kStates[] = {KSSTATE_RUN, KSSTATE_STOP, KSSTATE_PAUSE, KSSTATE_ACQUIRE,
                                 4,           0xFFFFFFFF,   0x80000000,    KSSTATE_RUN};
    const uint8_t which = in.Byte();
    const ULONG state = kStates[which % std::size(kStates)];
    const ULONG flags = which & 0x80 ? KSPROPERTY_TYPE_GET : KSPROPERTY_TYPE_SET;
    const uint8_t lengthMode = in.Byte();
    if (slot == nullptr) return;
    const std::vector<UCHAR> request =
        PropertyRequest(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, flags, sizeof(KSPROPERTY), 0);
    Property(*slot, request, sizeof(KSPROPERTY), &state, sizeof(state), LengthOf(lengthMode, sizeof(state)), 0);
  }

  void Position(Reader& in) {
    Slot* slot = Handle(4 | in.Byte());
    const uint8_t which = in.Byte();
    // Offsets within the first frames, at their ends, and beyond anything streamed.
    constexpr ULONGLONG kOffsets[] = {0, 1920, 3840, 7, 0xFFFFFFFF, 0x8000000000000000ull, ~0ull, 480};
    KSAUDIO_POSITION position;
    position.PlayOffset = kOffsets[in.Byte() % std::size(kOffsets)];
    position.WriteOffset = kOffsets[in.Byte() % std::size(kOffsets)];
    const uint8_t lengthMode = in.Byte();
    if (slot == nullptr) return;
    const std::vector<UCHAR> request =
        PropertyRequest(KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION,
                        which & 1 ? KSPROPERTY_TYPE_SET : KSPROPERTY_TYPE_GET, sizeof(KSPROPERTY), 0);
    Property(*slot, request, sizeof(KSPROPERTY), &position, sizeof(position), LengthOf(lengthMode, sizeof(position)),
             0);
  }

  void Stream(Reader& in) {
    Slot* slot = Handle(4 | in.Byte());
    const uint8_t form = in.Byte();
    const unsigned count = std::min(3, (form >> 1 & 3) + 1);
    std::vector<UCHAR> headers;
    uint64_t previous = 0;
    for (unsigned i = 0; i < count; ++i) {
      KSSTREAM_HEADER header{};
      header.Size = kHeaderSizes[in.Byte() % std::size(kHeaderSizes)];
      header.FrameExtent = kExtents[in.Byte() % std::size(kExtents)];
      const uint8_t used = in.Byte() % 4;
      header.DataUsed = used == 0   ? header.FrameExtent
                        : used == 1 ? header.FrameExtent + 1
                        : used == 2 ? 0
                                    : header.FrameExtent / 2;
      previous = AddressOf(in.Byte(), header.FrameExtent, previous);
      header.Data = reinterpret_cast<PVOID>(previous);
      header.PresentationTime = {0, 1, 1};
      // Each header takes the room its Size claims, within reason.
      const size_t room = std::min<size_t>(std::max<size_t>(header.Size, sizeof(header)), 2 * sizeof(header));
      const size_t at = headers.size();
      headers.resize(at + room, 0);
      std::memcpy(headers.data() + at, &header, sizeof(header));
    }
    UCHAR fill[32];
    const size_t fillBytes = in.Byte() % 33;
    in.Bytes(fill, fillBytes);
    if (slot == nullptr) return;
    KSSTREAM_HEADER first;
    std::memcpy(&first, headers.data(), sizeof(first));
    auto* frame = static_cast<UCHAR*>(first.Data);
    const Region& slots = Memory().Slots();
    if (frame >= slots.Base() && frame + fillBytes <= slots.End()) std::memcpy(frame, fill, fillBytes);
    const ULONG code = form & 1 ? IOCTL_KS_WRITE_STREAM : IOCTL_KS_READ_STREAM;
    Send([&](const Region&, const Region& data) {
      void* out = Place(data, form >> 3, static_cast<ULONG>(headers.size()), headers.data(), headers.size());
      return Control(*slot, code, nullptr, 0, out, static_cast<ULONG>(headers.size()));
    });
  }

  void Reset(Reader& in) {
    Slot* slot = Handle(4 | in.Byte());
    const ULONG value = kResets[in.Byte() % std::size(kResets)];
    const ULONG length = LengthOf(in.Byte(), sizeof(KSRESET));
    const uint8_t place = in.Byte();
    if (slot == nullptr) return;
    Send([&](const Region& requests, const Region&) {
      void* input = Place(requests, place, length, &value, sizeof(value));
      return Control(*slot, IOCTL_KS_RESET_STATE, input, length, nullptr, 0);
    });
  }

  void EnableEvent(Reader& in) {
    Slot* slot = Handle(in.Byte());
    const GUID* const sets[] = {&KSPROPSETID_DriverControl, &KSPROPSETID_DeviceRequest, &KSPROPSETID_MidiPorts,
                                &kUnknownSet};
    const GUID& set = *sets[in.Byte() % 4];
    const ULONG id = in.Byte() % 4u;
    const ULONG flags[] = {KSEVENT_TYPE_ENABLE, KSEVENT_TYPE_ONESHOT, 0, KSEVENT_TYPE_ENABLE | KSEVENT_TYPE_TOPOLOGY};
    const KSEVENT request = Identifier(set, id, flags[in.Byte() % 4]);
    const ULONG types[] = {KSEVENTF_EVENT_HANDLE, 2, 8, 0, KSEVENTF_EVENT_HANDLE, 0xFFFFFFFF};
    const ULONG type = types[in.Byte() % std::size(types)];
    const uint8_t kind = in.Byte();
    const ULONG length = LengthOf(in.Byte(), sizeof(KSEVENTDATA));
    if (slot == nullptr) return;
    // The event's data record names the event until it is disabled: it stays where it is for the input.
    KSEVENTDATA& data = *Memory().EventRecord(eventCount_++);
    std::memset(&data, 0, sizeof(data));
    data.NotificationType = type;
    const uint64_t handle = HandleOf(kind, *slot, 0);
    if (slot->thirtyTwoBit) {
      const auto narrow = static_cast<uint32_t>(handle);
      std::memcpy(reinterpret_cast<UCHAR*>(&data) + 4, &narrow, sizeof(narrow));
    } else {
      data.EventHandle.Event = reinterpret_cast<HANDLE>(handle);
    }
    Send([&](const Region& requests, const Region&) {
      void* input = Place(requests, 0, sizeof(request), &request, sizeof(request));
      return Control(*slot, IOCTL_KS_ENABLE_EVENT, input, sizeof(request), &data, length);
    });
  }

  void DisableEvent(Reader& in) {
    Slot* slot = Handle(in.Byte());
    const uint8_t which = in.Byte();
    if (slot == nullptr) return;
    void* data = which == 0     ? nullptr
                 : which < 0x80 ? static_cast<void*>(Memory().EventRecord(which - 1))
                                : static_cast<void*>(Memory().Unmapped());
    Send([&](const Region&, const Region&) {
      return Control(*slot, IOCTL_KS_DISABLE_EVENT, data, data ? sizeof(KSEVENTDATA) : 0, nullptr, 0);
    });
  }

  void Wait(Reader& in) {
    Slot* slot = Handle(in.Byte());
    if (slot == nullptr) return;
    const std::vector<UCHAR> request = PropertyRequest(
        KSPROPSETID_AsioSession, KSPROPERTY_ASIOSESSION_WAIT_NOTIFICATION, KSPROPERTY_TYPE_GET, sizeof(KSPROPERTY), 0);
    Property(*slot, request, sizeof(KSPROPERTY), nullptr, 0, WAIT_NOTIFICATION_BYTES, 0);
  }

  void DeviceRequest(Reader& in) {
    Slot* slot = Handle(in.Byte());
    DeviceRequestRecord record{};
    const bool get = in.Byte() & 1;
    record.property = {KSPROPSETID_DeviceRequest, KSPROPERTY_DEVICEREQUEST_CONTROL,
                       static_cast<uint32_t>(get ? KSPROPERTY_TYPE_GET : KSPROPERTY_TYPE_SET)};
    record.magic = DEVICE_REQUEST_MAGIC;
    record.bRequest = in.Byte();
    record.wValue = in.U16();
    record.wIndex = in.U16();
    record.length = in.U16();
    const uint8_t dataMode = in.Byte();
    if (slot == nullptr) return;
    std::vector<UCHAR> request(sizeof(record));
    std::memcpy(request.data(), &record, sizeof(record));
    const ULONG natural = std::max<ULONG>(record.length, DEVICE_REQUEST_MIN_DATA);
    Property(*slot, request, sizeof(record), nullptr, 0, LengthOf(dataMode, natural), 0);
  }

  void RunOperations(const uint8_t* data, size_t size) {
    Reader in(data, size);
    // What the program's buffers hold is the input's own business: nothing carries over.
    std::memset(Memory().Slots().Base(), 0, Memory().Slots().Bytes());
    clockLeftMs_ = kClockBudgetMs;
    for (int op = 0; op < kMaxOperations && in.More(); ++op) Operation(in);
  }

  // ---- the end of an input ----

  // Every handle of the input closed, every request back, the objects it made closed, the driver-wide
  // values as they were, and the device quiet.
  void CloseEverything() {
    for (Slot& slot : pins_) CloseSlot(slot);
    for (Slot& slot : filters_) CloseSlot(slot);
    for (int ms = 0; std::any_of(workers_.begin(), workers_.end(), [](Worker* w) { return w->Busy(); }); ++ms) {
      if (ms == kReturnLimitMs) Fail("a request did not come back once every handle was closed");
      sim::AdvanceClock(sim::kTicksPerMillisecond);
    }
    objects_.CloseAll();
    eventCount_ = 0;
    Call([&] {
      HANDLE control = OpenControl();
      if (GetU32(control, KSPROPSETID_DriverControl, KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE) != rate_) {
        SetU32(control, KSPROPSETID_DriverControl, KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE, rate_);
      }
      if (GetU32(control, KSPROPSETID_DriverControl, KSPROPERTY_DRIVERCONTROL_BUFFER_SIZE) != bufferSize_) {
        SetU32(control, KSPROPSETID_DriverControl, KSPROPERTY_DRIVERCONTROL_BUFFER_SIZE, bufferSize_);
      }
      sim::CloseHandle(control);
    });
    // The device is quiet once its streams stopped and their transfers came back.
    machine_->Interface().TakeMidiOutput();
    machine_->Interface().TakeMidiOutputLengths();
    int ms = 0;
    for (; ms < kQuietLimitMs && kernel::PoolInUse() != idlePool_; ms += 10) {
      sim::AdvanceClock(10 * sim::kTicksPerMillisecond);
    }
    Trace("quiet after %d ms", ms);
  }

  hw::InterfaceOptions options_;
  machine::SimulatedMachine* machine_ = nullptr;
  std::vector<std::u16string> paths_;
  const std::vector<Item> items_;
  std::vector<Worker*> workers_;
  Slot filters_[kFilterSlots];
  Slot pins_[kPinSlots];
  UserObjects objects_;
  unsigned eventCount_ = 0;
  int clockLeftMs_ = 0;
  ULONG rate_ = 0;
  ULONG bufferSize_ = 0;
  // The driver's pool while the device is idle, as text by tag.
  std::string idlePool_;
  size_t objectCount_ = 0;
  size_t handleCount_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sim::ManualClockScope* clock = new sim::ManualClockScope;
  static Program* program = new Program;
  (void)clock;
  program->RunInput(data, size);
  return 0;
}
