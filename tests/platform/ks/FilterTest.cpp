// Filters from user mode: opening under share modes, property requests with their size checks, events into
// user event handles, requests kept pending on a cancel-safe queue, and what close frees.
#include <sim/Dispatcher.h>
#include <sim/HandleTable.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "KsFixture.h"

namespace kstest {
namespace {

// An event as user mode makes one: an object of the machine's handle table.
class UserEvent {
 public:
  // Creates an event object, initialises it as a non-signalled notification event and enters it in
  // the machine's handle table, so a driver can reach it only through Handle(). A notification
  // event stays signalled after it fires until Reset clears it, so each check sees every fire
  // since the last reset.
  UserEvent() : event_(sim::NewObject<KEVENT>(&sim::EventObjectType)) {
    KeInitializeEvent(event_, NotificationEvent, FALSE);
    handle_ = sim::InsertHandle(event_);
  }
  // The table's handle is closed first, and only then is the reference from NewObject dropped, so
  // no handle is left that names the object.
  ~UserEvent() {
    sim::CloseHandle(handle_);
    sim::DereferenceObject(event_);
  }
  HANDLE Handle() const { return handle_; }
  bool Signalled() const { return KeReadStateEvent(event_) != 0; }
  void Reset() { KeClearEvent(event_); }

