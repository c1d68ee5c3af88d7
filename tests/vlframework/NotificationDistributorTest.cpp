// Synchronous delivery: order, registrations that change during delivery, registration results and the
// references that keep distributors and clients alive.
#include <stdexcept>

#include <gtest/gtest.h>

#include "Notification/NotificationClientPool.h"
#include "NotificationTestObjects.h"

namespace {

using test::Recorder;
using test::Source;
using VL::ConstRCPtr;
using VL::LNotification;
using VL::LNotificationDistributor;
using VL::RCPtr;

// One identifier shared by every test here, so all registrations and notifications agree on it.
constexpr char16_t kName[] = u"NID_TEST_DELIVERY";

// Concatenates the logged client names so a pass reads as one string: C, then B, then A gives
// "CBA".
std::string Joined(const std::vector<std::string>& log) {
  std::string text;
  for (const std::string& name : log) text += name;
  return text;
}

// Three clients registered A, B, C at one source for one identifier; D waits unregistered.
struct Abc {
  // Only the first three clients are registered, in the order A, B, C. D exists only for the rows
  // that register it during a pass.
  Abc() {
    for (const char* name : {"A", "B", "C", "D"}) clients.push_back(RCPtr<Recorder>(new Recorder(name, &log)));
    for (int i = 0; i < 3; ++i) clients[i]->RegisterNotification(source, kName, 0);
  }
  // Registrations hold references to both sides, so every client is unregistered to let the source
  // and the clients go at the end of each row.
  ~Abc() {
    for (auto& client : clients) client->UnregisterAll();
  }
  // Indexing is by letter: 'A' is clients[0] and 'D' is clients[3], so only A to D are valid.
  Recorder& operator[](char name) { return *clients[name - 'A']; }
  void Raise() { source->Notify(LNotification::Create(kName, nullptr)); }

  // Members are destroyed in reverse order: clients first, then log, then source. The log
  // therefore outlives the recorders that hold a pointer to it.
  RCPtr<Source> source{new Source};
  std::vector<std::string> log;
  std::vector<RCPtr<Recorder>> clients;
};

// Acts on the first call only, so nested passes end.
Recorder::Action Once(std::function<void(Abc&)> act, Abc& abc) {
  // The check is on the actor's own call count. When the act raises again, the nested call to the
  // same client is its second and does nothing, so the recursion stops after one level. abc is
  // captured by reference and must outlive the action.
  return [act, &abc](Recorder& self, auto&, auto&) {
    if (self.calls == 1) act(abc);
  };
}

struct DeliveryRow {
  const char* what;
  char actor;                      // the client that acts on its first call
  std::function<void(Abc&)> act;
  // firstPass is the log of the pass in which the actor acts. secondPass is the log of a plain
  // pass made after every action is removed.
  const char* firstPass;
  const char* secondPass;
};

// A distributor that clears its clients when its last outside reference goes, as controls and centers
// do.
struct Clearing : Source {
  explicit Clearing(bool* destroyed) : Source(destroyed) {}
  // Every client is unregistered before the base release runs, so the internal references the
  // registrations hold are already gone when the base class handles the release.
  HRESULT ReleaseInternalReferences() override {
    UnregisterAllClients();
    return LRefCountedObject::ReleaseInternalReferences();
  }
};

// A receiver that is not a client: it refuses to unregister.
struct Stubborn : VL::LNotificationReceiver {
  int ReceiveNotification(const ConstRCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&) override {
    return 0;
  }
  // Each request is counted and refused with E_FAIL, so a distributor asking this receiver to
  // leave keeps its registration.
  int OnUnregister(const ConstRCPtr<LNotificationDistributor>&, VL::NotificationId) override {
    ++asked;
    return E_FAIL;
  }
  int asked = 0;
};

}  // namespace

VL_CLASS_NAME(Clearing);
VL_CLASS_NAME(Stubborn);

