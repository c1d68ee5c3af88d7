// The reference count, the internal-reference protocol and the default operations of the object base.
#include "ObjectBase/RefCountedObject.h"

#include <winerror.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "ObjectBase/ConstRCPtr.h"
#include "Utilities/Exception.h"
#include "Utilities/Storage/StringT.h"

namespace {

using VL::ConstRCPtr;
using VL::LRefCountedObject;

// Counts its hook calls; on the hook it lets go of `dropOnHook` internal references (adjust, then release,
// as a structure holding it would).
class Probe : public virtual LRefCountedObject {
 public:
  explicit Probe(bool* destroyed) : destroyed_(destroyed) {}
  ~Probe() override { *destroyed_ = true; }
  HRESULT ReleaseInternalReferences() override {
    ++hookCalls;
    for (; dropOnHook > 0; --dropOnHook) {
      AdjustInternalRefCount(-1);
      Release();
    }
    return LRefCountedObject::ReleaseInternalReferences();
  }
  int hookCalls = 0;
  int dropOnHook = 0;

 private:
  bool* destroyed_;
};

}  // namespace

VL_CLASS_NAME(Probe);

namespace {

TEST(RefCountedObject, ReleaseTable) {
  struct Row {
    const char* name;
    LONG holders, internals, dropOnHook;
    LONG returned;
    int hookCalls;
    bool destroyed;
  } rows[] = {
      {"last holder", 1, 0, 0, 0, 0, true},
      {"two outside holders", 2, 0, 0, 1, 0, false},
      // The release leaves only internal references: the hook runs once and its structures let go, so
      // this very call ends the object.
      {"last outside of three", 3, 2, 2, 0, 1, true},
      // The hook could not free the object (E_FAIL): the release still happens and the object lives on.
      {"hook keeps its reference", 2, 1, 0, 1, 1, false},
      {"two outside, one internal", 3, 1, 0, 2, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    bool destroyed = false;
    auto* probe = new Probe(&destroyed);
    for (LONG i = 0; i < row.holders; ++i) probe->AddRef();
    probe->AdjustInternalRefCount(row.internals);
    probe->dropOnHook = row.dropOnHook;
    EXPECT_EQ(probe->Release(), row.returned);
    EXPECT_EQ(destroyed, row.destroyed);
    if (!destroyed) {
      EXPECT_EQ(probe->hookCalls, row.hookCalls);
      probe->AdjustInternalRefCount(-probe->GetInternalRefCount());
      while (!destroyed) probe->Release();
    }
  }
}

// A cache that holds its entries with internal references. Removing an entry releases it before the
// internal count is adjusted, so a nested release meets the "only internal references left" state while
// the outer hook runs: the guard must keep the hook from running again.
class Cache {
 public:
  void Add(Probe* probe) {
    entries_.emplace_back(probe);
    probe->AdjustInternalRefCount(1);
  }
  void Remove(Probe* probe) {
    auto found = std::find(entries_.begin(), entries_.end(), ConstRCPtr<Probe>(probe));
    if (found == entries_.end()) return;
    entries_.erase(found);
    probe->AdjustInternalRefCount(-1);
  }
  size_t size() const { return entries_.size(); }

 private:
  std::vector<ConstRCPtr<Probe>> entries_;
};

class CachedProbe : public Probe {
 public:
  CachedProbe(bool* destroyed, int* hooks, Cache* a, Cache* b) : Probe(destroyed), hooks_(hooks), a_(a), b_(b) {
    a->Add(this);
    b->Add(this);
  }
  HRESULT ReleaseInternalReferences() override {
    ++*hooks_;
    a_->Remove(this);
    b_->Remove(this);
    return LRefCountedObject::ReleaseInternalReferences();
  }

 private:
  int* hooks_;
  Cache* a_;
  Cache* b_;
};

TEST(RefCountedObject, InternalReferencesFreeAnObjectHeldByItsOwnCaches) {
  Cache first, second;
  bool destroyed = false;
  int hooks = 0;
  {
    ConstRCPtr<Probe> outside(new CachedProbe(&destroyed, &hooks, &first, &second));
    EXPECT_EQ(outside->GetRefCount(), 3);
    EXPECT_EQ(outside->GetInternalRefCount(), 2);
    ConstRCPtr<Probe> secondOutside = outside;
    secondOutside = nullptr;  // another outside holder remains: no hook
    EXPECT_EQ(hooks, 0);
    EXPECT_FALSE(destroyed);
  }
  // The first removal inside the hook leaves count 2 with internal 1, which would call the hook again
  // without the guard.
  EXPECT_EQ(hooks, 1);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(first.size(), 0u);
  EXPECT_EQ(second.size(), 0u);
}

TEST(RefCountedObject, SetUnshareable) {
  bool destroyed = false;
  auto* probe = new Probe(&destroyed);
  probe->SetUnshareable(true);  // count 0
  EXPECT_FALSE(probe->IsShareable());
  probe->SetUnshareable(false);
  probe->AddRef();
  probe->SetUnshareable(true);  // count 1
  EXPECT_FALSE(probe->IsShareable());
  probe->SetUnshareable(false);
  probe->AddRef();
  EXPECT_THROW(probe->SetUnshareable(true), VL::Exception<std::runtime_error>);
  EXPECT_TRUE(probe->IsShareable());
  probe->SetUnshareable(false);  // clearing never throws
  probe->Release();
  probe->Release();
  EXPECT_TRUE(destroyed);
}

TEST(RefCountedObject, CountersAndDefaults) {
  bool destroyed = false;
  ConstRCPtr<Probe> probe(new Probe(&destroyed));
  EXPECT_EQ(probe->GetRefCount(), 1);
  EXPECT_EQ(const_cast<Probe*>(probe.Get())->LRefCountedObject::ReleaseInternalReferences(), S_OK);
  ConstRCPtr<Probe> again = probe;
  EXPECT_EQ(const_cast<Probe*>(probe.Get())->LRefCountedObject::ReleaseInternalReferences(), E_FAIL);
  auto* raw = const_cast<Probe*>(probe.Get());
  raw->AdjustInternalRefCount(1);
  EXPECT_EQ(raw->AdjustInternalRefCount(-1), 1);
  EXPECT_EQ(raw->GetInternalRefCount(), 0);

  // The default text names the base, whatever the object's class.
  ConstRCPtr<LRefCountedObject> plain(new LRefCountedObject);
  EXPECT_TRUE(probe->ToString() == plain->ToString());
  EXPECT_TRUE(plain->ToString() == u"class VL::LRefCountedObject const *");
}

}  // namespace