 private:
  PKEVENT event_;
  HANDLE handle_;
};

// Walks the device's filter factories under the device mutex and returns the first filter of the
// first factory whose descriptor carries this reference GUID. It returns null when no factory
// matches or no matching factory has a filter open. Factories without a reference GUID are
// skipped, not compared.
PKSFILTER FirstFilterOf(PKSDEVICE device, const GUID& referenceGuid) {
  KsAcquireDevice(device);
  PKSFILTER filter = nullptr;
  // A matching factory with no child leaves filter null, so the walk goes on to the later
  // factories.
  for (auto* factory = static_cast<PKSFILTERFACTORY>(KsGetFirstChild(device)); factory && !filter;
       factory = static_cast<PKSFILTERFACTORY>(KsGetNextSibling(factory))) {
    const GUID* reference = factory->FilterDescriptor->ReferenceGuid;
    if (reference && *reference == referenceGuid) filter = static_cast<PKSFILTER>(KsGetFirstChild(factory));
  }
  KsReleaseDevice(device);
  return filter;
}

using FilterTest = KsFixture;

// The topology interface path carries the factory's reference GUID, and a single open and a single
// close each reach the driver exactly once.
TEST_F(FilterTest, StaticFilterIsReachedUnderItsReferenceGuid) {
  std::u16string path = PathOf(KSCATEGORY_TOPOLOGY);
  EXPECT_NE(path.find(u"{0F4A9C31-6E27-4D85-B1F0-93C2E7D4A568}"), std::u16string::npos) << "path has the reference";
  HANDLE handle = OpenControl();
  EXPECT_EQ(DriverLog().filterCreates, 1);
  Close(handle);
  EXPECT_EQ(DriverLog().filterCloses, 1);
}

// Share 0 makes an open exclusive: while it stands, every other open fails, shared or not. Shared
// opens can coexist, but they still block a later exclusive open.
TEST_F(FilterTest, ExclusiveOpenExcludesOthersAndSharedOpensAreIndependent) {
  std::u16string path = PathOf(KSCATEGORY_TOPOLOGY);
  HANDLE exclusive;
  ASSERT_EQ(Open(path, &exclusive, 0), STATUS_SUCCESS);
  HANDLE second;
  EXPECT_EQ(Open(path, &second, 0), STATUS_SHARING_VIOLATION);
  EXPECT_EQ(Open(path, &second, FILE_SHARE_READ | FILE_SHARE_WRITE), STATUS_SHARING_VIOLATION);
  Close(exclusive);

  HANDLE a, b;
  ASSERT_EQ(Open(path, &a), STATUS_SUCCESS);
  ASSERT_EQ(Open(path, &b), STATUS_SUCCESS);
  EXPECT_EQ(Open(path, &second, 0), STATUS_SHARING_VIOLATION);
  // Each successful open builds its own filter. A value set through a is not seen through b, which
  // answers its initial 0; the 7 put in first can only become 0 if b's handler writes.
  ULONG value = 42;
  ASSERT_EQ(Property(a, TESTSETID_Control, kValue, KSPROPERTY_TYPE_SET, &value, sizeof(value)).status, STATUS_SUCCESS);
  value = 7;
  ASSERT_EQ(Property(b, TESTSETID_Control, kValue, KSPROPERTY_TYPE_GET, &value, sizeof(value)).status, STATUS_SUCCESS);
  EXPECT_EQ(value, 0u) << "each open has its own filter";
  ASSERT_EQ(Property(a, TESTSETID_Control, kValue, KSPROPERTY_TYPE_GET, &value, sizeof(value)).status, STATUS_SUCCESS);
  EXPECT_EQ(value, 42u);
  Close(a);
  Close(b);
  // Three creates: the exclusive open, then a and b. Opens refused for sharing never reached the
  // driver, and each create is matched by a close.
  EXPECT_EQ(DriverLog().filterCreates, 3);
  EXPECT_EQ(DriverLog().filterCloses, 3);
}

// Each row is one request on the control filter; sizes below an item's minimum never reach its handler.
struct PropertyCase {
  const char* name;
  ULONG id;
  ULONG flags;
  ULONG extraRequest;  // bytes after the KSPROPERTY
  ULONG dataLength;
  NTSTATUS status;
  // For a size query this carries the length the caller must supply, not a count of bytes written.
  ULONG_PTR information;
  // Whether the row expects the handler's call count to rise by exactly one.
  bool handlerRuns;
};

// KSPROPERTY is 24 bytes, so extraRequest values of 0, 4 and 8 give requests of 24, 28 and 32
// bytes. Only the 32-byte one meets the indexed item's minimum. Exactly one of get or set must be
// given: 0 and GET|SET are both invalid parameters. Every row that is refused for size, flags or
// id expects no handler call.
const PropertyCase kPropertyCases[] = {
    {"get", kValue, KSPROPERTY_TYPE_GET, 0, 4, STATUS_SUCCESS, 4, true},
    {"get with more data than needed", kValue, KSPROPERTY_TYPE_GET, 0, 16, STATUS_SUCCESS, 4, true},
    {"get one byte short", kValue, KSPROPERTY_TYPE_GET, 0, 3, STATUS_BUFFER_TOO_SMALL, 0, false},
    // No data at all asks for the size: the item's MinData.
    {"get the size", kValue, KSPROPERTY_TYPE_GET, 0, 0, STATUS_BUFFER_OVERFLOW, 4, false},
    {"set one byte short", kValue, KSPROPERTY_TYPE_SET, 0, 3, STATUS_BUFFER_TOO_SMALL, 0, false},
    {"set without data", kValue, KSPROPERTY_TYPE_SET, 0, 0, STATUS_BUFFER_TOO_SMALL, 0, false},
    // The indexed item wants a 32-byte request.
    {"request without its index", kIndexed, KSPROPERTY_TYPE_GET, 0, 8, STATUS_INVALID_BUFFER_SIZE, 0, false},
    {"request 4 bytes short", kIndexed, KSPROPERTY_TYPE_GET, 4, 8, STATUS_INVALID_BUFFER_SIZE, 0, false},
    {"indexed", kIndexed, KSPROPERTY_TYPE_GET, 8, 8, STATUS_SUCCESS, 8, true},
    {"get of a set-only item", kFire, KSPROPERTY_TYPE_GET, 0, 4, STATUS_INVALID_DEVICE_REQUEST, 0, false},
    {"unknown item", 99, KSPROPERTY_TYPE_GET, 0, 4, STATUS_NOT_FOUND, 0, false},
    {"neither get nor set", kValue, 0, 0, 4, STATUS_INVALID_PARAMETER, 0, false},
    {"both get and set", kValue, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET, 0, 4, STATUS_INVALID_PARAMETER, 0, false},
};

TEST_F(FilterTest, PropertyRequestsAreCheckedAgainstTheItemBeforeItsHandler) {
  HANDLE handle = OpenControl();
  // Each row is judged by the change in propertyCalls, not the total, because earlier rows on the
  // same handle also run the handler.
  for (const PropertyCase& row : kPropertyCases) {
    SCOPED_TRACE(row.name);
    int before = DriverLog().propertyCalls;
    std::vector<UCHAR> extra(row.extraRequest, 0);
    // With at least 4 tail bytes, the first byte becomes 7. On a little-endian layout this is the
    // leading ULONG of the tail, where the indexed item reads its index.
    if (row.extraRequest >= 4) extra[0] = 7;
    // Data is filled with 0xAA. A zero length passes a null pointer, as a user-mode size query
    // does.
    std::vector<UCHAR> data(row.dataLength, 0xAA);
    Answer answer =
        Property(handle, TESTSETID_Control, row.id, row.flags, data.empty() ? nullptr : data.data(), row.dataLength, extra);
    EXPECT_EQ(answer.status, row.status);
    EXPECT_EQ(answer.information, row.information);
    EXPECT_EQ(DriverLog().propertyCalls - before, row.handlerRuns ? 1 : 0);
  }
  Close(handle);
}

// The caller's buffers against three pages: read-write, read-only, inaccessible. Each row places a request
// and its data by page and offset; requests are checked, lengths and then pages, before anything reads them.
enum Page : int { kReadWrite = 0, kReadOnly = 1, kNoAccess = 2 };
// Where a buffer starts: one of the three mapped pages and a byte offset into it.
struct Place {
  Page page;
  ULONG offset;
};
struct BoundaryCase {
  const char* name;
  ULONG code;
  ULONG flags;  // property flags or event flags
  Place request;
  // The length claimed for the request, which may be more than the page holds.
  ULONG requestLength;
  Place data;
  ULONG dataLength;
  NTSTATUS status;
};

// The 8 bytes left before the page end mean a 24-byte KSPROPERTY placed at kNearPageEnd runs 16
// bytes into the next page.
constexpr ULONG kPageBytes = 4096;
constexpr ULONG kNearPageEnd = kPageBytes - 8;
// Size rows fail before any page is touched. In the read-only rows, set data and the request only
// need to be readable, while get data must be writable. The event rows put the enable data, or the
// disable request itself, on the inaccessible page.
const BoundaryCase kBoundaryCases[] = {
    // (0xFFFFFFF9 + 7) rounds to 2^32, which wraps to 0 in 32 bits: the system block would hold only the request.
    {"data length rounding past 2^32", IOCTL_KS_PROPERTY, KSPROPERTY_TYPE_GET, {kReadWrite, 0}, sizeof(KSPROPERTY),
     {kReadWrite, 64}, 0xFFFFFFF9, STATUS_INVALID_BUFFER_SIZE},
    // 8 bytes of data + (2^32 - 8) bytes of request = 2^32.
    {"request length summing to 2^32", IOCTL_KS_PROPERTY, KSPROPERTY_TYPE_GET, {kReadWrite, 0}, 0xFFFFFFF8,
     {kReadWrite, 64}, 8, STATUS_INVALID_BUFFER_SIZE},
    {"request on an inaccessible page", IOCTL_KS_PROPERTY, KSPROPERTY_TYPE_GET, {kNoAccess, 0}, sizeof(KSPROPERTY),
     {kReadWrite, 64}, 4, STATUS_ACCESS_VIOLATION},
    {"request running into an inaccessible page", IOCTL_KS_PROPERTY, KSPROPERTY_TYPE_GET, {kReadOnly, kNearPageEnd},
     sizeof(KSPROPERTY), {kReadWrite, 64}, 4, STATUS_ACCESS_VIOLATION},
    {"get into an inaccessible page", IOCTL_KS_PROPERTY, KSPROPERTY_TYPE_GET, {kReadWrite, 0}, sizeof(KSPROPERTY),
     {kNoAccess, 0}, 4, STATUS_ACCESS_VIOLATION},
    {"get into a read-only page", IOCTL_KS_PROPERTY, KSPROPERTY_TYPE_GET, {kReadWrite, 0}, sizeof(KSPROPERTY),
     {kReadOnly, 0}, 4, STATUS_ACCESS_VIOLATION},
    {"set from an inaccessible page", IOCTL_KS_PROPERTY, KSPROPERTY_TYPE_SET, {kReadWrite, 0}, sizeof(KSPROPERTY),
     {kNoAccess, 0}, 4, STATUS_ACCESS_VIOLATION},
    {"set from a read-only page", IOCTL_KS_PROPERTY, KSPROPERTY_TYPE_SET, {kReadWrite, 0}, sizeof(KSPROPERTY),
     {kReadOnly, 0}, 4, STATUS_SUCCESS},
    {"request on a read-only page", IOCTL_KS_PROPERTY, KSPROPERTY_TYPE_GET, {kReadOnly, 0}, sizeof(KSPROPERTY),
     {kReadWrite, 64}, 4, STATUS_SUCCESS},
    {"event data on an inaccessible page", IOCTL_KS_ENABLE_EVENT, KSEVENT_TYPE_ENABLE, {kReadWrite, 0},
     sizeof(KSEVENT), {kNoAccess, 0}, sizeof(KSEVENTDATA), STATUS_ACCESS_VIOLATION},
    {"event disabled by data on an inaccessible page", IOCTL_KS_DISABLE_EVENT, 0, {kNoAccess, 0},
     sizeof(KSEVENTDATA), {kReadWrite, 64}, 0, STATUS_ACCESS_VIOLATION},
};

TEST_F(FilterTest, CallersBuffersAreCheckedBeforeAnythingReadsThem) {
  static_assert(kPageBytes % 4096 == 0);
  // The offsets and mprotect ranges assume 4096-byte pages, so on another page size the test stops
  // instead of placing its rows wrongly.
  ASSERT_EQ(sysconf(_SC_PAGESIZE), static_cast<long>(kPageBytes));
  auto* pages = static_cast<UCHAR*>(
      mmap(nullptr, 3 * kPageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  // Every readable place holds a valid get of the control set.
  for (ULONG offset : {0u, kNearPageEnd}) {
    for (int page : {kReadWrite, kReadOnly}) {
      KSPROPERTY header{};
      header.Set = TESTSETID_Control;
      header.Id = kValue;
      header.Flags = KSPROPERTY_TYPE_GET;
      std::memcpy(pages + page * kPageBytes + offset, &header, std::min<size_t>(sizeof(header), kPageBytes - offset));
    }
  }
  // The first page stays read-write, the second becomes read-only and the third inaccessible.
  ASSERT_EQ(mprotect(pages + kPageBytes, kPageBytes, PROT_READ), 0);
  ASSERT_EQ(mprotect(pages + 2 * kPageBytes, kPageBytes, PROT_NONE), 0);
  HANDLE handle = OpenControl();
  for (const BoundaryCase& row : kBoundaryCases) {
    SCOPED_TRACE(row.name);
    // Only read-write requests are rewritten per row, taking that row's flags. KSEVENT and
    // KSPROPERTY share the KSIDENTIFIER layout, so one header serves both property and event rows.
    UCHAR* request = pages + row.request.page * kPageBytes + row.request.offset;
    if (row.request.page == kReadWrite) {
      KSIDENTIFIER header{};
      header.Set = TESTSETID_Control;
      header.Id = kValue;
      header.Flags = row.flags;
      std::memcpy(request, &header, sizeof(header));
    }
    int before = DriverLog().propertyCalls;
    Answer answer = Control(handle, row.code, request, row.requestLength,
                            pages + row.data.page * kPageBytes + row.data.offset, row.dataLength);
    EXPECT_EQ(answer.status, row.status);
    // Successful rows may run the handler, so only refused rows must leave the count unchanged.
    if (row.status != STATUS_SUCCESS) {
      EXPECT_EQ(DriverLog().propertyCalls, before) << "the handler ran";
    }
  }
  Close(handle);
  munmap(pages, 3 * kPageBytes);
}

// A request one byte shorter than KSPROPERTY is refused before any handler runs. The count is
// still 0 because each test gets a new device.
TEST_F(FilterTest, RequestShorterThanKsPropertyIsRefused) {
  HANDLE handle = OpenControl();
  KSPROPERTY request{};
  request.Set = TESTSETID_Control;
  request.Flags = KSPROPERTY_TYPE_GET;
  ULONG data;
  EXPECT_EQ(Control(handle, IOCTL_KS_PROPERTY, &request, sizeof(request) - 1, &data, sizeof(data)).status,
            STATUS_INVALID_BUFFER_SIZE);
  EXPECT_EQ(DriverLog().propertyCalls, 0);
  Close(handle);
}

TEST_F(FilterTest, GetAnswersWhatTheHandlerWroteAndSetPassesTheCallersData) {
  HANDLE handle = OpenControl();
  ULONG pair[2] = {};
  // Eight tail bytes make the 32-byte indexed request, with index 9 in the first ULONG. The
  // handler is expected to fill the pair with 9 and 18.
  ASSERT_EQ(Property(handle, TESTSETID_Control, kIndexed, KSPROPERTY_TYPE_GET, pair, sizeof(pair),
                     {9, 0, 0, 0, 0, 0, 0, 0})
                .status,
            STATUS_SUCCESS);
  EXPECT_EQ(pair[0], 9u);
  EXPECT_EQ(pair[1], 18u);
  // A set followed by a get on the same filter shows that the value passes through the handler
  // into the filter's state and comes back unchanged.
  ULONG value = 0xBEEF;
  ASSERT_EQ(Property(handle, TESTSETID_Control, kValue, KSPROPERTY_TYPE_SET, &value, sizeof(value)).status,
            STATUS_SUCCESS);
  value = 0;
  ASSERT_EQ(Property(handle, TESTSETID_Control, kValue, KSPROPERTY_TYPE_GET, &value, sizeof(value)).status,
            STATUS_SUCCESS);
  EXPECT_EQ(value, 0xBEEFu);
  Close(handle);
}

// caller_ is read on every open and request, so changing it between iterations makes that open and
// its request come from the chosen caller. answer starts as {9, 9}, so a handler that writes
// nothing fails both checks.
TEST_F(FilterTest, HandlersSeeTheCallersBitnessAndMode) {
  for (bool thirtyTwoBit : {false, true}) {
    caller_.thirtyTwoBit = thirtyTwoBit;
    HANDLE handle = OpenControl();
    ULONG answer[2] = {9, 9};
    ASSERT_EQ(Property(handle, TESTSETID_Control, kCaller, KSPROPERTY_TYPE_GET, answer, sizeof(answer)).status,
              STATUS_SUCCESS);
    EXPECT_EQ(answer[0], thirtyTwoBit ? 1u : 0u);
    EXPECT_EQ(answer[1], static_cast<ULONG>(UserMode));
    Close(handle);
  }
}

TEST_F(FilterTest, LayerServesPinTypesAndTopologyOfTheDescriptor) {
  HANDLE handle = OpenStream();
  ULONG count = 0;
  ASSERT_EQ(Property(handle, KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, KSPROPERTY_TYPE_GET, &count, sizeof(count)).status,
            STATUS_SUCCESS);
  EXPECT_EQ(count, 4u);

  // Builds the 8-byte tail after KSPROPERTY with the pin id first, making a 32-byte request.
  auto pinRequest = [](ULONG pinId) {
    std::vector<UCHAR> extra(8, 0);
    std::memcpy(extra.data(), &pinId, sizeof(pinId));
    return extra;
  };
  KSPIN_DATAFLOW flow{};
  ASSERT_EQ(Property(handle, KSPROPSETID_Pin, KSPROPERTY_PIN_DATAFLOW, KSPROPERTY_TYPE_GET, &flow, sizeof(flow),
                     pinRequest(kRenderPin))
                .status,
            STATUS_SUCCESS);
  EXPECT_EQ(flow, KSPIN_DATAFLOW_IN);
  // With four pin types, the ids run from 0 to 3, so 4 is refused as a parameter.
  EXPECT_EQ(Property(handle, KSPROPSETID_Pin, KSPROPERTY_PIN_DATAFLOW, KSPROPERTY_TYPE_GET, &flow, sizeof(flow),
                     pinRequest(4))
                .status,
            STATUS_INVALID_PARAMETER);

  // Lists answer their size first, then themselves.
  Answer size = Property(handle, KSPROPSETID_Pin, KSPROPERTY_PIN_DATARANGES, KSPROPERTY_TYPE_GET, nullptr, 0,
                         pinRequest(kCapturePin));
  // Null data with length 0 asks for the size: STATUS_BUFFER_OVERFLOW, with the list's length in
  // Information. That length is a KSMULTIPLE_ITEM header plus one audio range, and it sizes the
  // second call exactly.
  ASSERT_EQ(size.status, STATUS_BUFFER_OVERFLOW);
  ASSERT_EQ(size.information, sizeof(KSMULTIPLE_ITEM) + sizeof(KSDATARANGE_AUDIO));
  std::vector<UCHAR> ranges(size.information);
  ASSERT_EQ(Property(handle, KSPROPSETID_Pin, KSPROPERTY_PIN_DATARANGES, KSPROPERTY_TYPE_GET, ranges.data(),
                     static_cast<ULONG>(ranges.size()), pinRequest(kCapturePin))
                .status,
            STATUS_SUCCESS);
  KSDATARANGE_AUDIO range;
  std::memcpy(&range, ranges.data() + sizeof(KSMULTIPLE_ITEM), sizeof(range));
  EXPECT_EQ(range.MaximumSampleFrequency, 96000u);

  // There is room for three connections, but the answer counts two, and its Size covers only the
  // header plus those two.
  KSTOPOLOGY_CONNECTION connections[3];
  UCHAR buffer[sizeof(KSMULTIPLE_ITEM) + sizeof(connections)];
  Answer topology = Property(handle, KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_CONNECTIONS, KSPROPERTY_TYPE_GET,
                             buffer, sizeof(buffer));
  ASSERT_EQ(topology.status, STATUS_SUCCESS);
  KSMULTIPLE_ITEM list;
  std::memcpy(&list, buffer, sizeof(list));
  EXPECT_EQ(list.Count, 2u);
  EXPECT_EQ(list.Size, sizeof(KSMULTIPLE_ITEM) + 2 * sizeof(KSTOPOLOGY_CONNECTION));
  Close(handle);
}

TEST_F(FilterTest, TopologyRequestsReachTheNodesOwnTable) {
  HANDLE handle = OpenStream();
  // The 8-byte tail turns the request into a KSP_NODE: the node id, then a reserved ULONG.
  auto nodeRequest = [](ULONG nodeId) {
    std::vector<UCHAR> extra(8, 0);
    std::memcpy(extra.data(), &nodeId, sizeof(nodeId));
    return extra;
  };
  // id starts at 99, so the expected 0 can only come from the node's handler.
  ULONG id = 99;
  EXPECT_EQ(Property(handle, TESTSETID_Control, kNodeId, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY, &id,
                     sizeof(id), nodeRequest(0))
                .status,
            STATUS_SUCCESS);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(Property(handle, TESTSETID_Control, kNodeId, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY, &id,
                     sizeof(id), nodeRequest(1))
                .status,
            STATUS_INVALID_DEVICE_REQUEST)
      << "the filter has one node";
  // Without the tail the request is only a KSPROPERTY, which is too short for the node form.
  EXPECT_EQ(Property(handle, TESTSETID_Control, kNodeId, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY, &id,
                     sizeof(id))
                .status,
            STATUS_INVALID_BUFFER_SIZE)
      << "a topology request is a KSP_NODE";
  // Without KSPROPERTY_TYPE_TOPOLOGY the request goes to the filter's own table, which has no
  // kNodeId.
  EXPECT_EQ(Property(handle, TESTSETID_Control, kNodeId, KSPROPERTY_TYPE_GET, &id, sizeof(id), nodeRequest(0)).status,
            STATUS_NOT_FOUND)
      << "the node's items are not the filter's";
  Close(handle);
}

TEST_F(FilterTest, DataIntersectionAsksTheDriverForTheSizeThenTheFormat) {
  HANDLE handle = OpenStream();
  // The tail is the rest of a KSP_PIN (the pin id and a reserved ULONG, 8 bytes), followed by a
  // KSMULTIPLE_ITEM that holds one client range.
  std::vector<UCHAR> request(sizeof(ULONG) * 2 + sizeof(KSMULTIPLE_ITEM) + sizeof(KSDATARANGE_AUDIO), 0);
  ULONG pinId = kCapturePin;
  std::memcpy(request.data(), &pinId, sizeof(pinId));
  // Size covers the list header and its single range; Count is 1.
  KSMULTIPLE_ITEM list{sizeof(KSMULTIPLE_ITEM) + sizeof(KSDATARANGE_AUDIO), 1};
  KSDATARANGE_AUDIO client{};
  client.DataRange.FormatSize = sizeof(client);
  client.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
  // A wildcard subformat leaves the choice to the driver. The client accepts up to 8 channels, 8
  // to 32 bits and 8000 to 48000 Hz.
  client.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_WILDCARD;
  client.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
  client.MaximumChannels = 8;
  client.MinimumBitsPerSample = 8;
  client.MaximumBitsPerSample = 32;
  client.MinimumSampleFrequency = 8000;
  client.MaximumSampleFrequency = 48000;
  std::memcpy(request.data() + 8, &list, sizeof(list));
  std::memcpy(request.data() + 8 + sizeof(list), &client, sizeof(client));

  // The size is asked first, then the format, and both calls reach the driver, so intersections
  // counts 2. The format is a KSDATAFORMAT followed by a WAVEFORMATEXTENSIBLE, and its rate is the
  // client's 48000 maximum.
  Answer size = Property(handle, KSPROPSETID_Pin, KSPROPERTY_PIN_DATAINTERSECTION, KSPROPERTY_TYPE_GET, nullptr, 0,
                         request);
  ASSERT_EQ(size.status, STATUS_BUFFER_OVERFLOW);
  ASSERT_EQ(size.information, sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEXTENSIBLE));
  std::vector<UCHAR> format(size.information);
  Answer answer = Property(handle, KSPROPSETID_Pin, KSPROPERTY_PIN_DATAINTERSECTION, KSPROPERTY_TYPE_GET,
                           format.data(), static_cast<ULONG>(format.size()), request);
  ASSERT_EQ(answer.status, STATUS_SUCCESS);
  WAVEFORMATEXTENSIBLE wave;
  std::memcpy(&wave, format.data() + sizeof(KSDATAFORMAT), sizeof(wave));
  EXPECT_EQ(wave.Format.nSamplesPerSec, 48000u);
  EXPECT_EQ(DriverLog().intersections, 2);

  client.MaximumSampleFrequency = 22050;  // below every rate of the pin
  // The range is rewritten in place, and the rest of the request buffer is unchanged.
  std::memcpy(request.data() + 8 + sizeof(list), &client, sizeof(client));
  EXPECT_EQ(Property(handle, KSPROPSETID_Pin, KSPROPERTY_PIN_DATAINTERSECTION, KSPROPERTY_TYPE_GET, format.data(),
                     static_cast<ULONG>(format.size()), request)
                .status,
            STATUS_NO_MATCH);
  Close(handle);
}

// The enable binds event 0 of the control set to the user's event handle, and setting kFire
// signals it.
TEST_F(FilterTest, EnabledEventSetsTheUsersEventUntilDisabled) {
  HANDLE handle = OpenControl();
  UserEvent event;
  KSEVENT request{};
  request.Set = TESTSETID_Control;
  request.Id = 0;
  request.Flags = KSEVENT_TYPE_ENABLE;
  KSEVENTDATA data{};
  data.NotificationType = KSEVENTF_EVENT_HANDLE;
  data.EventHandle.Event = event.Handle();
  ASSERT_EQ(Control(handle, IOCTL_KS_ENABLE_EVENT, &request, sizeof(request), &data, sizeof(data)).status,
            STATUS_SUCCESS);
  ULONG unused = 0;
  ASSERT_EQ(Property(handle, TESTSETID_Control, kFire, KSPROPERTY_TYPE_SET, &unused, sizeof(unused)).status,
            STATUS_SUCCESS);
  EXPECT_TRUE(event.Signalled());

  // Disable takes the same KSEVENTDATA as input to find the enabled entry. After it, a fire leaves
  // the event clear, and a second disable finds nothing, giving STATUS_UNSUCCESSFUL.
  event.Reset();
  ASSERT_EQ(Control(handle, IOCTL_KS_DISABLE_EVENT, &data, sizeof(data), nullptr, 0).status, STATUS_SUCCESS);
  ASSERT_EQ(Property(handle, TESTSETID_Control, kFire, KSPROPERTY_TYPE_SET, &unused, sizeof(unused)).status,
            STATUS_SUCCESS);
  EXPECT_FALSE(event.Signalled());
  EXPECT_EQ(Control(handle, IOCTL_KS_DISABLE_EVENT, &data, sizeof(data), nullptr, 0).status, STATUS_UNSUCCESSFUL);
  Close(handle);
}

TEST_F(FilterTest, EventEnablingIsCheckedAndOneShotEventsGoAfterFiring) {
  HANDLE handle = OpenControl();
  UserEvent event;
  KSEVENT request{};
  request.Set = TESTSETID_Control;
  request.Flags = KSEVENT_TYPE_ENABLE;
  KSEVENTDATA data{};
  data.NotificationType = KSEVENTF_EVENT_HANDLE;
  data.EventHandle.Event = event.Handle();
  // Each refusal comes before anything is enabled: data 8 bytes short of KSEVENTDATA is too small,
  // an unknown id is not found, and a handle that names no event is invalid.
  EXPECT_EQ(Control(handle, IOCTL_KS_ENABLE_EVENT, &request, sizeof(request), &data, sizeof(data) - 8).status,
            STATUS_BUFFER_TOO_SMALL);
  request.Id = 5;
  EXPECT_EQ(Control(handle, IOCTL_KS_ENABLE_EVENT, &request, sizeof(request), &data, sizeof(data)).status,
            STATUS_NOT_FOUND);
  request.Id = 0;
  data.EventHandle.Event = reinterpret_cast<HANDLE>(0x7FFC);
  EXPECT_EQ(Control(handle, IOCTL_KS_ENABLE_EVENT, &request, sizeof(request), &data, sizeof(data)).status,
            STATUS_INVALID_HANDLE);

  data.EventHandle.Event = event.Handle();
  // A one-shot entry signals on its first fire and is then gone. The second fire, whose status is
  // ignored, leaves the event clear.
  request.Flags = KSEVENT_TYPE_ONESHOT;
  ASSERT_EQ(Control(handle, IOCTL_KS_ENABLE_EVENT, &request, sizeof(request), &data, sizeof(data)).status,
            STATUS_SUCCESS);
  ULONG unused = 0;
  Property(handle, TESTSETID_Control, kFire, KSPROPERTY_TYPE_SET, &unused, sizeof(unused));
  EXPECT_TRUE(event.Signalled());
  event.Reset();
  Property(handle, TESTSETID_Control, kFire, KSPROPERTY_TYPE_SET, &unused, sizeof(unused));
  EXPECT_FALSE(event.Signalled()) << "a one-shot event fires once";
  Close(handle);
}

// caller_ is set before the open, so both the filter and the enable see a 32-bit caller.
TEST_F(FilterTest, ThirtyTwoBitCallerEnablesWithItsShortEventData) {
  caller_.thirtyTwoBit = true;
  HANDLE handle = OpenControl();
  UserEvent event;
  KSEVENT request{};
  request.Set = TESTSETID_Control;
  request.Flags = KSEVENT_TYPE_ENABLE;
  // The 32-bit layout: ULONG type, then a 4-byte handle, then 8 bytes.
  UCHAR data[16] = {};
  // The handle is cut to its low 32 bits, as the 32-bit caller would hold it. The enable succeeds
  // and a fire signals the event, so the layer resolves the event from those 4 bytes.
  ULONG type = KSEVENTF_EVENT_HANDLE;
  auto narrow = static_cast<LONG>(reinterpret_cast<LONG_PTR>(event.Handle()));
  std::memcpy(data, &type, 4);
  std::memcpy(data + 4, &narrow, 4);
  ASSERT_EQ(Control(handle, IOCTL_KS_ENABLE_EVENT, &request, sizeof(request), data, sizeof(data)).status,
            STATUS_SUCCESS);
  ULONG unused = 0;
  Property(handle, TESTSETID_Control, kFire, KSPROPERTY_TYPE_SET, &unused, sizeof(unused));
  EXPECT_TRUE(event.Signalled());
  Close(handle);
}

TEST_F(FilterTest, ClosingFreesTheFiltersEventsAndBag) {
  // The count is taken before the open, so every handle the test makes, the filter's included,
  // must be gone at the end.
  size_t handles = sim::OpenHandleCount();
  HANDLE handle = OpenControl();
  {
    // The UserEvent goes out of scope while it is still enabled, closing its handle before the
    // filter is closed. The filter's close then has to release the entry and the bag.
    UserEvent event;
    KSEVENT request{};
    request.Set = TESTSETID_Control;
    request.Flags = KSEVENT_TYPE_ENABLE;
    KSEVENTDATA data{};
    data.NotificationType = KSEVENTF_EVENT_HANDLE;
    data.EventHandle.Event = event.Handle();
    ASSERT_EQ(Control(handle, IOCTL_KS_ENABLE_EVENT, &request, sizeof(request), &data, sizeof(data)).status,
              STATUS_SUCCESS);
  }
  int freed = DriverLog().bagFrees;
  Close(handle);
  EXPECT_EQ(DriverLog().bagFrees, freed + 1) << "the filter's context went with its bag";
  EXPECT_EQ(sim::OpenHandleCount(), handles);
}

TEST_F(FilterTest, PendedRequestCompletesLaterWithItsData) {
  HANDLE handle = OpenControl();
  ULONG answer = 0;
  Answer pended{};
  // The waiter blocks inside Property until the pended request completes. pended and answer are
  // read only after the join.
  std::thread waiter([&] {
    pended = Property(handle, TESTSETID_Control, kPended, KSPROPERTY_TYPE_GET, &answer, sizeof(answer));
  });
  // The main thread spins until the handler has queued the request. A kComplete sent earlier would
  // find the queue empty, as the last check shows.
  PKSFILTER control = FirstFilterOf(Device(), TESTFILTER_Control);
  while (!OldestPendedRequest(control)) std::this_thread::yield();
  ULONG unused = 0;
  // Completing the queued request gives the waiter success with Information of sizeof(ULONG), and
  // answer then holds the value the handler wrote.
  ASSERT_EQ(Property(handle, TESTSETID_Control, kComplete, KSPROPERTY_TYPE_SET, &unused, sizeof(unused)).status,
            STATUS_SUCCESS);
  waiter.join();
  EXPECT_EQ(pended.status, STATUS_SUCCESS);
  EXPECT_EQ(pended.information, sizeof(ULONG));
  EXPECT_EQ(answer, 0xC0FFEEu);
  EXPECT_EQ(Property(handle, TESTSETID_Control, kComplete, KSPROPERTY_TYPE_SET, &unused, sizeof(unused)).status,
            STATUS_UNSUCCESSFUL)
      << "the queue is empty again";
  Close(handle);
}

TEST_F(FilterTest, CancellingAQueuedRequestCompletesItCancelled) {
  HANDLE handle = OpenControl();
  ULONG answer = 0x5555;
  Answer pended{};
  std::thread waiter([&] {
    pended = Property(handle, TESTSETID_Control, kPended, KSPROPERTY_TYPE_GET, &answer, sizeof(answer));
  });
  PKSFILTER control = FirstFilterOf(Device(), TESTFILTER_Control);
  PIRP irp;
  while (!(irp = OldestPendedRequest(control))) std::this_thread::yield();
  // The queued IRP can be cancelled, and it completes with STATUS_CANCELLED. answer keeps 0x5555
  // because no data is copied back, and the queue is left empty.
  EXPECT_TRUE(IoCancelIrp(irp));
  waiter.join();
  EXPECT_EQ(pended.status, STATUS_CANCELLED);
  EXPECT_EQ(answer, 0x5555u) << "nothing is copied back";
  EXPECT_EQ(OldestPendedRequest(control), nullptr);
  Close(handle);
}

}  // namespace
}  // namespace kstest
