// The control filter as user mode reaches it: the driver plugged in on the emulated interface's bus port,
// its control filter opened by its interface path and asked through IOCTL_KS_PROPERTY, from 64-bit and
// 32-bit callers. The engine is the real one on the emulated interface. Most tests keep the machine's clock
// still, so its streams move no data and captured input is delivered by the test at DISPATCH_LEVEL, as the
// capture completion does; the loopback session advances the clock and runs the whole USB path.
#include <ControlFilter.h>
#include <ControlFilterContext.h>
#include <DeviceContext.h>
#include <HardwareModel.h>
#include <QpcTime.h>
#include <StreamHub.h>

#include <km/PnpManager.h>
#include <km/UserIo.h>
#include <km/Verifier.h>
#include <ksmedia.h>

#include <gtest/gtest.h>

#include <sim/HandleTable.h>
#include <sim/MachineThread.h>
#include <sim/Object.h>
#include <sim/UsbBus.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "AudioPathFixture.h"
#include "HandleEvent.h"
#include "HostSide.h"
#include "PluggedDevice.h"

namespace {

using audiopath::AtDispatch;
using hostside::HostBuffers;
using hostside::kIn;
using hostside::kOut;

constexpr ULONG kNoIndex = 0xFFFFFFFF;

struct Answer {
  NTSTATUS status;
  ULONG_PTR information;
};

class ControlFilterTest : public PluggedDeviceTest {
 protected:
  // At high speed a control request made while streams run waits for their next completion, which never
  // comes while the clock stands still: the interface runs at full speed here.
  ControlFilterTest() { options_.speed = hw::UsbSpeed::Full; }
  void SetUp() override {
    PluggedDeviceTest::SetUp();
    path_ = ControlPath();
    ASSERT_FALSE(path_.empty());
  }
  void TearDown() override {
    // The driver-wide values outlive every handle: put them back for the next test.
    if (Node().State() == kernel::DeviceNodeState::Started) {
      HANDLE handle = Open();
      SetU32(handle, KSPROPSETID_DriverControl, KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE, 44100);
      SetU32(handle, KSPROPSETID_DriverControl, KSPROPERTY_DRIVERCONTROL_BUFFER_SIZE, 512);
      Close(handle);
    }
    EXPECT_EQ(open_.load(), 0) << "handles left open";
    PluggedDeviceTest::TearDown();
  }

  AudioBufferRing& Ring() { return Context()->model->ModelGetEngine()->ring; }
  // The context of the control filter opened last (the device lists them newest first).
  ControlFilterContext* NewestContext() {
    FilterListNode* node = Context()->controlFilters;
    return node != nullptr ? ControlFilterContext::FromFilter(node->filter) : nullptr;
  }

  HANDLE Open(ULONG share = FILE_SHARE_READ | FILE_SHARE_WRITE, bool thirtyTwoBit = false) {
    HANDLE handle = nullptr;
    kernel::UserCaller caller{thirtyTwoBit};
    EXPECT_EQ(kernel::UserCreateFile(path_, nullptr, GENERIC_READ | GENERIC_WRITE, share, caller, &handle),
              STATUS_SUCCESS);
    if (handle != nullptr) ++open_;
    return handle;
  }
  void Close(HANDLE handle) {
    EXPECT_TRUE(sim::CloseHandle(handle));
    --open_;
  }

  Answer Request(HANDLE handle, const void* request, ULONG requestLength, void* data, ULONG dataLength,
                 bool thirtyTwoBit = false) {
    Answer answer{};
    kernel::UserCaller caller{thirtyTwoBit};
    answer.status = kernel::UserDeviceIoControl(handle, IOCTL_KS_PROPERTY, const_cast<void*>(request), requestLength,
                                                data, dataLength, caller, &answer.information);
    return answer;
  }
  // A property of set A or B: a 24-byte request, or 32 bytes with `index`.
  Answer Property(HANDLE handle, const GUID& set, ULONG id, ULONG flags, void* data, ULONG dataLength,
                  ULONG index = kNoIndex, bool thirtyTwoBit = false) {
    IndexedPropertyRequest request = {};
    request.property = {set, id, flags};
    request.index = index;
    ULONG length = index == kNoIndex ? sizeof(ControlPropertyHeader) : sizeof(IndexedPropertyRequest);
    return Request(handle, &request, length, data, dataLength, thirtyTwoBit);
  }
  template <typename Record>
  NTSTATUS Get(HANDLE handle, const GUID& set, ULONG id, Record* record, ULONG index = kNoIndex) {
    return Property(handle, set, id, KSPROPERTY_TYPE_GET, record, sizeof(Record), index).status;
  }
  template <typename Record>
  NTSTATUS Set(HANDLE handle, const GUID& set, ULONG id, Record* record, bool thirtyTwoBit = false) {
    return Property(handle, set, id, KSPROPERTY_TYPE_SET, record, sizeof(Record), kNoIndex, thirtyTwoBit).status;
  }
  NTSTATUS SetU32(HANDLE handle, const GUID& set, ULONG id, ULONG value) { return Set(handle, set, id, &value); }
  ULONG GetU32(HANDLE handle, const GUID& set, ULONG id) {
    ULONG value = 0xDEADBEEF;
    EXPECT_EQ(Get(handle, set, id, &value), STATUS_SUCCESS) << "item " << id;
    return value;
  }
  NTSTATUS B(HANDLE handle, ULONG id, ULONG value = 0) { return SetU32(handle, KSPROPSETID_AsioSession, id, value); }

