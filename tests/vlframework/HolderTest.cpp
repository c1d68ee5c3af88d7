// Boxed values, taggable objects and string wrappers as notification payloads and item data.
#include "ObjectBase/Holder.h"

#include <gtest/gtest.h>

#include "ObjectBase/WrapperStringable.h"

namespace {

using VL::ConstRCPtr;
using VL::LRefCountedObject;

// A holder's value starts zero-initialised. The payload is the same object as rate, so a change
// made through rate is seen after casting back. A cast to a holder of another type gives null.
TEST(LHolder, ValueIsSharedByEveryHolder) {
  ConstRCPtr<VL::LHolder<double>> rate = VL::LHolder<double>::Create();
  EXPECT_EQ(rate->Value(), 0.0);
  ConstRCPtr<LRefCountedObject> payload = rate;
  // Value() hands out a writable reference even through a ConstRCPtr.
  rate->Value() = 48000.0;
  ConstRCPtr<VL::LHolder<double>> received = payload;
  ASSERT_TRUE(received);
  EXPECT_EQ(received->Value(), 48000.0);
  EXPECT_FALSE(ConstRCPtr<VL::LHolder<LONG>>(payload));
  EXPECT_FALSE(ConstRCPtr<VL::LHolder<bool>>(payload));
  EXPECT_EQ(VL::LHolder<bool>::Create()->Value(), false);
  // A holder's text form is the common default.
  EXPECT_TRUE(payload->ToString() == VL::LHolder<LONG>::Create()->ToString());
}

TEST(LWrapperStringable, WrapsAndGivesBackItsText) {
  VL::WideString text(u"48 kHz");
  ConstRCPtr<VL::LTaggableObject> item = VL::MakeStringable(text);
  // MakeStringable's result has no other holder.
  EXPECT_EQ(item->GetRefCount(), 1);
  EXPECT_TRUE(item->ToString() == u"48 kHz");
  // A cast through the common base reaches the wrapper, which is the same object as item.
  ConstRCPtr<VL::LStringWrapper> back = ConstRCPtr<LRefCountedObject>(item);
  ASSERT_TRUE(back);
  EXPECT_EQ(static_cast<const VL::LTaggableObject*>(back.Get()), item.Get());
  EXPECT_TRUE(*back == text);
  // Equal buffers mean the wrapper took no copy of the characters.
  EXPECT_EQ(back->GetBuffer(), text.GetBuffer());  // the wrapper shares the string's characters
  EXPECT_FALSE(ConstRCPtr<VL::LStringWrapper>(ConstRCPtr<LRefCountedObject>(VL::LHolder<LONG>::Create())));
}

// Sets the flag it was given when destroyed, so the test can see that the item let go of it.
struct Tag : LRefCountedObject {
  explicit Tag(bool* destroyed) : destroyed(destroyed) {}
  ~Tag() override { *destroyed = true; }
  bool* destroyed;
};

TEST(LTaggableObject, ReleasesItsTag) {
  bool destroyed = false;
  {
    ConstRCPtr<VL::LTaggableObject> item = VL::MakeStringable(VL::WideString(u"x"));
    // const_cast is needed because the item is only reachable as const. The temporary pointer dies
    // after this statement, leaving the item as the tag's only holder, so leaving the block must
    // destroy the tag.
    const_cast<VL::LTaggableObject*>(item.Get())->SetTag(ConstRCPtr<LRefCountedObject>(new Tag(&destroyed)));
    EXPECT_TRUE(item->GetTag());
  }
  EXPECT_TRUE(destroyed);
}

}  // namespace
