// Per-class handler tables and the scope that suspends one of their entries.
#include <gtest/gtest.h>

#include "Notification/AutoNotificationDisabler.h"
#include "Notification/NotificationHandler.h"
#include "NotificationTestObjects.h"
#include "Utilities/Exception.h"

namespace {

using test::Source;
using VL::ConstRCPtr;
using VL::LNotification;
using VL::LNotificationDistributor;
using VL::RCPtr;

constexpr char16_t kValue[] = u"NID_TEST_VALUE";

// An owner with a handler table, as the panel's classes have; named like the scroll view, whose
// disabler messages the system spells out.
class ScrollViewLike : public VL::LNotificationClient {
 public:
  // The table is created with a pointer back to this owner, whose member functions its entries are
  // bound to.
  ScrollViewLike() : handler(VL::LNotificationHandler<ScrollViewLike>::Create(this)) {}

  int ReceiveNotification(const ConstRCPtr<LNotificationDistributor>& sender,
                          const ConstRCPtr<LNotification>& notification) override {
    // Every notification goes through the table. The result is the bound member's return value (1
    // or 2), or 0 when no entry matches.
    return handler->Dispatch(sender, notification);
  }
  // The table entry is dropped before the registration, so no entry is left for a sender that no
  // longer delivers to this owner.
  int OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, VL::NotificationId id) override {
    handler->RemoveEntry(distributor, id);
    return UnregisterNotification(distributor, id);
  }
  int OnFirst(const ConstRCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&) {
    log += "1";
    return 1;
  }
  int OnSecond(const ConstRCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&) {
    log += "2";
    return 2;
  }

  RCPtr<VL::LNotificationHandler<ScrollViewLike>> handler;
  std::string log;

 private:
  // The destructor is private, so the object cannot be deleted or placed on the stack from outside
  // and goes only through its reference count.
  ~ScrollViewLike() override = default;
};

}  // namespace

// Gives the type the name that appears in the expected disabler message below.
VL_TYPE_NAME(ScrollViewLike, "class VL::LScrollView");

namespace {

using Disabler = VL::CAutoNotificationDisabler<ScrollViewLike>;

struct HandlerFixture : ::testing::Test {
  // Unregistering the owner everywhere keeps the registrations from holding owner, bar and other
  // alive after the test.
  ~HandlerFixture() override { owner->UnregisterAll(); }
  int Raise(const RCPtr<Source>& from) {
    // Calls the owner directly, without a distributor, so the sender can be any source or null.
    return owner->ReceiveNotification(from, LNotification::Create(kValue, nullptr));
  }

