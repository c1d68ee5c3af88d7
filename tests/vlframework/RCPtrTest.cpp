// Holders: attach and release, assignment order, conversions and copy-on-write through Unshare.
#include "ObjectBase/ConstRCPtr.h"

#include <cstring>

#include <gtest/gtest.h>

#include "Utilities/Exception.h"
#include "Utilities/Storage/LBufferT.h"

namespace {

using VL::ConstRCPtr;
using VL::LRefCountedObject;
using VL::RCPtr;

struct Base : virtual LRefCountedObject {
  explicit Base(int* alive) : alive(alive) { ++*alive; }
  ~Base() override { --*alive; }
  int* alive;
};
struct Derived : Base {
  using Base::Base;
};
struct Other : virtual LRefCountedObject {};

// Copies itself into an object of another class, so a holder of Copyable cannot take the copy.
struct Copyable : virtual LRefCountedObject {
  RCPtr<LRefCountedObject> CreateCopy() const override { return RCPtr<LRefCountedObject>(new Other); }
};

}  // namespace

VL_CLASS_NAME(Base);
VL_CLASS_NAME(Derived);
VL_CLASS_NAME(Other);
VL_CLASS_NAME(Copyable);

namespace {

TEST(RCPtr, AssignmentCountsAndOrder) {
  int alive = 0;
  ConstRCPtr<Base> a(new Base(&alive));
  ConstRCPtr<Base> b = a;
  EXPECT_EQ(a->GetRefCount(), 2);
  a = a;
  a = b;  // same pointee
  EXPECT_EQ(a->GetRefCount(), 2);
  b = nullptr;
  EXPECT_FALSE(b);
  EXPECT_EQ(a->GetRefCount(), 1);
  a = new Base(&alive);  // the old pointee goes with its last holder
  EXPECT_EQ(alive, 1);
  ConstRCPtr<Base> moved = std::move(a);
  EXPECT_FALSE(a);
  EXPECT_EQ(moved->GetRefCount(), 1);
  moved = nullptr;
  EXPECT_EQ(alive, 0);
}

TEST(RCPtr, Conversions) {
  int alive = 0;
  RCPtr<Derived> derived(new Derived(&alive));
  ConstRCPtr<LRefCountedObject> generic = derived;  // to the virtual base
  EXPECT_EQ(derived->GetRefCount(), 2);
  ConstRCPtr<Base> back = generic;  // dynamic, succeeds
  EXPECT_EQ(back.Get(), derived.Get());
  ConstRCPtr<Other> wrong = generic;  // dynamic, another class
  EXPECT_FALSE(wrong);
  EXPECT_EQ(derived->GetRefCount(), 3);
  ConstRCPtr<Derived> none = ConstRCPtr<LRefCountedObject>();
  EXPECT_FALSE(none);
  RCPtr<Base> writable(back);  // explicit: write access from a read-only holder
  EXPECT_EQ(writable.Get(), static_cast<Base*>(derived.Get()));
}

TEST(RCPtr, CopyOfAnUnshareableBufferIsPrivate) {
  RCPtr<VL::LIBuffer> buffer = VL::LStringBuffer::Create(4, 0, true);
  std::memcpy(buffer->GetData(), "abc", 4);
  buffer->SetUnshareable(true);  // first attach was before: nothing copied
  EXPECT_EQ(buffer->GetRefCount(), 1);
  ConstRCPtr<VL::LIBuffer> copy = buffer;
  EXPECT_NE(copy.Get(), buffer.Get());
  EXPECT_EQ(buffer->GetRefCount(), 1);
  EXPECT_EQ(copy->GetRefCount(), 1);
  EXPECT_TRUE(copy->IsShareable());
  EXPECT_STREQ(static_cast<const char*>(copy->GetData()), "abc");
}

TEST(RCPtr, UnshareThatCannotCopyReleasesWhatItTook) {
  // No CreateCopy: the logic error of the base passes out of the copy, and the reference the failed
  // holder took is given back.
  int alive = 0;
  ConstRCPtr<Base> only(new Base(&alive));
  const_cast<Base*>(only.Get())->SetUnshareable(true);
  try {
    ConstRCPtr<Base> second = only;
    FAIL() << "copied";
  } catch (const VL::Exception<std::logic_error>& e) {
    EXPECT_NE(std::string(e.what()).find("CreateCopy() not implemented for RefCountedObject"), std::string::npos);
  }
  EXPECT_EQ(only->GetRefCount(), 1);

  // A copy of another class: the holder ends null, the original is back at its count.
  ConstRCPtr<Copyable> copyable(new Copyable);
  const_cast<Copyable*>(copyable.Get())->SetUnshareable(true);
  EXPECT_THROW(ConstRCPtr<Copyable>{copyable}, VL::Exception<std::logic_error>);
  EXPECT_EQ(copyable->GetRefCount(), 1);
}

}  // namespace