namespace {

// Every row uses a fresh Abc. One client acts on its first call during the first pass, and a
// second, plain pass then shows which registrations are left. Trace of "B raises again": C, then B
// (first call, raises), then nested C, B (second call, no act), A, and the outer pass then reaches
// A, giving "CBCBAA".
TEST(NotificationDistributor, DeliveryOrderWhileRegistrationsChange) {
  const DeliveryRow rows[] = {
      // The last registered is served first.
      {"nobody acts", 'A', [](Abc&) {}, "CBA", "CBA"},
      // Removal at or above the cursor leaves the rest of the pass as it was.
      {"B unregisters itself", 'B', [](Abc& t) { t['B'].UnregisterAll(); }, "CBA", "CA"},
      {"C unregisters itself", 'C', [](Abc& t) { t['C'].UnregisterNotification(t.source, VL::NotificationIdFromName(kName)); }, "CBA", "BA"},
      // Removal below the cursor moves it down: the removed one is skipped, nobody is called twice.
      {"B unregisters A", 'B', [](Abc& t) { t['A'].UnregisterAll(); }, "CB", "CB"},
      {"C unregisters B", 'C', [](Abc& t) { t['B'].UnregisterAll(); }, "CA", "CA"},
      {"C unregisters everybody", 'C', [](Abc& t) { for (char c : {'A', 'B', 'C'}) t[c].UnregisterAll(); }, "C", ""},
      // Added during a pass: not called in it, called first in the next.
      {"B registers D", 'B', [](Abc& t) { t['D'].RegisterNotification(t.source, kName, 0); }, "CBA", "DCBA"},
      {"B unregisters itself, registers D", 'B', [](Abc& t) { t['B'].UnregisterAll(); t['D'].RegisterNotification(t.source, kName, 0); }, "CBA", "DCA"},
      // A nested pass of the same pool keeps its own place; the outer pass goes on after it.
      {"B raises again", 'B', [](Abc& t) { t.Raise(); }, "CBCBAA", "CBA"},
      {"B raises again and C removes A in the nested pass", 'B',
       [](Abc& t) { t['C'].onReceive = [&t](Recorder&, auto&, auto&) { t['A'].UnregisterAll(); }; t.Raise(); },
       "CBCB", "CB"},
  };
  for (const DeliveryRow& row : rows) {
    SCOPED_TRACE(row.what);
    Abc abc;
    // Only the actor gets an action. Once captures this iteration's abc, which lives until the row
    // ends.
    abc[row.actor].onReceive = Once(row.act, abc);
    abc.Raise();
    EXPECT_EQ(Joined(abc.log), row.firstPass);
    abc.log.clear();
    // Clearing every onReceive, including the one the last row sets on C, makes the second pass
    // plain.
    for (auto& client : abc.clients) client->onReceive = nullptr;
    abc.Raise();
    EXPECT_EQ(Joined(abc.log), row.secondPass);
  }
}

TEST(NotificationDistributor, ResultsOfNotifyAndRegistration) {
  RCPtr<Source> source(new Source);
  std::vector<std::string> log;
  RCPtr<Recorder> client(new Recorder("A", &log));
  // The codes seen here are: 0 when the call took effect, 1 when there is no pool, no recipient,
  // an existing registration or a missing registration, and E_INVALIDARG for null arguments.
  EXPECT_EQ(source->Notify(nullptr), E_INVALIDARG);
  EXPECT_EQ(source->Notify(LNotification::Create(kName, nullptr)), 1) << "no pool";

  EXPECT_EQ(source->RegisterClient(client.Get(), kName, 4), 0);
  // A second registration of the same client replaces its mask: 4 becomes 6, and the count stays
  // 1.
  EXPECT_EQ(source->RegisterClient(client.Get(), kName, 6), 1) << "registered already: mask updated";
  int mask = 0;
  EXPECT_EQ(source->GetClientMask(client.Get(), kName, mask), S_OK);
  EXPECT_EQ(mask, 6);
  EXPECT_EQ(source->FindPool(VL::NotificationIdFromName(kName))->GetCount(), 1);
  EXPECT_EQ(source->FindPool(VL::NotificationIdFromName(kName))->GetMask(), 6);
  EXPECT_EQ(source->RegisterClient(nullptr, kName, 0), E_INVALIDARG);
  // An empty name does not intern, so nothing is registered.
  EXPECT_EQ(source->RegisterClient(client.Get(), u"", 0), 1) << "the name does not intern";
  EXPECT_EQ(source->GetClientMask(client.Get(), u"NID_TEST_NOBODY", mask), E_FAIL);

  EXPECT_EQ(source->UnregisterClient(client.Get(), kName), 0);
  EXPECT_EQ(source->UnregisterClient(client.Get(), kName), 1);
  EXPECT_EQ(source->UnregisterClient(nullptr, kName), E_INVALIDARG);
  EXPECT_EQ(source->UnregisterClient(client.Get(), nullptr), E_INVALIDARG);
  EXPECT_EQ(source->Notify(LNotification::Create(kName, nullptr)), 1) << "the pool stays, empty";
  EXPECT_TRUE(log.empty());
  // After the last unregistration the source holds no internal references. The reference count of
  // 1 is the test's own RCPtr.
  EXPECT_EQ(source->GetRegistrationCount(), 0);
  EXPECT_EQ(source->GetRefCount(), 1);
  EXPECT_EQ(source->GetInternalRefCount(), 0);
}

TEST(NotificationDistributor, ClientBookkeeping) {
  RCPtr<Source> first(new Source);
  RCPtr<Source> second(new Source);
  RCPtr<Recorder> client(new Recorder("A", nullptr));
  EXPECT_EQ(client->UnregisterAll(), 0) << "nothing registered";
  // A client with no registrations gets 1, not an error, when it unregisters.
  EXPECT_EQ(client->UnregisterNotification(first, VL::NotificationIdFromName(kName)), 1);
  EXPECT_EQ(client->RegisterNotification(nullptr, kName, 0), nullptr);
  EXPECT_EQ(client->RegisterNotification(first, u"", 0), nullptr);

  // RegisterNotification returns the interned identifier, or null when the distributor is null or
  // the name does not intern.
  VL::NotificationId id = client->RegisterNotification(first, kName, 0);
  EXPECT_EQ(id, VL::NotificationIdFromName(kName));
  client->RegisterNotification(first, u"NID_TEST_OTHER", 0);
  client->RegisterNotification(second, kName, 0);
  EXPECT_EQ(client->GetRegistrationCount(), 3);
  // Each of the three registrations holds one internal reference on the client.
  EXPECT_EQ(client->GetInternalRefCount(), 3);
  EXPECT_EQ(first->GetInternalRefCount(), 3) << "two registrations and the registry";

  EXPECT_EQ(client->UnregisterNotification(first, nullptr), E_INVALIDARG);
  EXPECT_EQ(client->UnregisterNotification(nullptr, id), E_INVALIDARG);
  // second has no registration for this identifier, so 1.
  EXPECT_EQ(client->UnregisterNotification(second, VL::NotificationIdFromName(u"NID_TEST_OTHER")), 1);
  EXPECT_EQ(client->UnregisterNotification(first, id), 0);
  EXPECT_EQ(client->GetRegistrationCount(), 2);
  // UnregisterAll returns the number it removed. first's kName registration is already gone, which
  // leaves two.
  EXPECT_EQ(client->UnregisterAll(), 2);
  EXPECT_EQ(client->GetRegistrationCount(), 0);
  EXPECT_EQ(client->GetRefCount(), 1);
  EXPECT_EQ(client->GetInternalRefCount(), 0);
  for (Source* source : {first.Get(), second.Get()}) {
    EXPECT_EQ(source->GetRefCount(), 1);
    EXPECT_EQ(source->GetInternalRefCount(), 0);
  }
}

TEST(NotificationDistributor, RegistrationsKeepBothSidesAlive) {
  bool sourceGone = false;
  bool clientGone = false;
  RCPtr<Source> source(new Source(&sourceGone));
  RCPtr<Recorder> client(new Recorder("A", nullptr, &clientGone));
  client->RegisterNotification(source, kName, 0);
  Source* raw = source.Get();
  // The test's only outside reference is dropped here. The registration's internal reference keeps
  // raw valid for the Notify below.
  source = nullptr;
  EXPECT_FALSE(sourceGone) << "its registration keeps the distributor";
  EXPECT_EQ(raw->Notify(LNotification::Create(kName, nullptr)), 0);
  EXPECT_EQ(client->calls, 1);

  // The client's last outside reference: it unregisters everywhere, which frees both.
  client = nullptr;
  EXPECT_TRUE(clientGone);
  EXPECT_TRUE(sourceGone);
}

TEST(NotificationDistributor, LastUnregistrationFreesAnUnheldDistributor) {
  bool sourceGone = false;
  RCPtr<Source> source(new Source(&sourceGone));
  RCPtr<Recorder> client(new Recorder("A", nullptr));
  client->RegisterNotification(source, kName, 0);
  // The distributor is passed on through a base-type pointer and then released, so only the
  // registration's reference is left.
  ConstRCPtr<LNotificationDistributor> sender = source;
  source = nullptr;
  const LNotificationDistributor* raw = sender.Get();
  sender = nullptr;
  EXPECT_FALSE(sourceGone);
  // sourceGone is checked only after this statement, once the temporary pointer rebuilt from raw
  // is gone too.
  EXPECT_EQ(client->UnregisterNotification(ConstRCPtr<LNotificationDistributor>(const_cast<LNotificationDistributor*>(raw)),
                                           VL::NotificationIdFromName(kName)),
            0);
  EXPECT_TRUE(sourceGone);
}

TEST(NotificationDistributor, DistributorLetGoOrClearedDuringDelivery) {
  struct Row {
    const char* what;
    bool letGo;           // B releases the distributor's last outside reference, else B clears its clients
    const char* calls;
  } rows[] = {
      // It stays alive until the pass is over (A, still registered, is called), then clears and goes.
      {"let go", true, "BA"},
      // Its clients cleared: the pass finds nobody left.
      {"cleared", false, "B"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    bool sourceGone = false;
    std::vector<std::string> log;
    RCPtr<Source> source(new Clearing(&sourceGone));
    RCPtr<Recorder> a(new Recorder("A", &log));
    RCPtr<Recorder> b(new Recorder("B", &log));
    a->RegisterNotification(source, kName, 0);
    b->RegisterNotification(source, kName, 0);
    // source is captured by reference, so setting it to null in the callback releases the test's
    // pointer in the middle of the pass.
    b->onReceive = [&source, &row](Recorder&, auto&, auto&) {
      if (row.letGo) {
        source = nullptr;
      } else {
        source->UnregisterAllClients();
      }
    };
    // Notify goes through raw because the callback may set source to null while Notify is running.
    const Source* raw = source.Get();
    raw->Notify(LNotification::Create(kName, nullptr));
    EXPECT_EQ(Joined(log), row.calls);
    // In both rows every registration ends. Letting go makes Clearing clear its clients and then
    // be freed. Clearing leaves the object held by source.
    EXPECT_EQ(sourceGone, row.letGo);
    EXPECT_EQ(a->GetRegistrationCount(), 0);
    EXPECT_EQ(b->GetRegistrationCount(), 0);
  }
}

TEST(NotificationDistributor, ReceiverExceptionPassesThrough) {
  Abc abc;
  abc['B'].onReceive = [](Recorder& self, auto&, auto&) {
    // The throw happens on B's first call only, so the later Raise runs plainly.
    if (self.calls == 1) throw std::runtime_error("receiver failed");
  };
  // The exception leaves Raise. The pool must undo its pass state, or the next pass would not be
  // whole.
  EXPECT_THROW(abc.Raise(), std::runtime_error);
  EXPECT_EQ(Joined(abc.log), "CB") << "A, not reached, is not called";
  abc.log.clear();
  abc.Raise();
  EXPECT_EQ(Joined(abc.log), "CBA") << "the pool is whole again";
}

TEST(NotificationDistributor, UnregisterAllClientsLeavesReceiversThatRefuse) {
  Abc abc;
  RCPtr<Stubborn> stubborn(new Stubborn);
  // Registered directly at the distributor, outside any client's own bookkeeping.
  abc.source->RegisterClient(stubborn.Get(), kName, 0);
  // C's second registration, under another identifier, is cleared as well.
  abc['C'].RegisterNotification(abc.source, u"NID_TEST_OTHER", 0);
  // The result is 0 although one receiver refused. The refusal shows only as the registration left
  // behind.
  EXPECT_EQ(abc.source->UnregisterAllClients(), 0);
  EXPECT_EQ(stubborn->asked, 1);
  EXPECT_EQ(abc.source->GetRegistrationCount(), 1);
  for (char c : {'A', 'B', 'C'}) EXPECT_EQ(abc[c].GetRegistrationCount(), 0);
  // The registration the refusal kept can still be removed with UnregisterClient.
  EXPECT_EQ(abc.source->UnregisterClient(stubborn.Get(), kName), 0);
}

TEST(NotificationDistributor, DispatchToClientOffersOneRegistration) {
  Abc abc;
  // Positions are registration indices: A at 0, B at 1, C at 2. The result is the called client's
  // index after the call.
  auto* pool = abc.source->FindPool(VL::NotificationIdFromName(kName));
  ConstRCPtr<LNotification> notification = LNotification::Create(kName, nullptr);
  EXPECT_EQ(pool->DispatchToClient(abc.source.Get(), 1, notification), 1);
  EXPECT_EQ(Joined(abc.log), "B");
  // B removes A below it: the position after the call moves down.
  abc['B'].onReceive = [&abc](Recorder&, auto&, auto&) { abc['A'].UnregisterAll(); };
  // A at index 0 is removed below B, so B moves from 1 to 0.
  EXPECT_EQ(pool->DispatchToClient(abc.source.Get(), 1, notification), 0);
  // An index of 5 is past the end: nobody is called and the index comes back as it was.
  EXPECT_EQ(pool->DispatchToClient(abc.source.Get(), 5, notification), 5) << "out of range: nobody called";
  EXPECT_EQ(Joined(abc.log), "BB");
}

}  // namespace
