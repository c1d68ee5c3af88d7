// Queued delivery: order, passes, latest-only registrations, posting rules, shutdown, and the centers
// with their manager.
#include <stdexcept>

#include <gtest/gtest.h>

#include "HeapCounter.h"
#include "Notification/NotificationCenterManager.h"
#include "Notification/NotificationNames.h"
#include "NotificationTestObjects.h"
#include "ObjectBase/Holder.h"

namespace {

using test::Recorder;
using test::Source;
using VL::ConstRCPtr;
using VL::LNotification;
using VL::LNotificationDistributor;
using VL::RCPtr;

constexpr char16_t kName[] = u"NID_TEST_QUEUED";

// The number travels as an LHolder<LONG> parameter, so deliveries can be told apart and their
// order checked.
ConstRCPtr<LNotification> Numbered(LONG number, const char16_t* name = kName) {
  ConstRCPtr<VL::LHolder<LONG>> value = VL::LHolder<LONG>::Create();
  value->Value() = number;
  return LNotification::Create(name, value);
}

LONG NumberOf(const ConstRCPtr<VL::LRefCountedObject>& parameter) {
  // Only for parameters made by Numbered.
  return dynamic_cast<const VL::LHolder<LONG>*>(parameter.Get())->Value();
}

LONG NumberOf(const ConstRCPtr<LNotification>& notification) { return NumberOf(notification->GetParameter()); }

// A queue delivering through a source at which one recorder is registered.
struct QueueFixture : ::testing::Test {
  // The recorder also registers for NID_IDLE, which ProcessNotifications(true) delivers.
  QueueFixture() {
    queue->SetDistributor(source);
    recorder->RegisterNotification(source, kName, 0);
    recorder->RegisterNotification(source, VL::NID_IDLE, 0);
  }
  // Unregister first, then shut the queue down, then turn pooling off, so the process-wide pool is
  // left off for the next test.
  ~QueueFixture() override {
    recorder->UnregisterAll();
    queue->Shutdown();
    LNotification::EnablePool(false);
  }
  std::vector<LONG> Numbers() const {
    std::vector<LONG> numbers;
    for (const test::Received& r : recorder->received) {
      // Idle notifications are skipped, and only the numbered ones are returned, in delivery
      // order.
      if (r.id != VL::NotificationIdFromName(VL::NID_IDLE)) numbers.push_back(NumberOf(r.parameter));
    }
    return numbers;
  }
  // A half-open range: Range(0, 3) is 0, 1, 2.
  static std::vector<LONG> Range(LONG first, LONG end) {
    std::vector<LONG> numbers;
    for (LONG i = first; i < end; ++i) numbers.push_back(i);
    return numbers;
  }

