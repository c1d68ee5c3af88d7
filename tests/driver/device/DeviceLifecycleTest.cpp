// The driver's device lifecycle end to end: the driver loaded through the PnP manager on the emulated
// interface's bus port, driven by the PnP and power requests the platform sends, and reached from user mode
// through its control filter, with the real hardware model and USB audio engine.
#include <AsioBufferExchange.h>
#include <DeviceContext.h>
#include <DriverEntry.h>
#include <HardwareModel.h>
#include <PoolTags.h>
#include <StreamHub.h>
#include <gtest/gtest.h>
#include <hardware/EmulatedInterface.h>
#include <km/PnpManager.h>
#include <km/UserIo.h>
#include <km/Verifier.h>
#include <ks.h>
#include <ksmedia.h>
#include <sim/Clock.h>
#include <sim/RegistryStore.h>
#include <sim/UsbBus.h>

#include <atomic>
#include <initializer_list>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <ControlFilter.h>
#include <ControlFilterRecords.h>

#include "HostSide.h"
#include "PluggedDevice.h"
#include "UserModeClient.h"

namespace {

// Waits for a condition another thread brings about; fails the test only after a minute of real time, as a
// hang, since a busy machine may hold that thread back for seconds.
template <typename Condition>
bool Eventually(Condition condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// The control filters of a device, open or not: factories and the filters each holds.
ULONG ControlFilterFactories(PKSDEVICE device) {
  ULONG count = 0;
  KsAcquireDevice(device);
  for (PVOID factory = KsGetFirstChild(device); factory; factory = KsGetNextSibling(factory)) {
    if (static_cast<PKSFILTERFACTORY>(factory)->FilterDescriptor == &ControlFilterDescriptor) ++count;
  }
  KsReleaseDevice(device);
  return count;
}

ULONG OpenControlFilters(PKSDEVICE device) {
  ULONG count = 0;
  KsAcquireDevice(device);
  for (PVOID factory = KsGetFirstChild(device); factory; factory = KsGetNextSibling(factory)) {
    if (static_cast<PKSFILTERFACTORY>(factory)->FilterDescriptor != &ControlFilterDescriptor) continue;
    for (PVOID filter = KsGetFirstChild(factory); filter; filter = KsGetNextSibling(filter)) ++count;
  }
  KsReleaseDevice(device);
  return count;
}

class DeviceLifecycleTest : public PluggedDeviceTest {
 protected:
  void TearDown() override {
    for (void* handle : handles_) usermode::Close(handle);
    PluggedDeviceTest::TearDown();
  }

  LONG RemoveLockHeld() { return Context()->removeLock.Common.IoCount - 1; }

  // Opens the control filter from user mode; the handle is closed at the end of the test.
  void* OpenControl() {
    void* handle = usermode::Open(ControlPath());
    if (handle) handles_.push_back(handle);
    return handle;
  }
  void CloseControl(void* handle) {
    std::erase(handles_, handle);
    EXPECT_TRUE(usermode::Close(handle));
  }
  // Registers a notification event on an open control filter; closed at the end of the test.
  void* NotifyEvent(void* control) {
    void* event = usermode::SetNotifyEvent(control);
    if (event) handles_.push_back(event);
    return event;
  }

  std::vector<void*> handles_;
};

TEST_F(DeviceLifecycleTest, AddedAndStartedOnTheBusPort) {
  DeviceContext* context = Context();
  EXPECT_EQ(context->State(), DeviceStateStarted);
  EXPECT_EQ(context->PreviousState(), DeviceStateAdded);
  EXPECT_TRUE(DeviceIsHardwareReady(context));
  EXPECT_EQ(std::u16string(context->hardwareId), u"USB\\VID_3A7C&PID_0201&REV_0142");
  EXPECT_EQ(std::u16string(context->hardwareIdPrefix), u"USB\\VID_3A7C&PID_0201") << "21 characters name the device";
  EXPECT_TRUE(Node().Capabilities().SurpriseRemovalOK);
  EXPECT_EQ(kernel::DeviceInterfacePaths(KSCATEGORY_RENDER).size(), 1u) << "the start built the wave filters";
  EXPECT_EQ(kernel::DeviceInterfacePaths(KSCATEGORY_CAPTURE).size(), 1u);
  EXPECT_NE(ControlPath().find(u"{6A3F2C81-D4E7-4B19-9C52-8E07F1A6B3D4}"), std::u16string::npos)
      << "the control filter's reference string is the product GUID";
  kernel::Drain();
  EXPECT_EQ(RemoveLockHeld(), 0);
}

// ---- the state machine ----

enum class Step {
  Start,
  QueryStop,
  CancelStop,
  Stop,
  QueryRemove,
  CancelRemove,
  SurpriseRemoval,        // the PnP manager's request, at passive level
  SurpriseRemovalRaised,  // the same call reaching the device above passive level
  PowerDown,              // D3
  PowerUp,                // D0
};

struct Expect {
  Step step;
  LONG state;
  LONG previousState;
  std::vector<ULONG> closes;  // model close reasons this step adds (the engine is closed after it)
  bool notified;              // the open control filter's notification event was set
  bool opened;                // the model was opened (event set C)
};

struct Row {
  const char* what;
  std::vector<Expect> steps;
};

constexpr LONG kAdded = DeviceStateAdded, kStarted = DeviceStateStarted, kStopPending = DeviceStateStopPending,
               kRemovePending = DeviceStateRemovePending, kSurpriseRemoved = DeviceStateSurpriseRemoved,
               kStopped = DeviceStateStopped, kSurpriseStopped = DeviceStateSurpriseStopped,
               kPoweredDown = DeviceStatePoweredDown;

const Row kStateRows[] = {
    {"query stop, then cancel it: the state before the query comes back",
     {{Step::QueryStop, kStopPending, kStarted, {}, false, false}, {Step::CancelStop, kStarted, kStarted, {}, false, false}}},
    {"query stop, stop and start again",
     {{Step::QueryStop, kStopPending, kStarted, {}, false, false},
      {Step::Stop, kStopped, kStopPending, {ModelCloseStop}, true, false},
      {Step::Start, kStarted, kStopped, {}, false, true}}},
    {"query remove, then cancel it",
     {{Step::QueryRemove, kRemovePending, kStarted, {}, false, false},
      {Step::CancelRemove, kStarted, kRemovePending, {}, false, false}}},
    {"cancels that find no query pending change nothing",
     {{Step::CancelStop, kStarted, kAdded, {}, false, false}, {Step::CancelRemove, kStarted, kAdded, {}, false, false}}},
    {"a repeated start changes the state only: the model is not opened again",
     {{Step::Start, kStarted, kStarted, {}, false, false}}},
    {"power down and up",
     {{Step::PowerDown, kPoweredDown, kStarted, {ModelClosePowerDown}, false, false},
      {Step::PowerUp, kStarted, kPoweredDown, {}, false, true}}},
    {"surprise removal at passive level closes at once; the stop after it closes nothing more",
     {{Step::SurpriseRemoval, kSurpriseStopped, kSurpriseRemoved, {ModelCloseSurpriseRemoval}, true, false},
      {Step::Stop, kStopped, kSurpriseStopped, {}, true, false}}},
    {"surprise removal above passive level only records it; the stop closes and signals",
     {{Step::SurpriseRemovalRaised, kSurpriseRemoved, kStarted, {}, false, false},
      {Step::Stop, kStopped, kSurpriseStopped, {ModelCloseSurpriseRemoval}, true, false}}},
    {"power requests reaching a stopped device do nothing; a start opens it",
     {{Step::Stop, kStopped, kStarted, {ModelCloseStop}, true, false},
      {Step::PowerDown, kStopped, kStarted, {}, false, false},
      {Step::PowerUp, kStopped, kStarted, {}, false, false},
      {Step::Start, kStarted, kStopped, {}, false, true}}},
};

class DeviceStateTest : public DeviceLifecycleTest, public ::testing::WithParamInterface<Row> {
 protected:
  void Run(Step step) {
    switch (step) {
      case Step::Start:
        if (Node().State() == kernel::DeviceNodeState::Stopped) {
          ASSERT_EQ(Node().Start(), STATUS_SUCCESS);
        } else {
          ASSERT_EQ(Node().SendPnp(IRP_MN_START_DEVICE), STATUS_SUCCESS);
        }
        break;
      case Step::QueryStop: ASSERT_EQ(Node().SendPnp(IRP_MN_QUERY_STOP_DEVICE), STATUS_SUCCESS); break;
      case Step::CancelStop: ASSERT_EQ(Node().SendPnp(IRP_MN_CANCEL_STOP_DEVICE), STATUS_SUCCESS); break;
      case Step::Stop: ASSERT_EQ(Node().SendPnp(IRP_MN_STOP_DEVICE), STATUS_SUCCESS); break;
      case Step::QueryRemove: ASSERT_EQ(Node().SendPnp(IRP_MN_QUERY_REMOVE_DEVICE), STATUS_SUCCESS); break;
      case Step::CancelRemove: ASSERT_EQ(Node().SendPnp(IRP_MN_CANCEL_REMOVE_DEVICE), STATUS_SUCCESS); break;
      case Step::SurpriseRemoval: Node().SurpriseRemove(); break;
      case Step::SurpriseRemovalRaised: {
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        Context()->SurpriseRemoval();
        KeLowerIrql(old);
        break;
      }
      case Step::PowerDown: ASSERT_EQ(Node().SetDevicePower(PowerDeviceD3), STATUS_SUCCESS); break;
      case Step::PowerUp: ASSERT_EQ(Node().SetDevicePower(PowerDeviceD0), STATUS_SUCCESS); break;
    }
    kernel::Drain();
  }
};

TEST_P(DeviceStateTest, EveryTransitionKeepsTheOldState) {
  const Row& row = GetParam();
  // One control filter stays open throughout: its notification event hears of stops and removals, it sees
  // event set C, and it keeps a surprise-removed device until the row is done.
  void* control = OpenControl();
  ASSERT_NE(control, nullptr);
  void* opened = usermode::EnableEvent(control, KSPROPSETID_DeviceRequest, 0);
  ASSERT_NE(opened, nullptr);
  handles_.push_back(opened);
  void* notify = NotifyEvent(control);
  ASSERT_NE(notify, nullptr);
  bool engineOpen = true;
  for (size_t i = 0; i < row.steps.size(); ++i) {
    const Expect& expect = row.steps[i];
    SCOPED_TRACE(testing::Message() << row.what << ", step " << i);
    Run(expect.step);
    if (!expect.closes.empty()) engineOpen = false;
    if (expect.opened) engineOpen = true;
    EXPECT_EQ(Context()->State(), expect.state);
    EXPECT_EQ(Context()->PreviousState(), expect.previousState);
    EXPECT_EQ(Engine()->IsOpen(), engineOpen);
    EXPECT_EQ(usermode::TakeEvent(notify), expect.notified);
    EXPECT_EQ(usermode::TakeEvent(opened), expect.opened);
    EXPECT_EQ(RemoveLockHeld(), 0) << "every work item returned its reference";
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, DeviceStateTest, ::testing::ValuesIn(kStateRows));

// Queues transitions as a caller above passive level does (the power callback at DISPATCH_LEVEL), so they go to
// the power work item rather than being applied on the spot.
void QueueAtDispatch(DeviceContext* context, std::initializer_list<PowerTransition> transitions) {
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  for (PowerTransition transition : transitions) context->SetPower(transition);
  KeLowerIrql(old);
}

// ---- removal ----

// Removal waits on the remove lock for the power work queued before it; the work then finds the device
// removed and leaves the model closed.
TEST_F(DeviceLifecycleTest, RemoveWaitsForQueuedPowerWork) {
  DeviceContext* context = Context();
  KeWaitForSingleObject(&context->powerMutex, Executive, KernelMode, FALSE, nullptr);
  QueueAtDispatch(context, {PowerTransitionLeaveD0});
  EXPECT_EQ(ReadAcquire(&context->pendingPowerWork), 1);
  EXPECT_EQ(RemoveLockHeld(), 1) << "queued work holds the device";

  std::atomic<bool> removed{false};
  std::thread remover([&] {
    EXPECT_EQ(Node().Remove(), STATUS_SUCCESS);
    removed = true;
  });
  ASSERT_TRUE(Eventually([&] { return context->State() == DeviceStateRemoved; }));
  EXPECT_EQ(context->PreviousState(), DeviceStateStopped) << "removal of a started device stops it first";
  EXPECT_FALSE(Engine()->IsOpen());
  EXPECT_FALSE(removed) << "removal waits for the queued power work";
  KeReleaseMutex(&context->powerMutex, FALSE);
  remover.join();
  EXPECT_TRUE(removed);
}

// Transitions queued above passive level are applied in the order they came: a power-up queued behind a
// power-down leaves the device running.
TEST_F(DeviceLifecycleTest, QueuedPowerTransitionsKeepTheirOrder) {
  DeviceContext* context = Context();
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // Held, so that both transitions are queued before either is applied.
    KeWaitForSingleObject(&context->powerMutex, Executive, KernelMode, FALSE, nullptr);
    QueueAtDispatch(context, {PowerTransitionLeaveD0, PowerTransitionEnterD0});
    EXPECT_EQ(ReadAcquire(&context->pendingPowerWork), 2);
    EXPECT_EQ(RemoveLockHeld(), 2) << "each queued transition holds the device";
    KeReleaseMutex(&context->powerMutex, FALSE);
    kernel::Drain();
    EXPECT_EQ(context->State(), DeviceStateStarted);
    EXPECT_EQ(context->PreviousState(), DeviceStatePoweredDown);
    EXPECT_TRUE(Engine()->IsOpen()) << "closed by the power-down, opened again by the power-up";
    EXPECT_EQ(ReadAcquire(&context->pendingPowerWork), 0);
    EXPECT_EQ(RemoveLockHeld(), 0);
  }
}

// The power queue's head and its running work item, read under the queue's lock.
std::pair<QueuedPowerTransition*, PIO_WORKITEM> PowerQueue(DeviceContext* context) {
  KLOCK_QUEUE_HANDLE lock;
  KeAcquireInStackQueuedSpinLock(&context->powerQueueLock, &lock);
  std::pair<QueuedPowerTransition*, PIO_WORKITEM> state{context->powerQueueHead, context->powerWorkItem};
  KeReleaseInStackQueuedSpinLock(&lock);
  return state;
}

// A transition queued while the work item applies the last one it took waits for that same work item: a
// second work item, on another worker thread, could take the power mutex first and overtake it.
TEST_F(DeviceLifecycleTest, ATransitionQueuedWhileTheLastIsAppliedWaitsForTheRunningWorkItem) {
  DeviceContext* context = Context();
  KeWaitForSingleObject(&context->powerMutex, Executive, KernelMode, FALSE, nullptr);
  QueueAtDispatch(context, {PowerTransitionLeaveD0});
  const PIO_WORKITEM running = PowerQueue(context).second;
  ASSERT_NE(running, nullptr);
  ASSERT_TRUE(Eventually([&] { return PowerQueue(context).first == nullptr; })) << "the work item took the power-down";
  EXPECT_EQ(PowerQueue(context).second, running) << "and runs until it has applied it";
  QueueAtDispatch(context, {PowerTransitionEnterD0});
  EXPECT_NE(PowerQueue(context).first, nullptr) << "the power-up waits in the queue for the running work item";
  KeReleaseMutex(&context->powerMutex, FALSE);
  kernel::Drain();
  EXPECT_EQ(context->State(), DeviceStateStarted);
  EXPECT_EQ(context->PreviousState(), DeviceStatePoweredDown);
  EXPECT_TRUE(Engine()->IsOpen());
  EXPECT_EQ(PowerQueue(context).second, nullptr);
  EXPECT_EQ(RemoveLockHeld(), 0);
}

// A removal that finds the lock already released by an earlier one holds no reference: it must not release
// and wait again (the verifier would report a release of a reference never taken).
TEST_F(DeviceLifecycleTest, ASecondRemoveReleasesNothing) {
  kernel::VerifierCapture verifier;
  EXPECT_EQ(Context()->Remove(), STATUS_SUCCESS);
  EXPECT_EQ(Context()->State(), DeviceStateRemoved);
  EXPECT_EQ(Node().Remove(), STATUS_SUCCESS);
  EXPECT_EQ(verifier.Failures(), std::vector<std::string>{});
}

// The emulated interface unplugged while a client holds the control filter: the client is told at once,
// the interface disappears, and the removal that follows the close leaves nothing of the driver in pool.
TEST_F(DeviceLifecycleTest, UnpluggedWithTheControlFilterOpen) {
  void* control = OpenControl();
  ASSERT_NE(control, nullptr);
  void* notify = NotifyEvent(control);
  ASSERT_NE(notify, nullptr);
  bus_->Unplug();
  kernel::Drain();
  EXPECT_EQ(Context()->State(), DeviceStateSurpriseStopped);
  EXPECT_EQ(Context()->PreviousState(), DeviceStateSurpriseRemoved);
  EXPECT_FALSE(Engine()->IsOpen());
  EXPECT_TRUE(usermode::TakeEvent(notify)) << "the client is told";
  EXPECT_EQ(ControlPath(), u"") << "a surprise-removed device offers no interface";

  CloseControl(control);
  Node().WaitRemoved();
  EXPECT_EQ(Node().State(), kernel::DeviceNodeState::Removed);
  EXPECT_EQ(kernel::PoolUsageOfTag(POOL_TAG_OBJECT).blocks, 0u);
  EXPECT_EQ(kernel::PoolUsageOfTag(POOL_TAG_DEVICE_WORK).blocks, 0u);
}

// ---- the control filter across a stop ----

// Stop turns every interface off; with no filter open it also removes the control filter's create item,
// and the start must bring the door back, once.
TEST_F(DeviceLifecycleTest, ControlFilterReachableAfterStopAndStartWithNoFilterOpen) {
  for (int cycle = 0; cycle < 2; ++cycle) {
    SCOPED_TRACE(cycle);
    ASSERT_EQ(Node().Stop(), STATUS_SUCCESS);
    EXPECT_EQ(ControlPath(), u"");
    EXPECT_EQ(ControlFilterFactories(Device()), 0u) << "no filter was open: the create item went";
    ASSERT_EQ(Node().Start(), STATUS_SUCCESS);
    EXPECT_EQ(ControlFilterFactories(Device()), 1u);
    void* control = OpenControl();
    ASSERT_NE(control, nullptr) << "user mode reaches the device again";
    CloseControl(control);
  }
  ULONG delay = 0;
  EXPECT_EQ(Context()->ReadCaptureDelay(&delay), STATUS_SUCCESS) << "the stop saved the capture delay";
  EXPECT_EQ(delay, DEFAULT_CAPTURE_DELAY);
}

TEST_F(DeviceLifecycleTest, ControlFilterReachableAfterStopAndStartWithAFilterOpen) {
  void* kept = OpenControl();
  ASSERT_NE(kept, nullptr);
  ASSERT_EQ(Node().Stop(), STATUS_SUCCESS);
  EXPECT_EQ(ControlPath(), u"");
  EXPECT_EQ(ControlFilterFactories(Device()), 1u) << "a filter is open: the create item stays";
  ASSERT_EQ(Node().Start(), STATUS_SUCCESS);
  EXPECT_EQ(ControlFilterFactories(Device()), 1u);
  void* second = OpenControl();
  ASSERT_NE(second, nullptr);
  void* event = usermode::EnableEvent(kept, KSPROPSETID_DriverControl, 0);
  EXPECT_NE(event, nullptr) << "the handle kept across the stop still works";
  if (event) handles_.push_back(event);
  EXPECT_EQ(OpenControlFilters(Device()), 2u);
}

// ---- what the model and the hub report ----

TEST_F(DeviceLifecycleTest, ControlEventsReachEveryOpenControlFilter) {
  void* first = OpenControl();
  void* second = OpenControl();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  void* events[] = {usermode::EnableEvent(first, KSPROPSETID_DriverControl, 0),
                    usermode::EnableEvent(second, KSPROPSETID_DriverControl, 0)};
  for (void* event : events) {
    ASSERT_NE(event, nullptr);
    handles_.push_back(event);
  }
  Context()->hubNotify.OnClientsActiveChanged(true);
  for (void* event : events) EXPECT_TRUE(usermode::TakeEvent(event));
  void* notified[] = {NotifyEvent(first), NotifyEvent(second)};
  SignalNotifyEvents(Context());
  for (void* event : notified) EXPECT_TRUE(usermode::TakeEvent(event));

  // The list is walked at DISPATCH_LEVEL too (the hub reports from delivery).
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  Context()->deviceNotify.NotifyControlChanged(nullptr, 0, 0);
  KeLowerIrql(old);
  for (void* event : events) EXPECT_TRUE(usermode::TakeEvent(event));

  CloseControl(second);
  Context()->hubNotify.OnClientsActiveChanged(true);
  EXPECT_TRUE(usermode::TakeEvent(events[0]));
}

// Clients open and close control filters while the device walks its list of them from other threads, at
// DISPATCH_LEVEL as the hub's reports do: a walk never meets a node that a close freed.
TEST_F(DeviceLifecycleTest, ControlFiltersComeAndGoWhileTheDeviceWalksThem) {
  const std::u16string path = ControlPath();
  std::atomic<bool> done{false};
  std::thread walker([&] {
    while (!done) {
      KIRQL old;
      KeRaiseIrql(DISPATCH_LEVEL, &old);
      FireControlEvent(Context(), KSPROPSETID_DriverControl);
      SignalNotifyEvents(Context());
      AnyAsioExchangeRunning(Context());
      KeLowerIrql(old);
    }
  });
  for (int i = 0; i < 300; ++i) {
    void* handle = usermode::Open(path);
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(usermode::Close(handle));
  }
  done = true;
  walker.join();
  EXPECT_EQ(ReadAcquire(&Context()->openFilterCount), 0);
  EXPECT_EQ(Context()->controlFilters, nullptr);
}

// When the last client stops, the device follows the rate most recently requested, if the configuration
// lists it.
TEST_F(DeviceLifecycleTest, LastClientStoppingAppliesTheRequestedRate) {
  // The driver-wide requested rate is what a control-filter client last asked its exchange for.
  AsioBufferExchange exchange(Context(), &Context()->deviceNotify);
  AudioConfiguration configuration;
  Context()->hub->GetConfiguration(&configuration);
  ASSERT_EQ(configuration.rateCount, 4u);
  struct {
    const char* what;
    bool anyActive;
    ULONG requested;
    bool selects;
    ULONG index;
  } rows[] = {
      {"a listed rate is selected by its index", false, 88200, true, 2},
      {"while clients remain nothing changes", true, 48000, false, 0},
      {"a rate the device does not list is ignored", false, 32000, false, 0},
      {"no requested rate", false, 0, false, 0},
  };
  for (const auto& row : rows) {
    ULONG sequence, before, after;
    Engine()->ring.GetCurrentClockInfo(&sequence, &before);
    exchange.OnRateRequested(row.requested);
    Context()->hubNotify.OnClientsActiveChanged(row.anyActive);
    kernel::Drain();
    Engine()->ring.GetCurrentClockInfo(&sequence, &after);
    EXPECT_EQ(after, row.selects ? row.index : before) << row.what;
    if (row.selects) {
      EXPECT_EQ(interface_->SampleRate(), row.requested) << row.what << ": the device runs at it";
    }
  }
  exchange.OnRateRequested(AsioBufferExchange::kInitialSampleRate);
  exchange.Teardown();
}

TEST_F(DeviceLifecycleTest, StreamingIsBusyWhileAnExchangeRuns) {
  EXPECT_FALSE(IsStreamingBusy(Context()));
  void* control = OpenControl();
  ASSERT_NE(control, nullptr);
  EXPECT_FALSE(AnyAsioExchangeRunning(Context()));
  // A host maps its buffers, hands over its events and starts.
  hostside::HostBuffers host(64);
  BufferSetRecord64 in = host.Record(hostside::kIn), out = host.Record(hostside::kOut);
  void* events[] = {usermode::NewEvent(), usermode::NewEvent()};
  for (void* event : events) handles_.push_back(event);
  EventPairRecord64 pair = {{reinterpret_cast<uintptr_t>(events[0]), reinterpret_cast<uintptr_t>(events[1])}};
  ULONG none = 0;
  const GUID& B = KSPROPSETID_AsioSession;
  ASSERT_TRUE(usermode::SetProperty(control, B, KSPROPERTY_ASIOSESSION_MAP_INPUT_BUFFERS, &in, sizeof(in)));
  ASSERT_TRUE(usermode::SetProperty(control, B, KSPROPERTY_ASIOSESSION_MAP_OUTPUT_BUFFERS, &out, sizeof(out)));
  ASSERT_TRUE(usermode::SetProperty(control, B, KSPROPERTY_ASIOSESSION_BUFFER_EVENTS, &pair, sizeof(pair)));
  ASSERT_TRUE(usermode::SetProperty(control, B, KSPROPERTY_ASIOSESSION_START, &none, sizeof(none)));
  EXPECT_TRUE(AnyAsioExchangeRunning(Context()));
  EXPECT_TRUE(IsStreamingBusy(Context()));
  EXPECT_FALSE(AnyWavePinBusy(Context()));
  EXPECT_FALSE(AnyMidiPinBusy(Context()));
  CloseControl(control);
  EXPECT_FALSE(AnyAsioExchangeRunning(Context())) << "closing the handle stops its exchange";
}

}  // namespace