  // Maps both directions (a 64-bit or 32-bit caller's records), hands over the events and starts.
  NTSTATUS StartSession(HANDLE handle, HostBuffers& host, HandleEvent& e0, HandleEvent& e1, bool thirtyTwoBit = false) {
    const GUID& set = KSPROPSETID_AsioSession;
    NTSTATUS status;
    if (thirtyTwoBit) {
      BufferSetRecord32 in = host.Record32(kIn), out = host.Record32(kOut);
      EventPairRecord32 events = {{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e0.handle())),
                                   static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e1.handle()))},
                                  {0, 0}};
      status = Set(handle, set, KSPROPERTY_ASIOSESSION_MAP_INPUT_BUFFERS, &in, true);
      if (NT_SUCCESS(status)) status = Set(handle, set, KSPROPERTY_ASIOSESSION_MAP_OUTPUT_BUFFERS, &out, true);
      if (NT_SUCCESS(status)) status = Set(handle, set, KSPROPERTY_ASIOSESSION_BUFFER_EVENTS, &events, true);
    } else {
      BufferSetRecord64 in = host.Record(kIn), out = host.Record(kOut);
      EventPairRecord64 events = {{reinterpret_cast<uintptr_t>(e0.handle()), reinterpret_cast<uintptr_t>(e1.handle())}};
      status = Set(handle, set, KSPROPERTY_ASIOSESSION_MAP_INPUT_BUFFERS, &in);
      if (NT_SUCCESS(status)) status = Set(handle, set, KSPROPERTY_ASIOSESSION_MAP_OUTPUT_BUFFERS, &out);
      if (NT_SUCCESS(status)) status = Set(handle, set, KSPROPERTY_ASIOSESSION_BUFFER_EVENTS, &events);
    }
    return NT_SUCCESS(status) ? B(handle, KSPROPERTY_ASIOSESSION_START) : status;
  }
  SamplePositionRecord Position(HANDLE handle) {
    SamplePositionRecord position = {};
    EXPECT_EQ(Get(handle, KSPROPSETID_AsioSession, KSPROPERTY_ASIOSESSION_SAMPLE_POSITION, &position), STATUS_SUCCESS);
    return position;
  }

  // Enables event `set` id 0 on the handle, signalling `event`.
  void EnableEvent(HANDLE handle, const GUID& set, HandleEvent& event, KSEVENTDATA* data) {
    KSEVENT request = {};
    request.Set = set;
    request.Id = 0;
    request.Flags = KSEVENT_TYPE_ENABLE;
    *data = {};
    data->NotificationType = KSEVENTF_EVENT_HANDLE;
    data->EventHandle.Event = event.handle();
    ULONG_PTR information;
    ASSERT_EQ(kernel::UserDeviceIoControl(handle, IOCTL_KS_ENABLE_EVENT, &request, sizeof(request), data,
                                          sizeof(*data), kernel::UserCaller{}, &information),
              STATUS_SUCCESS);
  }

  // Captured stereo frames: frame n, channel c holds n * 2 + c + 1.
  static INT32 Sample(ULONG frame, ULONG channel) { return static_cast<INT32>(frame * 2 + channel + 1); }
  void Capture(ULONG frames, ULONG played, ULONG flags = 0) {
    std::vector<INT32> samples(2 * frames);
    for (ULONG f = 0; f < frames; ++f) {
      for (ULONG c = 0; c < 2; ++c) samples[2 * f + c] = Sample(captured_ + f, c);
    }
    const void* planes[1] = {samples.data()};
    captured_ += frames;
    AtDispatch([&] { Ring().RingCaptureData(planes, frames, flags, played, 0); });
  }

  std::u16string path_;
  std::atomic<int> open_{0};
  ULONG captured_ = 0;
};


