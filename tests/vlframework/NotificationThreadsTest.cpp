// The device library's thread posts to the default center while the UI thread drains it, registers and
// unregisters there and interns names: every notification arrives once, in order.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Notification/NotificationCenterManager.h"
#include "Notification/NotificationNames.h"
#include "NotificationTestObjects.h"
#include "ObjectBase/Holder.h"

namespace {

using test::Recorder;
using VL::ConstRCPtr;
using VL::LNotification;
using VL::RCPtr;

constexpr LONG kPosts = 10000;

std::u16string Name(const char* prefix, int number) {
  std::string text = prefix + std::to_string(number);
  return std::u16string(text.begin(), text.end());
}

LONG NumberOf(const ConstRCPtr<LNotification>& notification) {
  return dynamic_cast<const VL::LHolder<LONG>*>(notification->GetParameter().Get())->Value();
}

// Runs first in this program, so the two threads race to make the manager and the default center.
TEST(NotificationThreads, ForeignThreadPostsWhileTheUiThreadDrains) {
  LNotification::EnablePool(true);
  std::atomic<bool> go{false};
  std::atomic<bool> done{false};
  std::atomic<int> failedPost{S_OK};
  std::mutex rootLock;  // the engine's root lock, always taken before the queue lock

  std::thread device([&] {
    while (!go.load()) std::this_thread::yield();
    for (LONG i = 0; i < kPosts; ++i) {
      std::lock_guard<std::mutex> hold(rootLock);
      ConstRCPtr<VL::LHolder<LONG>> value = VL::LHolder<LONG>::Create();
      value->Value() = i;
      // A name this thread interns first now and then, while the UI thread interns others.
      if (i % 500 == 0) VL::NotificationIdFromName(Name("NID_TEST_DEVICE_", i).c_str());
      int result = VL::GetDefaultNotificationCenter()->Post(LNotification::Create(VL::NID_PARAM_MODULE_STATE_CHANGE, value));
      if (result != S_OK) {
        failedPost.store(result);
        break;
      }
    }
    done.store(true);
  });

  go.store(true);
  const RCPtr<VL::LNotificationCenter>& center = VL::GetDefaultNotificationCenter();
  RCPtr<VL::LNotificationCenterManager> manager = VL::LNotificationCenterManager::GetInstance();

  LONG next = 0;
  bool inOrder = true;
  RCPtr<Recorder> main(new Recorder("main", nullptr));
  main->onReceive = [&](Recorder& self, auto&, const ConstRCPtr<LNotification>& n) {
    if (NumberOf(n) != next) inOrder = false;
    ++next;
    self.received.clear();
  };
  main->RegisterNotification(center, VL::NID_PARAM_MODULE_STATE_CHANGE, 0);

  // A latest-only registration that comes and goes while posts arrive: it sees a rising subsequence.
  RCPtr<Recorder> latest(new Recorder("latest", nullptr));
  LONG lastSeen = -1;
  bool rising = true;
  latest->onReceive = [&](Recorder& self, auto&, const ConstRCPtr<LNotification>& n) {
    if (NumberOf(n) <= lastSeen) rising = false;
    lastSeen = NumberOf(n);
    self.received.clear();
  };

  for (int round = 0; next < kPosts && !(done.load() && center->GetCount() == 0); ++round) {
    if (round % 3 == 0) latest->RegisterNotification(center, VL::NID_PARAM_MODULE_STATE_CHANGE, VL::LNotificationDistributor::kLatestOnly);
    if (round % 7 == 0) latest->UnregisterAll();
    if (round % 11 == 0) VL::NotificationIdFromName(Name("NID_TEST_UI_", round).c_str());
    if (!manager->ProcessAll(round % 2 == 0)) std::this_thread::yield();
  }
  device.join();
  manager->ProcessAll(false);

  EXPECT_EQ(failedPost.load(), S_OK);
  EXPECT_EQ(next, kPosts) << "nothing lost, nothing twice";
  EXPECT_TRUE(inOrder);
  EXPECT_TRUE(rising);
  EXPECT_EQ(center->GetCount(), 0);
  main->UnregisterAll();
  latest->UnregisterAll();
  LNotification::EnablePool(false);
}

}  // namespace