  RCPtr<ScrollViewLike> owner{new ScrollViewLike};
  RCPtr<Source> bar{new Source};
  RCPtr<Source> other{new Source};
};

TEST_F(HandlerFixture, FirstBindingStaysAndTheMaskFollowsTheLast) {
  EXPECT_EQ(owner->handler->AddHandler(&ScrollViewLike::OnFirst, bar, kValue, 0), S_OK);
  // A second handler for the same sender and identifier keeps the first binding and the single
  // registration, but takes the new mask.
  EXPECT_EQ(owner->handler->AddHandler(&ScrollViewLike::OnSecond, bar, kValue, 6), S_OK);
  EXPECT_EQ(bar->GetRegistrationCount(), 1);
  VL::LNotificationHandler<ScrollViewLike>::Handler bound = nullptr;
  int mask = 0;
  EXPECT_EQ(owner->handler->GetEntry(bar, kValue, bound, mask), S_OK);
  EXPECT_EQ(bound, &ScrollViewLike::OnFirst);
  EXPECT_EQ(mask, 6);
  EXPECT_EQ(bar->Notify(LNotification::Create(kValue, nullptr)), 0);
  EXPECT_EQ(owner->log, "1");
  EXPECT_EQ(owner->handler->AddHandler(&ScrollViewLike::OnFirst, nullptr, kValue, 0), E_INVALIDARG);
  // An empty name does not intern, which gives E_FAIL rather than E_INVALIDARG.
  EXPECT_EQ(owner->handler->AddHandler(&ScrollViewLike::OnFirst, bar, u"", 0), E_FAIL);
}

TEST_F(HandlerFixture, DispatchMatchesSenderAndIdentifier) {
  owner->handler->AddHandler(&ScrollViewLike::OnFirst, bar, kValue, 0);
  owner->handler->AddDirectHandler(&ScrollViewLike::OnSecond, kValue);
  EXPECT_EQ(owner->handler->AddDirectHandler(&ScrollViewLike::OnSecond, nullptr), E_FAIL);
  EXPECT_EQ(Raise(other), 0) << "an unknown sender, though the identifier has an entry";
  EXPECT_EQ(Raise(bar), 1);
  EXPECT_EQ(Raise(nullptr), 2) << "the direct entry answers only the null sender";
  EXPECT_EQ(owner->log, "12");
  // A null notification dispatches nothing.
  EXPECT_EQ(owner->handler->Dispatch(bar, nullptr), 0);

  EXPECT_TRUE(owner->handler->RemoveEntry(bar, kValue));
  EXPECT_FALSE(owner->handler->RemoveEntry(bar, kValue));
  EXPECT_EQ(bar->GetRegistrationCount(), 1) << "the registration is the owner's to drop";
  EXPECT_EQ(Raise(bar), 0);
}

TEST_F(HandlerFixture, DisablerSuspendsOneEntryForItsScope) {
  owner->handler->AddHandler(&ScrollViewLike::OnFirst, bar, kValue, 4);
  owner->handler->AddHandler(&ScrollViewLike::OnSecond, other, kValue, 0);
  {
    // For its scope the disabler removes the owner's registration at bar and makes the entry stop
    // answering. Its end restores both, with the saved mask 4.
    Disabler disabler(owner->handler, bar, kValue);
    EXPECT_EQ(bar->Notify(LNotification::Create(kValue, nullptr)), 1) << "nobody registered";
    EXPECT_EQ(Raise(bar), 0) << "nor handled";
    other->Notify(LNotification::Create(kValue, nullptr));
    EXPECT_EQ(owner->log, "2") << "the other sender's entry is untouched";
  }
  bar->Notify(LNotification::Create(kValue, nullptr));
  EXPECT_EQ(owner->log, "21");
  int mask = 0;
  VL::LNotificationHandler<ScrollViewLike>::Handler bound = nullptr;
  EXPECT_EQ(owner->handler->GetEntry(bar, kValue, bound, mask), S_OK);
  EXPECT_EQ(mask, 4) << "the saved mask is in force again";
}

TEST_F(HandlerFixture, DisablerFailuresNameTheInstance) {
  const std::string kMessage =
      "Failed Result : VLRESULT = 80004005 : VL::CAutoNotificationDisabler<class VL::LScrollView>"
      "::CAutoNotificationDisabler : Notification\\NotificationHandler : Line 249";
  struct Row {
    const char* what;
    std::function<void(HandlerFixture&)> setUp;
  } rows[] = {
      {"no entry", [](HandlerFixture&) {}},
      {"entry, but not registered at the sender",
       [](HandlerFixture& t) {
         t.owner->handler->AddHandler(&ScrollViewLike::OnFirst, t.bar, kValue, 0);
         // The entry is kept but the registration is dropped.
         t.owner->UnregisterAll();
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Both rows use the same fixture. The first row adds nothing, so the second starts clean.
    row.setUp(*this);
    try {
      // The constructor throws FailedResultException, and its text names the type through
      // VL_TYPE_NAME.
      Disabler disabler(owner->handler, bar, kValue);
      ADD_FAILURE() << "no exception";
    } catch (const VL::FailedResultException& failure) {
      EXPECT_EQ(failure.what(), kMessage);
    }
  }
}

}  // namespace
