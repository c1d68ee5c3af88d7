// Identifiers and notifications: interning, and the pool of spent notifications.
#include <gtest/gtest.h>

#include "HeapCounter.h"
#include "Notification/Notification.h"
#include "Notification/NotificationNames.h"
#include "ObjectBase/Holder.h"

namespace {

using VL::ConstRCPtr;
using VL::LNotification;
using VL::NotificationIdFromName;

// Pooling is process-wide: each test leaves it off and the pool empty.
class NotificationPool : public ::testing::Test {
 protected:
  // TearDown runs even after a failed expectation, so a test that turned pooling on cannot leave
  // it on for later tests.
  void TearDown() override { LNotification::EnablePool(false); }
};

// A parameter that tells when it is destroyed.
struct Payload : VL::LRefCountedObject {
  explicit Payload(bool* destroyed) : destroyed(destroyed) {}
  // The flag is set in the destructor, so tests can see when the last reference to the parameter
  // drops.
  ~Payload() override { *destroyed = true; }
  bool* destroyed;
};

}  // namespace

VL_CLASS_NAME(Payload);

namespace {

TEST(NotificationId, Interning) {
  // Equal text interns to one stored pointer, and that pointer is itself the name's text, which is
  // why GetText equals the identifier below.
  VL::NotificationId id = NotificationIdFromName(u"NID_VALUE_CHANGE");
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(NotificationIdFromName(u"NID_VALUE_CHANGE"), id);
  EXPECT_EQ(NotificationIdFromName(id), id) << "an identifier comes back unchanged";
  char16_t copy[] = u"NID_VALUE_CHANGE";
  EXPECT_EQ(NotificationIdFromName(copy), id) << "another buffer with the same text gives the stored pointer";
  EXPECT_NE(NotificationIdFromName(u"nid_idle"), NotificationIdFromName(VL::NID_IDLE)) << "names are case-sensitive";
  EXPECT_EQ(NotificationIdFromName(u""), nullptr);
  EXPECT_EQ(NotificationIdFromName(nullptr), nullptr);
  EXPECT_TRUE(VL::GetNotificationName(id) == u"NID_VALUE_CHANGE");
  EXPECT_EQ(VL::GetNotificationName(id).GetText(), id) << "the name shares the table's buffer";
  EXPECT_TRUE(VL::GetNotificationName(copy).IsEmpty()) << "a pointer interning never handed out";
}

TEST(NotificationId, KnownNameAllocatesNothing) {
  // The first call makes sure the name is interned, so the lookup of an equal copy in another
  // buffer finds it without allocating.
  NotificationIdFromName(VL::NID_MOUSE_MOVE);
  test::HeapCounter heap;
  char16_t copy[] = u"NID_MOUSE_MOVE";
  NotificationIdFromName(copy);
  EXPECT_EQ(heap.Allocations(), 0);
}

TEST_F(NotificationPool, NameThatDoesNotInternMakesNothing) {
  for (bool pooling : {false, true}) {
    LNotification::EnablePool(pooling);
    // With or without pooling, a name that does not intern makes no notification, and New with a
    // null identifier makes none either.
    EXPECT_FALSE(LNotification::Create(u"", nullptr));
    EXPECT_FALSE(LNotification::New(nullptr, nullptr));
  }
}

TEST_F(NotificationPool, PoolingOffFreesTheNotificationAndItsParameter) {
  bool gone = false;
  ConstRCPtr<LNotification> notification = LNotification::Create(VL::NID_IDLE, new Payload(&gone));
  EXPECT_EQ(notification->GetId(), NotificationIdFromName(VL::NID_IDLE));
  EXPECT_FALSE(gone);
  notification = nullptr;
  EXPECT_TRUE(gone);
  EXPECT_EQ(LNotification::GetPoolCount(), 0);
}

TEST_F(NotificationPool, RecyclesSpentNotifications) {
  LNotification::EnablePool(true);
  bool firstGone = false;
  ConstRCPtr<LNotification> first = LNotification::Create(VL::NID_MOUSE_DOWN, new Payload(&firstGone));
  // The address is kept only to compare it with the recycled object and is never dereferenced.
  const LNotification* address = first.Get();
  first = nullptr;
  EXPECT_TRUE(firstGone) << "the pooled notification drops its parameter";
  // Releasing the last reference puts the object in the pool and drops its parameter, which leaves
  // a pool count of 1.
  EXPECT_EQ(LNotification::GetPoolCount(), 1);

  ConstRCPtr<VL::LHolder<LONG>> value = VL::LHolder<LONG>::Create();
  ConstRCPtr<LNotification> second = LNotification::Create(VL::NID_VALUE_CHANGE, value);
  EXPECT_EQ(second.Get(), address) << "the same object, made again";
  EXPECT_EQ(second->GetId(), NotificationIdFromName(VL::NID_VALUE_CHANGE));
  EXPECT_EQ(second->GetParameter().Get(), value.Get());
  EXPECT_EQ(second->GetRefCount(), 1);
  EXPECT_EQ(LNotification::GetPoolCount(), 0);

  // Warm: making and releasing allocates nothing.
  second = nullptr;
  test::HeapCounter heap;
  // Each temporary goes back to the pool at the end of its statement, so the one pooled object is
  // reused three times.
  for (int i = 0; i < 3; ++i) LNotification::Create(VL::NID_VALUE_CHANGE, value);
  EXPECT_EQ(heap.Allocations(), 0);
  EXPECT_EQ(LNotification::GetPoolCount(), 1);
}

TEST_F(NotificationPool, SwitchingOffDestroysThePool) {
  LNotification::EnablePool(true);
  {
    ConstRCPtr<LNotification> a = LNotification::Create(VL::NID_IDLE, nullptr);
    ConstRCPtr<LNotification> b = LNotification::Create(VL::NID_IDLE, nullptr);
  }
  // Both notifications were released at the end of the scope and pooled.
  EXPECT_EQ(LNotification::GetPoolCount(), 2);
  LNotification::EnablePool(false);
  EXPECT_EQ(LNotification::GetPoolCount(), 0);
  // Freed, not pooled again (ASan reports a leak or a use after free otherwise).
  LNotification::Create(VL::NID_IDLE, nullptr);
  EXPECT_EQ(LNotification::GetPoolCount(), 0);
}

}  // namespace