// Set A's records byte for byte and its small items, on a started device and after a stop.
TEST_F(ControlFilterTest, DriverControlRecords) {
  HANDLE handle = Open();
  const GUID& A = KSPROPSETID_DriverControl;

  DeviceInfoRecord info;
  ASSERT_EQ(Get(handle, A, KSPROPERTY_DRIVERCONTROL_DEVICE_INFO, &info), STATUS_SUCCESS);
  EXPECT_EQ(info.inputChannels, 2u);
  EXPECT_EQ(info.outputChannels, 2u);
  EXPECT_EQ(info.productId, 0x0201u);
  EXPECT_EQ(info.one, 1u);
  EXPECT_EQ(info.modelInfoHead, 533u);
  EXPECT_STREQ(info.productName, "Tarvix");
  EXPECT_EQ(info.inputKinds[1], CHANNEL_KIND_LINE);
  EXPECT_EQ(info.inputKinds[2], 0u) << "past the channels nothing is written";
  EXPECT_EQ(info.outputKinds[0], CHANNEL_KIND_LINE);
  EXPECT_EQ(info.modelInfoTail, 96u);

  // bcdDevice 0x0142 reads as firmware 1.4.2.
  DriverVersionRecord version;
  ASSERT_EQ(Get(handle, A, KSPROPERTY_DRIVERCONTROL_VERSION, &version), STATUS_SUCCESS);
  const ULONG expected[9] = {5, 10, 0, 6029, 0, 1, 4, 2, 0};
  EXPECT_EQ(memcmp(&version, expected, sizeof(expected)), 0);

  struct Row {
    ULONG id;
    ULONG value;
  } rows[] = {
      {KSPROPERTY_DRIVERCONTROL_BUFFER_SIZE, 512},
      {KSPROPERTY_DRIVERCONTROL_CLOCK_STATUS, 1},
      {KSPROPERTY_DRIVERCONTROL_STREAMING_ACTIVE, 0},
      {KSPROPERTY_DRIVERCONTROL_STREAMING_UNAVAILABLE, 0},
      {KSPROPERTY_DRIVERCONTROL_ENGINE_FLAG, 0},  // full speed
  };
  for (const Row& row : rows) EXPECT_EQ(GetU32(handle, A, row.id), row.value) << "item " << row.id;

  SampleRateStateRecord state;
  ASSERT_EQ(Get(handle, A, KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE_STATE, &state), STATUS_SUCCESS);
  EXPECT_EQ(state.rateCount, 4u);
  EXPECT_EQ(state.selectedIndex, 0u);
  EXPECT_EQ(state.activeIndex, SAMPLE_RATE_NOT_ACTIVE);
  SampleRateByIndexRecord byIndex;
  ASSERT_EQ(Get(handle, A, KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE_BY_INDEX, &byIndex, 0), STATUS_SUCCESS);
  EXPECT_EQ(byIndex.sequence, state.sequence);
  EXPECT_EQ(byIndex.index, 0u);
  EXPECT_EQ(byIndex.rate, 44100u);
  EXPECT_EQ(Get(handle, A, KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE_BY_INDEX, &byIndex, 4), STATUS_UNSUCCESSFUL);

  // The clock: one source, selected. A caller with another sequence is told its request was not taken.
  ClockState clock;
  ASSERT_EQ(Get(handle, A, KSPROPERTY_DRIVERCONTROL_CLOCK_SOURCE, &clock), STATUS_SUCCESS);
  EXPECT_EQ(clock.sequence, 0u);
  EXPECT_EQ(clock.sourceCount, 1u);
  EXPECT_EQ(clock.selectedSource, 0u);
  ClockState stale = {1, 1, 0};
  EXPECT_EQ(Set(handle, A, KSPROPERTY_DRIVERCONTROL_CLOCK_SOURCE, &stale), STATUS_UNSUCCESSFUL);
  ClockState same = {0, 1, 0}, other = {0, 1, 1};
  EXPECT_EQ(Set(handle, A, KSPROPERTY_DRIVERCONTROL_CLOCK_SOURCE, &same), STATUS_UNSUCCESSFUL) << "already selected";
  EXPECT_EQ(Set(handle, A, KSPROPERTY_DRIVERCONTROL_CLOCK_SOURCE, &other), STATUS_UNSUCCESSFUL);
  ClockSourceId id;
  memset(&id, 0xFF, sizeof(id));
  EXPECT_EQ(Get(handle, A, KSPROPERTY_DRIVERCONTROL_CLOCK_SOURCE_ID, &id, 0), STATUS_SUCCESS);
  EXPECT_EQ(id.bytes[0] | id.bytes[15], 0);
  EXPECT_EQ(Get(handle, A, KSPROPERTY_DRIVERCONTROL_CLOCK_SOURCE_ID, &id, 1), STATUS_UNSUCCESSFUL);

  // The model refuses settings and commands, and says so.
  ModelSettingRecord setting = {1, 100};
  EXPECT_EQ(Set(handle, A, KSPROPERTY_DRIVERCONTROL_MODEL_SETTING, &setting), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(SetU32(handle, A, KSPROPERTY_DRIVERCONTROL_MODEL_COMMAND, 1), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(SetU32(handle, A, KSPROPERTY_DRIVERCONTROL_CLIENT_FLAG, 1), STATUS_SUCCESS);
  std::vector<UCHAR> block(MODEL_DATA_BYTES, 0xFF);
  EXPECT_EQ(Property(handle, A, KSPROPERTY_DRIVERCONTROL_MODEL_DATA, KSPROPERTY_TYPE_GET, block.data(),
                     MODEL_DATA_BYTES).status,
            STATUS_SUCCESS);
  EXPECT_EQ(block[0] | block[1023], 0);

  // A stopped device: the ready items fail, the flags read 0.
  ASSERT_EQ(Node().Stop(), STATUS_SUCCESS);
  EXPECT_EQ(Get(handle, A, KSPROPERTY_DRIVERCONTROL_VERSION, &version), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(GetU32(handle, A, KSPROPERTY_DRIVERCONTROL_STREAMING_UNAVAILABLE), 0u);
  EXPECT_EQ(GetU32(handle, A, KSPROPERTY_DRIVERCONTROL_ENGINE_FLAG), 0u);
  Close(handle);
  ASSERT_EQ(Node().Start(), STATUS_SUCCESS);
}

// A rate that is not listed fails; one requested while a client streams at another rate fails but stays
// requested, and the device goes to it once the client stops. Event A comes with every rate request.
TEST_F(ControlFilterTest, RateRequestsFollowTheClients) {
  HANDLE session = Open(), other = Open();
  const GUID& A = KSPROPSETID_DriverControl;
  HandleEvent changed;
  KSEVENTDATA changedData;
  EnableEvent(other, A, changed, &changedData);

  EXPECT_EQ(SetU32(other, A, KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE, 32000), STATUS_UNSUCCESSFUL);
  EXPECT_TRUE(changed.Take());

  HostBuffers host(64);
  HandleEvent e0, e1;
  ASSERT_EQ(StartSession(session, host, e0, e1), STATUS_SUCCESS);
  EXPECT_EQ(GetU32(session, KSPROPSETID_AsioSession, KSPROPERTY_ASIOSESSION_RUNNING), 1u);
  EXPECT_EQ(GetU32(other, A, KSPROPERTY_DRIVERCONTROL_STREAMING_ACTIVE), 1u);
  changed.Take();
  EXPECT_EQ(SetU32(other, A, KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE, 96000), STATUS_UNSUCCESSFUL);
  EXPECT_TRUE(changed.Take());
  SampleRateStateRecord state;
  ASSERT_EQ(Get(other, A, KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE_STATE, &state), STATUS_SUCCESS);
  EXPECT_EQ(state.selectedIndex, 3u) << "the requested rate";
  EXPECT_EQ(state.activeIndex, 0u) << "the rate streaming goes on at";

  EXPECT_EQ(B(session, KSPROPERTY_ASIOSESSION_STOP), STATUS_SUCCESS);
  ULONG sequence, index;
  Ring().GetCurrentClockInfo(&sequence, &index);
  EXPECT_EQ(index, 3u) << "the device followed the requested rate once the client stopped";
  ASSERT_EQ(Get(other, A, KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE_STATE, &state), STATUS_SUCCESS);
  EXPECT_EQ(state.selectedIndex, 3u);
  EXPECT_EQ(state.activeIndex, SAMPLE_RATE_NOT_ACTIVE);
  EXPECT_EQ(SetU32(other, A, KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE, 96000), STATUS_SUCCESS);

  B(session, KSPROPERTY_ASIOSESSION_RELEASE_BUFFER_EVENTS);
  B(session, KSPROPERTY_ASIOSESSION_UNMAP_OUTPUT_BUFFERS);
  B(session, KSPROPERTY_ASIOSESSION_UNMAP_INPUT_BUFFERS);
  Close(session);
  Close(other);
}

// The model's configuration applied again answers 1 and rebuilds nothing, so clients hear nothing; a new one
// rebuilds the wave filters and event A tells every open control filter.
TEST_F(ControlFilterTest, ConfigurationAppliedAgainChangesNothing) {
  HANDLE handle = Open();
  HandleEvent changed;
  KSEVENTDATA changedData;
  EnableEvent(handle, KSPROPSETID_DriverControl, changed, &changedData);
  HardwareModel* model = Context()->model;
  AudioConfiguration configuration;
  model->ModelGetAudioConfig(&configuration);
  EXPECT_EQ(model->ModelApplyAudioConfig(&configuration), 1);
  kernel::Drain();
  EXPECT_FALSE(changed.Take());
  model->ModelBuildAudioConfig(configuration.sequence + 1, &configuration);
  EXPECT_EQ(model->ModelApplyAudioConfig(&configuration), 0);
  kernel::Drain();
  EXPECT_TRUE(changed.Take());
  Close(handle);
}

// The notification event: one per handle until released; set when the device stops and when it goes away;
// a 32-bit caller's handle is widened with its sign; closing the handle releases the event. A rate set on a
// handle of a removed device fails.
TEST_F(ControlFilterTest, NotificationEventOnStopAndRemoval) {
  size_t objects = sim::LiveObjectCount();
  const GUID& A = KSPROPSETID_DriverControl;
  {
    HANDLE handle = Open();
    HandleEvent notify, second;
    NotifyEventRecord64 record = {reinterpret_cast<uintptr_t>(notify.handle())};
    ASSERT_EQ(Set(handle, A, KSPROPERTY_DRIVERCONTROL_NOTIFY_EVENT, &record), STATUS_SUCCESS);
    NotifyEventRecord64 again = {reinterpret_cast<uintptr_t>(second.handle())};
    EXPECT_EQ(Set(handle, A, KSPROPERTY_DRIVERCONTROL_NOTIFY_EVENT, &again), STATUS_UNSUCCESSFUL);

    ASSERT_EQ(Node().Stop(), STATUS_SUCCESS);
    EXPECT_TRUE(notify.Take());
    ASSERT_EQ(Node().Start(), STATUS_SUCCESS);
    EXPECT_FALSE(notify.Take()) << "starting signals nothing";

    EXPECT_EQ(SetU32(handle, A, KSPROPERTY_DRIVERCONTROL_RELEASE_NOTIFY_EVENT, 0), STATUS_SUCCESS);
    NotifyEventRecord32 high = {0x80001234, 0};
    EXPECT_EQ(Set(handle, A, KSPROPERTY_DRIVERCONTROL_NOTIFY_EVENT, &high, true), STATUS_INVALID_HANDLE);
    EXPECT_EQ(NewestContext()->NotifyHandle(), reinterpret_cast<HANDLE>(static_cast<intptr_t>(INT32_MIN + 0x1234)));
    EXPECT_EQ(Set(handle, A, KSPROPERTY_DRIVERCONTROL_NOTIFY_EVENT, &again), STATUS_UNSUCCESSFUL)
        << "the failed handle stays until released";
    SetU32(handle, A, KSPROPERTY_DRIVERCONTROL_RELEASE_NOTIFY_EVENT, 0);
    ASSERT_EQ(Set(handle, A, KSPROPERTY_DRIVERCONTROL_NOTIFY_EVENT, &again), STATUS_SUCCESS);
    Close(handle);
  }
  EXPECT_EQ(sim::LiveObjectCount(), objects) << "closing the handle released the event";

  HANDLE handle = Open();
  HandleEvent notify;
  NotifyEventRecord64 record = {reinterpret_cast<uintptr_t>(notify.handle())};
  ASSERT_EQ(Set(handle, A, KSPROPERTY_DRIVERCONTROL_NOTIFY_EVENT, &record), STATUS_SUCCESS);
  bus_->Unplug();
  kernel::Drain();
  EXPECT_TRUE(notify.Take());
  // The handle outlives the device: a rate asked for now reaches no device and is not reported as taken.
  EXPECT_EQ(SetU32(handle, A, KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE, 96000), STATUS_UNSUCCESSFUL);
  Close(handle);
}

// Set B's items through requests: records, index checks, status reads, the wait queue.
TEST_F(ControlFilterTest, AsioSessionItems) {
  HANDLE handle = Open();
  const GUID& Bset = KSPROPSETID_AsioSession;
  EXPECT_EQ(GetU32(handle, Bset, KSPROPERTY_ASIOSESSION_RUNNING), 0u);
  ULONG value = 0;
  EXPECT_EQ(Get(handle, Bset, KSPROPERTY_ASIOSESSION_UNSUPPORTED, &value), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(Set(handle, Bset, KSPROPERTY_ASIOSESSION_UNSUPPORTED, &value), STATUS_UNSUCCESSFUL);

  ClockSourceList sources;
  ASSERT_EQ(Get(handle, Bset, KSPROPERTY_ASIOSESSION_CLOCK_SOURCES, &sources), STATUS_SUCCESS);
  EXPECT_EQ(sources.count, 1u);
  EXPECT_EQ(sources.entries[0].isCurrentSource, 1);
  EXPECT_STREQ(sources.entries[0].name, "Internal");

  ChannelInfoRecord channel;
  ASSERT_EQ(Get(handle, Bset, KSPROPERTY_ASIOSESSION_OUTPUT_CHANNEL_INFO, &channel, 1), STATUS_SUCCESS);
  EXPECT_EQ(std::u16string(channel.name), u"Out 2");
  EXPECT_EQ(channel.group, 0);
  EXPECT_EQ(Get(handle, Bset, KSPROPERTY_ASIOSESSION_INPUT_CHANNEL_INFO, &channel, 2), STATUS_UNSUCCESSFUL);

  BufferSizeInfoRecord sizes;
  ASSERT_EQ(Get(handle, Bset, KSPROPERTY_ASIOSESSION_BUFFER_SIZE_INFO, &sizes), STATUS_SUCCESS);
  EXPECT_EQ(sizes.minimum, 64);
  EXPECT_EQ(sizes.maximum, 4096);
  EXPECT_EQ(sizes.preferred, 512);
  EXPECT_EQ(sizes.granularity, 32);
  LatenciesRecord latencies = {-1, -1};
  ASSERT_EQ(Get(handle, Bset, KSPROPERTY_ASIOSESSION_LATENCIES, &latencies), STATUS_SUCCESS);
  EXPECT_GT(latencies.input, 0);
  EXPECT_GT(latencies.output, 0);

  EXPECT_EQ(B(handle, KSPROPERTY_ASIOSESSION_SAMPLE_RATE, 48000), STATUS_SUCCESS);
  EXPECT_EQ(B(handle, KSPROPERTY_ASIOSESSION_SAMPLE_RATE, 32000), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(B(handle, KSPROPERTY_ASIOSESSION_BUFFER_INDEX, 2), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(B(handle, KSPROPERTY_ASIOSESSION_BUFFER_INDEX, 0xFFFFFFFF), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(B(handle, KSPROPERTY_ASIOSESSION_START), STATUS_UNSUCCESSFUL) << "nothing mapped";
  EXPECT_EQ(GetU32(handle, Bset, KSPROPERTY_ASIOSESSION_STATUS), 0u);

  // A 64-bit caller's buffer record must hold all its fields, though the item takes 164 bytes.
  HostBuffers host(64);
  BufferSetRecord64 record = host.Record(kIn);
  EXPECT_EQ(Property(handle, Bset, KSPROPERTY_ASIOSESSION_MAP_INPUT_BUFFERS, KSPROPERTY_TYPE_SET, &record,
                     sizeof(BufferSetRecord32)).status,
            STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(Property(handle, Bset, KSPROPERTY_ASIOSESSION_MAP_INPUT_BUFFERS, KSPROPERTY_TYPE_SET, &record,
                     BUFFER_SET_RECORD64_BYTES).status,
            STATUS_SUCCESS);
  B(handle, KSPROPERTY_ASIOSESSION_UNMAP_INPUT_BUFFERS);

  // Stopped: position 0 and the current time in nanoseconds.
  LARGE_INTEGER frequency;
  ULONGLONG before = QpcToNs(frequency.QuadPart, KeQueryPerformanceCounter(&frequency).QuadPart);
  SamplePositionRecord position = {99, 0};
  ASSERT_EQ(Get(handle, Bset, KSPROPERTY_ASIOSESSION_SAMPLE_POSITION, &position), STATUS_SUCCESS);
  ULONGLONG after = QpcToNs(frequency.QuadPart, KeQueryPerformanceCounter(&frequency).QuadPart);
  EXPECT_EQ(position.position, 0u);
  EXPECT_GE(position.systemTimeNs, before);
  EXPECT_LE(position.systemTimeNs, after);

  // Id 13 pends until id 14 completes it, with success and nothing written.
  std::atomic<bool> done{false};
  UCHAR waitData[WAIT_NOTIFICATION_BYTES];
  memset(waitData, 0x5A, sizeof(waitData));
  Answer waited{};
  std::thread waiter([&] {
    waited = Property(handle, Bset, KSPROPERTY_ASIOSESSION_WAIT_NOTIFICATION, KSPROPERTY_TYPE_GET, waitData,
                      sizeof(waitData));
    done = true;
  });
  while (!done) {
    EXPECT_EQ(B(handle, KSPROPERTY_ASIOSESSION_COMPLETE_WAIT), STATUS_SUCCESS);
    std::this_thread::yield();
  }
  waiter.join();
  EXPECT_EQ(waited.status, STATUS_SUCCESS);
  EXPECT_EQ(waited.information, 0u);
  EXPECT_EQ(waitData[0], 0x5A);
  Close(handle);
}

// Id 13 still queued when its handle closes: the close does not wait for a completion that only the closed
// handle could send. The wait ends with success and no data, and the filter closes (its context goes).
TEST_F(ControlFilterTest, WaitQueuedWhenItsHandleClosesEndsAndTheFilterCloses) {
  size_t objects = sim::LiveObjectCount();
  Answer waited{STATUS_INVALID_HANDLE, 0};
  // The close may come before the request took the handle: then the request finds no handle; try again.
  for (int attempt = 0; attempt < 100 && waited.status == STATUS_INVALID_HANDLE; ++attempt) {
    HANDLE handle = Open();
    std::atomic<bool> done{false};
    UCHAR waitData[WAIT_NOTIFICATION_BYTES];
    memset(waitData, 0x5A, sizeof(waitData));
    std::thread waiter([&] {
      waited = Property(handle, KSPROPSETID_AsioSession, KSPROPERTY_ASIOSESSION_WAIT_NOTIFICATION,
                        KSPROPERTY_TYPE_GET, waitData, sizeof(waitData));
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(attempt));
    Close(handle);
    // Only a hang fails: the waiter's thread may be held up for seconds on a busy machine.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(done.load()) << "the wait outlived its handle";
    waiter.join();
    EXPECT_EQ(waitData[0], 0x5A);
  }
  EXPECT_EQ(waited.status, STATUS_SUCCESS);
  EXPECT_EQ(waited.information, 0u);
  EXPECT_EQ(Context()->controlFilters, nullptr) << "the filter closed";
  EXPECT_EQ(sim::LiveObjectCount(), objects);
}

// A second START on a running session would re-prime the halves and the sub-period pointers while delivery
// reads them: it is refused, and the session goes on from where it was.
TEST_F(ControlFilterTest, StartOfARunningSessionIsRefusedWhileDeliveryGoesOn) {
  HostBuffers host(2048);
  HANDLE handle = Open();
  ASSERT_EQ(SetU32(handle, KSPROPSETID_DriverControl, KSPROPERTY_DRIVERCONTROL_BUFFER_SIZE, 2048), STATUS_SUCCESS);
  HandleEvent e0, e1;
  ASSERT_EQ(StartSession(handle, host, e0, e1), STATUS_SUCCESS);
  for (int i = 0; i < 15; ++i) Capture(48, 48);
  std::atomic<bool> running{true};
  std::thread delivery([&] {
    while (running) Capture(512, 512);
  });
  for (int i = 0; i < 50; ++i) EXPECT_EQ(B(handle, KSPROPERTY_ASIOSESSION_START), STATUS_UNSUCCESSFUL);
  running = false;
  delivery.join();
  EXPECT_EQ(GetU32(handle, KSPROPSETID_AsioSession, KSPROPERTY_ASIOSESSION_RUNNING), 1u);
  EXPECT_EQ(B(handle, KSPROPERTY_ASIOSESSION_STOP), STATUS_SUCCESS);
  EXPECT_EQ(B(handle, KSPROPERTY_ASIOSESSION_START), STATUS_SUCCESS) << "a stopped session starts again";
  EXPECT_EQ(B(handle, KSPROPERTY_ASIOSESSION_STOP), STATUS_SUCCESS);
  Close(handle);
}

// A host's session through requests alone, from a 64-bit and from a 32-bit caller, with 64-frame buffers
// against the buffer size of 512 (the period follows the buffers; the guard pages behind them would fault).
// Start sets half 1's event; each period fills the half the host gets back with the captured frames sample
// for sample and sets the entered half's event; position and time advance; a half never reported sets its
// status bit, as does an input overflow; a restart of the stream restarts the session at the next report of
// half 1. (Where the outputs land in the render ring is the exchange's own test.)
class SessionTest : public ControlFilterTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SessionTest, ThroughRequests) {
  const GUID& Bset = KSPROPSETID_AsioSession;
  const bool thirtyTwoBit = GetParam();
  {
    // A 32-bit process's buffers lie below 4 GB.
    HostBuffers host(64, thirtyTwoBit ? reinterpret_cast<void*>(0x30000000) : nullptr);
    if (!host.Placed()) GTEST_SKIP() << "the range at 768 MB is taken in this process";
    HANDLE handle = Open(FILE_SHARE_READ | FILE_SHARE_WRITE, thirtyTwoBit);
    HandleEvent e0, e1;
    ASSERT_EQ(StartSession(handle, host, e0, e1, thirtyTwoBit), STATUS_SUCCESS);
    EXPECT_TRUE(e1.Take());
    EXPECT_FALSE(e0.Take());
    SamplePositionRecord start = Position(handle);
    EXPECT_EQ(start.position, 0u);
    EXPECT_EQ(B(handle, KSPROPERTY_ASIOSESSION_BUFFER_INDEX, 0), STATUS_SUCCESS);

    // 15 ms at 44.1 kHz pass before the ring delivers; then each 64-frame batch is one period.
    for (int i = 0; i < 14; ++i) Capture(48, 48);
    sim::AdvanceClock(sim::kTicksPerMillisecond);
    for (ULONG period = 0; period < 4; ++period) {
      SCOPED_TRACE(testing::Message() << "period " << period);
      const ULONG entered = period % 2 == 0 ? 0 : 1;
      const ULONG back = 1 - entered;
      const ULONG first = captured_;
      Capture(64, 64);
      EXPECT_TRUE((entered == 0 ? e0 : e1).Take());
      EXPECT_FALSE((entered == 0 ? e1 : e0).Take());
      for (ULONG f = 0; f < 64; ++f) {
        for (ULONG c = 0; c < 2; ++c) {
          ASSERT_EQ(host.At(kIn, c, back)[f], Sample(first + f, c)) << "frame " << f;
        }
      }
      // The host fills the half it got back, except in the last period.
      if (period < 3) {
        EXPECT_EQ(B(handle, KSPROPERTY_ASIOSESSION_BUFFER_INDEX, back), STATUS_SUCCESS);
      }
    }
    SamplePositionRecord later = Position(handle);
    EXPECT_EQ(later.position, 4u * 64);
    EXPECT_GT(later.systemTimeNs, start.systemTimeNs);
    // Half 0 is entered unreported; its output is missed once the next period needs it.
    Capture(64, 64);
    EXPECT_EQ(GetU32(handle, Bset, KSPROPERTY_ASIOSESSION_STATUS), 0u);
    Capture(64, 64);
    EXPECT_EQ(GetU32(handle, Bset, KSPROPERTY_ASIOSESSION_STATUS), ASIOSESSION_STATUS_OUTPUT_MISSED);
    EXPECT_EQ(GetU32(handle, Bset, KSPROPERTY_ASIOSESSION_STATUS), 0u) << "read and cleared";

    Capture(300, 300);  // more than the backlog holds
    EXPECT_EQ(GetU32(handle, Bset, KSPROPERTY_ASIOSESSION_STATUS) & ASIOSESSION_STATUS_INPUT_OVERFLOW,
              ASIOSESSION_STATUS_INPUT_OVERFLOW);

    // The stream restarted: the session starts again at the next report of half 1.
    Capture(64, 64, AudioBufferRing::kRestartFlag);
    e0.Take();
    e1.Take();
    GetU32(handle, Bset, KSPROPERTY_ASIOSESSION_STATUS);  // the halves missed meanwhile
    EXPECT_EQ(B(handle, KSPROPERTY_ASIOSESSION_BUFFER_INDEX, 1), STATUS_SUCCESS);
    EXPECT_EQ(Position(handle).position, 0u);
    EXPECT_TRUE(e1.Take()) << "started again";

    EXPECT_EQ(B(handle, KSPROPERTY_ASIOSESSION_STOP), STATUS_SUCCESS);
    Close(handle);
  }
}

INSTANTIATE_TEST_SUITE_P(Callers, SessionTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ThirtyTwoBit" : "SixtyFourBit"; });

// The whole loop on the real engine, bus frame by bus frame: what the host writes into its output halves
// goes through the render ring and the playback stream to the emulated interface, which plays it back into
// its capture converter (loopback), and the capture completion brings it into the input halves. The events
// alternate, one per period; the input the host gets back is its output, sample for sample, after a fixed
// delay with silence before it; position and time advance while the host keeps pace, and no status bit is
// set then; a half left unreported is reported missed.
class LoopbackSessionTest : public ControlFilterTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Output frame n, channel c: a ramp that the converters' 24 valid bits carry unchanged.
  static INT32 Played(ULONG frame, ULONG channel) { return static_cast<INT32>((frame * 2 + channel + 1) << 8); }
};

TEST_P(LoopbackSessionTest, OutputComesBackIntoTheInputHalves) {
  constexpr ULONG kFrames = 64;
  const bool thirtyTwoBit = GetParam();
  HostBuffers host(kFrames, thirtyTwoBit ? reinterpret_cast<void*>(0x30000000) : nullptr);
  if (!host.Placed()) GTEST_SKIP() << "the range at 768 MB is taken in this process";
  interface_->SetCaptureSource(hw::EmulatedInterface::CaptureSource::Loopback);
  HANDLE handle = Open(FILE_SHARE_READ | FILE_SHARE_WRITE, thirtyTwoBit);
  ULONG written = 0;
  auto fillOutput = [&](ULONG half) {
    for (ULONG f = 0; f < kFrames; ++f) {
      for (ULONG c = 0; c < 2; ++c) host.At(kOut, c, half)[f] = Played(written + f, c);
    }
    written += kFrames;
  };
  fillOutput(0);
  HandleEvent e0, e1;
  ASSERT_EQ(StartSession(handle, host, e0, e1, thirtyTwoBit), STATUS_SUCCESS);
  EXPECT_TRUE(e1.Take());
  ASSERT_EQ(B(handle, KSPROPERTY_ASIOSESSION_BUFFER_INDEX, 0), STATUS_SUCCESS);
  kernel::Drain();
  const SamplePositionRecord start = Position(handle);

  std::vector<INT32> input[2];
  ULONG periods = 0;
  ULONG expected = 0;  // the half the next event enters
  for (int ms = 0; ms < 600; ++ms) {
    sim::AdvanceClock(sim::usb::UsbBus::kFrameTicks);
    const bool entered0 = e0.Take(), entered1 = e1.Take();
    if (!entered0 && !entered1) continue;
    ASSERT_FALSE(entered0 && entered1) << "both halves at once, at " << ms << " ms";
    ASSERT_EQ(entered0 ? 0u : 1u, expected) << "period " << periods;
    const ULONG back = 1 - expected;
    for (ULONG c = 0; c < 2; ++c) {
      input[c].insert(input[c].end(), host.At(kIn, c, back), host.At(kIn, c, back) + kFrames);
    }
    fillOutput(back);
    ASSERT_EQ(B(handle, KSPROPERTY_ASIOSESSION_BUFFER_INDEX, back), STATUS_SUCCESS);
    ++periods;
    expected = back;
    const SamplePositionRecord now = Position(handle);
    ASSERT_EQ(now.position, static_cast<ULONGLONG>(periods) * kFrames);
    ASSERT_GT(now.systemTimeNs, start.systemTimeNs);
    // The start (priming, the capture delay) may have left its marks; from here on the host keeps pace.
    if (periods == 40) GetU32(handle, KSPROPSETID_AsioSession, KSPROPERTY_ASIOSESSION_STATUS);
  }
  // 600 ms at 44.1 kHz less the start: some 400 periods.
  ASSERT_GT(periods, 350u);
  EXPECT_EQ(GetU32(handle, KSPROPSETID_AsioSession, KSPROPERTY_ASIOSESSION_STATUS), 0u);

  size_t delay = 0;
  while (delay < input[0].size() && input[0][delay] == 0) ++delay;
  ASSERT_LT(delay, input[0].size()) << "the output never came back";
  EXPECT_GE(delay, interface_->LoopbackDelay());
  for (size_t k = 0; k < input[0].size(); ++k) {
    for (ULONG c = 0; c < 2; ++c) {
      ASSERT_EQ(input[c][k], k < delay ? 0 : Played(static_cast<ULONG>(k - delay), c))
          << "input frame " << k << " channel " << c << ", delay " << delay;
    }
  }
  EXPECT_GT(input[0].size() - delay, 20000u);

  // The host stops reporting: the half it owes is played as silence and reported missed.
  for (int ms = 0; ms < 5; ++ms) sim::AdvanceClock(sim::usb::UsbBus::kFrameTicks);
  EXPECT_EQ(GetU32(handle, KSPROPSETID_AsioSession, KSPROPERTY_ASIOSESSION_STATUS) & ASIOSESSION_STATUS_OUTPUT_MISSED,
            ASIOSESSION_STATUS_OUTPUT_MISSED);

  // The stop waits for the streams' transfers to drain: the host asks on a machine thread while the bus runs.
  std::atomic<bool> stopped{false};
  {
    sim::MachineThread stopper("host", [&] {
      EXPECT_EQ(B(handle, KSPROPERTY_ASIOSESSION_STOP), STATUS_SUCCESS);
      stopped = true;
    });
    for (int ms = 0; ms < 1000 && !stopped; ++ms) sim::AdvanceClock(sim::usb::UsbBus::kFrameTicks);
  }
  ASSERT_TRUE(stopped.load());
  Close(handle);
}

INSTANTIATE_TEST_SUITE_P(Callers, LoopbackSessionTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ThirtyTwoBit" : "SixtyFourBit"; });

// 2048-frame buffers at a buffer size of 2048 set through set A run as four sub-periods of 512 frames: the
// entered half's event comes after the fourth, with the whole half of input in place.
TEST_F(ControlFilterTest, BuffersOf2048FramesRunAsFourSubPeriods) {
  HostBuffers host(2048);
  HANDLE handle = Open();
  const GUID& Bset = KSPROPSETID_AsioSession;
  BufferSetRecord64 in = host.Record(kIn), out = host.Record(kOut);
  ASSERT_EQ(Set(handle, Bset, KSPROPERTY_ASIOSESSION_MAP_INPUT_BUFFERS, &in), STATUS_SUCCESS);
  ASSERT_EQ(Set(handle, Bset, KSPROPERTY_ASIOSESSION_MAP_OUTPUT_BUFFERS, &out), STATUS_SUCCESS);
  ASSERT_EQ(SetU32(handle, KSPROPSETID_DriverControl, KSPROPERTY_DRIVERCONTROL_BUFFER_SIZE, 2048), STATUS_SUCCESS);
  HandleEvent e0, e1;
  EventPairRecord64 events = {{reinterpret_cast<uintptr_t>(e0.handle()), reinterpret_cast<uintptr_t>(e1.handle())}};
  ASSERT_EQ(Set(handle, Bset, KSPROPERTY_ASIOSESSION_BUFFER_EVENTS, &events), STATUS_SUCCESS);
  ASSERT_EQ(B(handle, KSPROPERTY_ASIOSESSION_START), STATUS_SUCCESS);
  EXPECT_TRUE(e1.Take());
  for (int i = 0; i < 14; ++i) Capture(48, 48);
  const ULONG first = captured_;
  for (ULONG sub = 0; sub < 4; ++sub) {
    EXPECT_FALSE(e0.Take()) << "sub-period " << sub;
    Capture(512, 512);
    EXPECT_EQ(Position(handle).position, 512u * (sub + 1));
  }
  EXPECT_TRUE(e0.Take());
  for (ULONG frame : {0u, 511u, 512u, 1500u, 2047u}) {
    EXPECT_EQ(host.At(kIn, 1, 1)[frame], Sample(first + frame, 1)) << "frame " << frame;
  }
  EXPECT_EQ(B(handle, KSPROPERTY_ASIOSESSION_STOP), STATUS_SUCCESS);
  Close(handle);
}

// A 32-bit host whose buffers lie above 2 GB: its 4-byte pointers are addresses, not signed numbers, and its
// event handles come as 4 bytes too. The session runs and the input lands in those buffers.
TEST_F(ControlFilterTest, ThirtyTwoBitHostWithHighBuffers) {
  HostBuffers host(64, reinterpret_cast<void*>(0x80000000));
  if (!host.Placed()) GTEST_SKIP() << "the range at 2 GB is taken in this process";
  HANDLE handle = Open(FILE_SHARE_READ | FILE_SHARE_WRITE, true);
  const GUID& Bset = KSPROPSETID_AsioSession;
  BufferSetRecord32 in = host.Record32(kIn), out = host.Record32(kOut);
  ASSERT_EQ(in.buffers[0] & 0x80000000u, 0x80000000u);
  ASSERT_EQ(Set(handle, Bset, KSPROPERTY_ASIOSESSION_MAP_INPUT_BUFFERS, &in, true), STATUS_SUCCESS);
  ASSERT_EQ(Set(handle, Bset, KSPROPERTY_ASIOSESSION_MAP_OUTPUT_BUFFERS, &out, true), STATUS_SUCCESS);
  HandleEvent e0, e1;
  EventPairRecord32 events = {{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e0.handle())),
                               static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e1.handle()))},
                              {0, 0}};
  ASSERT_EQ(Set(handle, Bset, KSPROPERTY_ASIOSESSION_BUFFER_EVENTS, &events, true), STATUS_SUCCESS);
  ASSERT_EQ(SetU32(handle, KSPROPSETID_DriverControl, KSPROPERTY_DRIVERCONTROL_BUFFER_SIZE, 64), STATUS_SUCCESS);
  ASSERT_EQ(B(handle, KSPROPERTY_ASIOSESSION_START), STATUS_SUCCESS);
  EXPECT_TRUE(e1.Take());
  // 15 ms at 44.1 kHz: 662 frames before the ring hands any on.
  for (int i = 0; i < 14; ++i) Capture(48, 48);
  ULONG first = captured_;
  Capture(64, 64);
  EXPECT_TRUE(e0.Take());
  EXPECT_EQ(host.At(kIn, 1, 1)[0], Sample(first, 1));
  B(handle, KSPROPERTY_ASIOSESSION_STOP);
  Close(handle);
}

// Set C on the emulated interface: a transfer longer than the property data, or than a control transfer can
// carry, is refused before it reaches the device; a fitting one reads or writes the clock source's sampling
// frequency (4 bytes) on the device.
TEST_F(ControlFilterTest, DeviceRequestLengthIsChecked) {
  HANDLE handle = Open();
  struct Row {
    ULONG length;
    ULONG dataBytes;
    NTSTATUS expected;
  } rows[] = {
      {4, 128, STATUS_SUCCESS},
      {129, 128, STATUS_BUFFER_TOO_SMALL},             // one byte past the data
      {0x10000, 0x10000, STATUS_INVALID_PARAMETER},  // more than 16 bits
  };
  for (const Row& row : rows) {
    for (ULONG flags : {KSPROPERTY_TYPE_GET, KSPROPERTY_TYPE_SET}) {
      const bool transfers = row.expected == STATUS_SUCCESS;
      DeviceRequestRecord request = {};
      request.property = {KSPROPSETID_DeviceRequest, KSPROPERTY_DEVICEREQUEST_CONTROL, flags};
      request.magic = DEVICE_REQUEST_MAGIC;
      request.bRequest = 1;  // CUR
      request.wValue = 0x0100;
      request.wIndex = 0x2901;
      request.length = row.length;
      const uint32_t before = interface_->SampleRate();
      // A set asks for the other of two rates, a get finds its bytes overwritten.
      const uint32_t written = before == 48000 ? 44100 : 48000;
      std::vector<UCHAR> data(row.dataBytes, 0xEE);
      if (flags == KSPROPERTY_TYPE_SET) memcpy(data.data(), &written, sizeof(written));
      const Answer answer = Request(handle, &request, sizeof(request), data.data(), row.dataBytes);
      EXPECT_EQ(answer.status, row.expected) << "length " << row.length << " flags " << flags;
      uint32_t read;
      memcpy(&read, data.data(), sizeof(read));
      if (flags == KSPROPERTY_TYPE_SET) {
        EXPECT_EQ(interface_->SampleRate(), transfers ? written : before) << "length " << row.length;
      } else {
        EXPECT_EQ(read, transfers ? before : 0xEEEEEEEEu) << "length " << row.length;
        if (transfers) {
          EXPECT_EQ(answer.information, 4u);
        }
      }
    }
  }
  Close(handle);
}

// Set D reaches the handle's MIDI port bridge. The product configures no user-mode MIDI port: both counts
// are 0 and opening fails; closing works at any time, the counts and opening only on a ready device.
TEST_F(ControlFilterTest, MidiPortsThroughRequests) {
  HANDLE handle = Open();
  const GUID& D = KSPROPSETID_MidiPorts;
  struct Row {
    ULONG id;
    ULONG flags;
    NTSTATUS started;
    NTSTATUS stopped;
  } rows[] = {
      {KSPROPERTY_MIDIPORTS_OUTPUT_PORT_COUNT, KSPROPERTY_TYPE_GET, STATUS_SUCCESS, STATUS_UNSUCCESSFUL},
      {KSPROPERTY_MIDIPORTS_INPUT_PORT_COUNT, KSPROPERTY_TYPE_GET, STATUS_SUCCESS, STATUS_UNSUCCESSFUL},
      {KSPROPERTY_MIDIPORTS_OPEN_OUTPUT_PORT, KSPROPERTY_TYPE_SET, STATUS_UNSUCCESSFUL, STATUS_UNSUCCESSFUL},
      {KSPROPERTY_MIDIPORTS_OPEN_INPUT_PORT, KSPROPERTY_TYPE_SET, STATUS_UNSUCCESSFUL, STATUS_UNSUCCESSFUL},
      {KSPROPERTY_MIDIPORTS_CLOSE_INPUT_PORT, KSPROPERTY_TYPE_SET, STATUS_SUCCESS, STATUS_SUCCESS},
      {KSPROPERTY_MIDIPORTS_CLOSE_ALL, KSPROPERTY_TYPE_SET, STATUS_SUCCESS, STATUS_SUCCESS},
      {KSPROPERTY_MIDIPORTS_OPEN_INPUT_MASK, KSPROPERTY_TYPE_GET, STATUS_SUCCESS, STATUS_UNSUCCESSFUL},
  };
  for (bool started : {true, false}) {
    if (!started) {
      ASSERT_EQ(Node().Stop(), STATUS_SUCCESS);
    }
    for (const Row& row : rows) {
      ULONG value = 0xDEADBEEF;
      Answer answer = Property(handle, D, row.id, row.flags, &value, sizeof(value));
      EXPECT_EQ(answer.status, started ? row.started : row.stopped) << "item " << row.id << " started " << started;
      if (row.flags == KSPROPERTY_TYPE_GET && NT_SUCCESS(answer.status)) {
        EXPECT_EQ(value, 0u) << "item " << row.id;
      }
    }
  }
  ASSERT_EQ(Node().Start(), STATUS_SUCCESS);
  HandleEvent notify;
  NotifyEventRecord64 record = {reinterpret_cast<uintptr_t>(notify.handle())};
  EXPECT_EQ(Set(handle, D, KSPROPERTY_MIDIPORTS_NOTIFY_EVENT, &record), STATUS_SUCCESS);
  Close(handle);  // releases the set D event with the bridge
}

// Two handles are two clients: each has its own notification event and its own exchange.
TEST_F(ControlFilterTest, HandlesAreIndependentClients) {
  HANDLE first = Open(), second = Open();
  const GUID& A = KSPROPSETID_DriverControl;
  HandleEvent n1, n2;
  NotifyEventRecord64 r1 = {reinterpret_cast<uintptr_t>(n1.handle())}, r2 = {reinterpret_cast<uintptr_t>(n2.handle())};
  ASSERT_EQ(Set(first, A, KSPROPERTY_DRIVERCONTROL_NOTIFY_EVENT, &r1), STATUS_SUCCESS);
  ASSERT_EQ(Set(second, A, KSPROPERTY_DRIVERCONTROL_NOTIFY_EVENT, &r2), STATUS_SUCCESS);
  HostBuffers host(64);
  HandleEvent e0, e1;
  ASSERT_EQ(StartSession(first, host, e0, e1), STATUS_SUCCESS);
  EXPECT_EQ(GetU32(second, KSPROPSETID_AsioSession, KSPROPERTY_ASIOSESSION_RUNNING), 0u);
  EXPECT_EQ(B(second, KSPROPERTY_ASIOSESSION_START), STATUS_UNSUCCESSFUL);
  // A size set on the second, unclaimed handle is driver-wide: the first hears of it.
  ASSERT_EQ(SetU32(second, A, KSPROPERTY_DRIVERCONTROL_BUFFER_SIZE, 256), STATUS_SUCCESS);
  EXPECT_EQ(GetU32(first, KSPROPSETID_AsioSession, KSPROPERTY_ASIOSESSION_STATUS) & ASIOSESSION_STATUS_BUFFER_SIZE,
            ASIOSESSION_STATUS_BUFFER_SIZE);
  SetU32(second, A, KSPROPERTY_DRIVERCONTROL_RELEASE_NOTIFY_EVENT, 0);
  SignalNotifyEvents(Context());
  EXPECT_TRUE(n1.Take());
  EXPECT_FALSE(n2.Take());
  Close(second);
  Close(first);  // stops and unmaps
  EXPECT_FALSE(Context()->hub->HubHasActiveClients());
}

// Threads as hosts and the system run them, while delivery runs at DISPATCH_LEVEL without pause: one host
// maps, starts, reports halves, releases its events and unmaps; another registers and releases its
// notification event while the device signals it; a third opens a session and closes its handle while it
// runs. No released event is set, nothing leaks, and the hub ends idle.
TEST_F(ControlFilterTest, RequestsAndClosesWhileDelivering) {
  size_t objects = sim::LiveObjectCount();
  for (int i = 0; i < 15; ++i) Capture(48, 48);
  std::atomic<bool> running{true};
  std::thread delivery([&] {
    while (running) Capture(48, 48);
  });
  std::thread signals([&] {
    while (running) SignalNotifyEvents(Context());
  });
  std::thread notifier([&] {
    HANDLE handle = Open();
    for (int i = 0; i < 200; ++i) {
      HandleEvent event;
      NotifyEventRecord64 record = {reinterpret_cast<uintptr_t>(event.handle())};
      Set(handle, KSPROPSETID_DriverControl, KSPROPERTY_DRIVERCONTROL_NOTIFY_EVENT, &record);
      SetU32(handle, KSPROPSETID_DriverControl, KSPROPERTY_DRIVERCONTROL_RELEASE_NOTIFY_EVENT, 0);
    }
    Close(handle);
  });
  std::thread closer([&] {
    for (int i = 0; i < 30; ++i) {
      HANDLE handle = Open();
      HostBuffers host(64);
      HandleEvent e0, e1;
      StartSession(handle, host, e0, e1);
      B(handle, KSPROPERTY_ASIOSESSION_BUFFER_INDEX, 0);
      Close(handle);
    }
  });
  HANDLE handle = Open();
  for (int round = 0; round < 30; ++round) {
    HostBuffers host(64);
    HandleEvent e0, e1;
    StartSession(handle, host, e0, e1);
    for (int i = 0; i < 10; ++i) {
      B(handle, KSPROPERTY_ASIOSESSION_BUFFER_INDEX, i % 2);
      GetU32(handle, KSPROPSETID_AsioSession, KSPROPERTY_ASIOSESSION_STATUS);
    }
    B(handle, KSPROPERTY_ASIOSESSION_RELEASE_BUFFER_EVENTS);
    B(handle, round % 2 ? KSPROPERTY_ASIOSESSION_UNMAP_OUTPUT_BUFFERS : KSPROPERTY_ASIOSESSION_UNMAP_INPUT_BUFFERS);
    B(handle, KSPROPERTY_ASIOSESSION_UNMAP_OUTPUT_BUFFERS);
    B(handle, KSPROPERTY_ASIOSESSION_UNMAP_INPUT_BUFFERS);
  }
  Close(handle);
  notifier.join();
  closer.join();
  running = false;
  delivery.join();
  signals.join();
  EXPECT_FALSE(Context()->hub->HubHasActiveClients());
  EXPECT_EQ(sim::LiveObjectCount(), objects);
}

}  // namespace