  RCPtr<Source> source{new Source};
  RCPtr<VL::LNotificationQueue> queue = VL::LNotificationQueue::Create();
  RCPtr<Recorder> recorder{new Recorder("R", nullptr)};
};

TEST_F(QueueFixture, RingKeepsOrderPast256Pending) {
  // A fresh ring (read index 0), then one whose read index sits in the middle after earlier passes.
  for (LONG first : {0, 1000}) {
    SCOPED_TRACE(first);
    // 100 notifications are posted and drained first, so the read index is 100 when the 300 are
    // posted.
    if (first) {
      for (LONG i = 0; i < 100; ++i) queue->Post(Numbered(i));
      queue->ProcessNotifications(false);
      recorder->received.clear();
    }
    // 300 pending notifications exceed 256, so the order must hold past that size with the read
    // index at 0 and then at 100.
    for (LONG i = first; i < first + 300; ++i) ASSERT_EQ(queue->Post(Numbered(i)), S_OK);
    EXPECT_EQ(queue->GetCount(), 300);
    // false means nothing is left queued after the pass.
    EXPECT_FALSE(queue->ProcessNotifications(false));
    EXPECT_EQ(Numbers(), Range(first, first + 300));
    recorder->received.clear();
  }
}

TEST_F(QueueFixture, PostedDuringAPassWaitsForTheNext) {
  // A pass covers only what was queued when it began. The 3 posted while 1 is delivered waits, so
  // the first pass returns true.
  recorder->onReceive = [this](Recorder& self, auto&, const ConstRCPtr<LNotification>& n) {
    if (NumberOf(n) == 1) queue->Post(Numbered(3));
  };
  queue->Post(Numbered(1));
  queue->Post(Numbered(2));
  EXPECT_TRUE(queue->ProcessNotifications(false)) << "3 is still queued";
  EXPECT_EQ(Numbers(), (std::vector<LONG>{1, 2}));
  EXPECT_FALSE(queue->ProcessNotifications(false));
  EXPECT_EQ(Numbers(), (std::vector<LONG>{1, 2, 3}));
}

TEST_F(QueueFixture, NestedProcessingGetsOnlyTheIdleNotification) {
  std::vector<std::string> log;
  // Trace: processing with true inside the delivery of 1 delivers only NID_IDLE, not 2. The outer
  // pass then goes on with 2 and ends with its own idle, giving 1, idle, 2, idle.
  recorder->onReceive = [this, &log](Recorder&, auto&, const ConstRCPtr<LNotification>& n) {
    if (n->GetId() == VL::NotificationIdFromName(VL::NID_IDLE)) {
      log.push_back("idle");
      return;
    }
    log.push_back(std::to_string(NumberOf(n)));
    if (NumberOf(n) == 1) queue->ProcessNotifications(true);
  };
  queue->Post(Numbered(1));
  queue->Post(Numbered(2));
  queue->ProcessNotifications(true);
  EXPECT_EQ(log, (std::vector<std::string>{"1", "idle", "2", "idle"}));
}

TEST_F(QueueFixture, PostingTheNotificationBeingDeliveredIsRefused) {
  int result = S_OK;
  // The callback posts the object that is being delivered to it.
  recorder->onReceive = [this, &result](Recorder&, auto&, const ConstRCPtr<LNotification>& n) { result = queue->Post(n); };
  ConstRCPtr<LNotification> notification = Numbered(1);
  EXPECT_EQ(queue->Post(notification), S_OK);
  EXPECT_EQ(queue->Post(notification), E_INVALIDARG) << "still queued";
  EXPECT_TRUE(notification->IsQueued());
  // The notification counts as queued until its delivery ends, so the post from the callback is
  // refused and the recorder gets it once.
  queue->ProcessNotifications(false);
  EXPECT_EQ(result, E_INVALIDARG) << "queued until its delivery is over";
  EXPECT_FALSE(notification->IsQueued());
  EXPECT_EQ(recorder->calls, 1);
  EXPECT_EQ(queue->Post(nullptr), E_INVALIDARG);
  EXPECT_EQ(queue->PostByName(u"", nullptr), E_INVALIDARG);
}

TEST_F(QueueFixture, LatestOnlyGetsOnlyTheNewest) {
  RCPtr<Recorder> latest(new Recorder("L", nullptr));
  // With kLatestOnly this registration gets only the newest queued notification: with 1 and 2
  // posted it receives 2. A direct Notify of a notification that was never posted does not reach
  // it.
  latest->RegisterNotification(source, kName, LNotificationDistributor::kLatestOnly);
  ConstRCPtr<LNotification> never = Numbered(0);
  source->Notify(never);
  EXPECT_EQ(latest->calls, 0) << "never posted: not its latest";
  EXPECT_EQ(recorder->calls, 1);

  queue->Post(Numbered(1));
  queue->Post(Numbered(2));
  queue->ProcessNotifications(false);
  ASSERT_EQ(latest->received.size(), 1u);
  EXPECT_EQ(NumberOf(latest->received[0].parameter), 2);
  EXPECT_EQ(Numbers(), (std::vector<LONG>{0, 1, 2})) << "mask 0 gets them all";
  latest->UnregisterAll();
}

TEST_F(QueueFixture, ReceiverExceptionLeavesTheQueueUsable) {
  // Only 1 throws. 2 must still be delivered by a later pass.
  recorder->onReceive = [](Recorder&, auto&, const ConstRCPtr<LNotification>& n) {
    if (NumberOf(n) == 1) throw std::runtime_error("receiver failed");
  };
  ConstRCPtr<LNotification> failing = Numbered(1);
  queue->Post(failing);
  queue->Post(Numbered(2));
  // The exception leaves ProcessNotifications after 1 has been taken off. 2 stays queued, giving a
  // count of 1, and 1 can be posted again.
  EXPECT_THROW(queue->ProcessNotifications(false), std::runtime_error);
  EXPECT_FALSE(failing->IsQueued()) << "taken off the queue";
  EXPECT_EQ(queue->GetCount(), 1);
  EXPECT_FALSE(queue->ProcessNotifications(false)) << "not left busy";
  EXPECT_EQ(Numbers(), (std::vector<LONG>{1, 2}));
  EXPECT_EQ(queue->Post(failing), S_OK);
}

TEST_F(QueueFixture, ShutdownAndFlush) {
  ConstRCPtr<LNotification> flushed = Numbered(1);
  queue->Post(flushed);
  // Flush drops what is pending without delivering it, since received stays empty to the end.
  EXPECT_FALSE(queue->Flush());
  EXPECT_FALSE(flushed->IsQueued());
  // The receiver is taken before Shutdown so the old posting receiver can be tried afterwards: it
  // answers 1 and queues nothing.
  ConstRCPtr<VL::LNotificationReceiver> receiver = queue->GetPostingReceiver();
  queue->Post(Numbered(2));
  queue->Shutdown();
  EXPECT_EQ(queue->GetCount(), 0);
  EXPECT_EQ(queue->Post(Numbered(3)), E_FAIL);
  EXPECT_EQ(queue->SetDistributor(source), E_FAIL);
  EXPECT_FALSE(queue->GetPostingReceiver());
  EXPECT_EQ(const_cast<VL::LNotificationReceiver*>(receiver.Get())->ReceiveNotification(nullptr, Numbered(4)), 1);
  EXPECT_FALSE(queue->ProcessNotifications(true));
  EXPECT_TRUE(recorder->received.empty());
  // After Shutdown the queue holds no internal references, and only the fixture's pointer remains.
  EXPECT_EQ(queue->GetRefCount(), 1);
  EXPECT_EQ(queue->GetInternalRefCount(), 0);
}

TEST(NotificationQueue, DistributorOnceAndNotBeforePosting) {
  RCPtr<VL::LNotificationQueue> queue = VL::LNotificationQueue::Create();
  RCPtr<Source> source(new Source);
  // Post needs a distributor, and SetDistributor succeeds only once.
  EXPECT_EQ(queue->Post(Numbered(1)), E_FAIL) << "no distributor";
  EXPECT_EQ(queue->SetDistributor(source), S_OK);
  EXPECT_EQ(queue->SetDistributor(source), E_FAIL);
  queue->Shutdown();
}

TEST(NotificationQueue, PostingReceiverQueuesACopy) {
  // A root window's pattern: its queue's posting receiver registered at a control defers that control's
  // notification to the window's queue.
  RCPtr<Source> control(new Source);
  RCPtr<Source> window(new Source);
  RCPtr<VL::LNotificationQueue> queue = VL::LNotificationQueue::Create();
  queue->SetDistributor(window);
  RCPtr<Recorder> recorder(new Recorder("R", nullptr));
  recorder->RegisterNotification(window, kName, 0);
  ConstRCPtr<VL::LNotificationReceiver> receiver = queue->GetPostingReceiver();
  // GetPostingReceiver hands out a const pointer, while RegisterClient takes a mutable one.
  control->RegisterClient(const_cast<VL::LNotificationReceiver*>(receiver.Get()), kName, 0);

  ConstRCPtr<LNotification> raised = Numbered(7);
  control->Notify(raised);
  EXPECT_EQ(queue->GetCount(), 1);
  EXPECT_FALSE(raised->IsQueued()) << "a copy is queued, not the notification itself";
  queue->ProcessNotifications(false);
  ASSERT_EQ(recorder->received.size(), 1u);
  // The queued copy carries the same parameter object as the raised notification.
  EXPECT_EQ(recorder->received[0].parameter.Get(), raised->GetParameter().Get());

  EXPECT_EQ(control->UnregisterAllClients(), 0);
  EXPECT_EQ(control->GetRegistrationCount(), 1) << "the posting receiver refuses";
  // The refused registration is removed explicitly before the queue shuts down.
  control->UnregisterClient(receiver.Get(), kName);
  recorder->UnregisterAll();
  queue->Shutdown();
}

TEST(NotificationQueue, QueueLetGoShutsItselfDown) {
  bool gone = false;
  RCPtr<Source> source(new Source(&gone));
  RCPtr<VL::LNotificationQueue> queue = VL::LNotificationQueue::Create();
  queue->SetDistributor(source);
  queue->Post(Numbered(1));
  // After this, only the queue holds the source.
  source = nullptr;
  queue = nullptr;  // without Shutdown: the queue and its receiver would hold each other
  EXPECT_TRUE(gone) << "the queue was freed and released its distributor";
}

TEST_F(QueueFixture, WarmPostAndDeliverAllocateNothing) {
  // Pooling is on and one round runs first, so any one-time allocations happen before counting.
  // Clearing received in the callback keeps the recorder's own log from growing.
  LNotification::EnablePool(true);
  ConstRCPtr<VL::LHolder<LONG>> value = VL::LHolder<LONG>::Create();
  recorder->onReceive = [](Recorder& self, auto&, auto&) { self.received.clear(); };
  queue->PostByName(kName, value);
  queue->ProcessNotifications(true);
  test::HeapCounter heap;
  for (int i = 0; i < 10; ++i) {
    queue->PostByName(kName, value);
    queue->ProcessNotifications(true);
  }
  EXPECT_EQ(heap.Allocations(), 0);
}

TEST(NotificationCenter, ManagerFindsMakesAndDrains) {
  // GetInstance returns one shared manager. GetCenter makes a center when its name is new,
  // FindCenter only looks one up, and an empty name gives none.
  RCPtr<VL::LNotificationCenterManager> manager = VL::LNotificationCenterManager::GetInstance();
  EXPECT_EQ(manager.Get(), VL::LNotificationCenterManager::GetInstance().Get());
  EXPECT_FALSE(manager->GetCenter(u""));
  const RCPtr<VL::LNotificationCenter>& application = VL::GetDefaultNotificationCenter();
  EXPECT_TRUE(application->GetName() == u"application");
  EXPECT_EQ(manager->GetCenter(u"application").Get(), application.Get());
  EXPECT_EQ(manager->FindCenter(u"application").Get(), application.Get());
  EXPECT_FALSE(manager->FindCenter(u"test-first"));
  RCPtr<VL::LNotificationCenter> first = manager->GetCenter(u"test-first");
  RCPtr<VL::LNotificationCenter> second = manager->GetCenter(u"test-second");
  EXPECT_NE(manager->GetCenter(u"Test-First").Get(), first.Get()) << "names are case-sensitive";

  // Drained from the last created to the first.
  std::vector<std::string> log;
  RCPtr<Recorder> a(new Recorder("first", &log));
  RCPtr<Recorder> b(new Recorder("second", &log));
  a->RegisterNotification(first, kName, 0);
  b->RegisterNotification(second, kName, 0);
  EXPECT_EQ(first->PostByName(kName, nullptr), S_OK);
  EXPECT_EQ(second->PostByName(kName, nullptr), S_OK);
  // false means nothing is left queued in any center.
  EXPECT_FALSE(manager->ProcessAll(false));
  EXPECT_EQ(log, (std::vector<std::string>{"second", "first"}));
  a->UnregisterAll();
  b->UnregisterAll();
}

TEST(NotificationCenter, ReleasingTheManagerShutsItsCentersDown) {
  RCPtr<VL::LNotificationCenterManager> manager = VL::LNotificationCenterManager::GetInstance();
  RCPtr<VL::LNotificationCenter> center = manager->GetCenter(u"test-released");
  bool clientGone = false;
  RCPtr<Recorder> client(new Recorder("R", nullptr, &clientGone));
  client->RegisterNotification(center, kName, 0);
  center->PostByName(kName, nullptr);
  center = nullptr;
  manager = nullptr;
  // Releasing the instance shuts its centers down. A fresh GetInstance afterwards no longer knows
  // the released center's name.
  VL::LNotificationCenterManager::ReleaseInstance();
  EXPECT_EQ(client->GetRegistrationCount(), 0) << "the center cleared its clients as it went";
  client = nullptr;
  EXPECT_TRUE(clientGone);
  EXPECT_FALSE(VL::LNotificationCenterManager::GetInstance()->FindCenter(u"test-released"));
}

}  // namespace
