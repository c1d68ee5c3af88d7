// Every fixed text of the exception family, pinned in one table: kinds, " : " joins, "Line " numbers,
// "VLRESULT = %X" and "bad allocation".
#include "Utilities/Exception.h"

#include "ObjectBase/ConstRCPtr.h"
#include "Utilities/Storage/BufferT.h"
#include "Utilities/Storage/LIBuffer.h"
#include "Utilities/Storage/StringT.h"
#include "Utilities/Storage/SystemAllocator.h"

#include <winerror.h>

#include <functional>
#include <memory>
#include <typeinfo>

#include <gtest/gtest.h>

namespace {

// Copies itself into an object of another class: a holder of it cannot take the copy.
struct CopiesAsAnother : virtual VL::LRefCountedObject {
  // Returns a plain LRefCountedObject rather than a CopiesAsAnother, so a
  // ConstRCPtr<CopiesAsAnother> that has to unshare cannot hold the copy. The "Unshare" row
  // depends on this to reach its logic error.
  VL::RCPtr<VL::LRefCountedObject> CreateCopy() const override {
    return VL::RCPtr<VL::LRefCountedObject>(new VL::LRefCountedObject);
  }
};

// A text buffer "a" whose copies cannot be made.
struct UncopyableBuffer : VL::BufferT<1, 0, char*, &VL::GetSystemAllocator>, VL::LIBuffer {
  // Puts 'a' in the first element so the string built over this buffer in the "Lock" row has
  // content.
  UncopyableBuffer() : BufferT(2, 0, true) { Data()[0] = 'a'; }
  // Every copy request fails with null. When a string has to make its own copy of the buffer, that
  // failure becomes Lock's runtime error.
  VL::RCPtr<VL::LIBuffer> CopyRange(uint32_t, uint32_t) const override { return nullptr; }
};

}  // namespace

VL_CLASS_NAME(CopiesAsAnother);
VL_CLASS_NAME(UncopyableBuffer);

namespace {

using VL::ThrowSite;

// Each site is a fixed function, file and line triple. It appears verbatim at the end of the
// expected texts, joined by " : ", with the number after "Line ". kUndoSite repeats the
// framework's own Undo site, so the direct Throw row and the "Undo" row must produce identical
// text.
constexpr ThrowSite kUndoSite{"VL::LRefCountedObject::Undo", "vlframework\\objectbase\\RefCountedObject", 157};
constexpr ThrowSite kLockSite{"VL::StringT<wchar_t,char>::Lock", "vlframework\\utilities\\Storage/StringT", 744};
constexpr ThrowSite kViewSite{"VL::LDeviceView::SetParamValueChild", "UI\\DeviceView", 159};

// One table entry. name labels the trace, thrower must throw, type is the exact dynamic type
// expected, and text is the complete what().
struct MessageRow {
  const char* name;
  std::function<void()> thrower;
  // typeid yields an object that lives for the whole program, so a reference member is enough
  // here.
  const std::type_info& type;
  const char* text;
};

// Walked in order by the first test. A thrower that throws nothing is reported. One that throws a
// type not derived from VL::ExceptionBase escapes the loop and ends that test.
const MessageRow kMessageRows[] = {
    // One row per kind, with and without a detail.
    {"logic, detail", [] { VL::Throw<std::logic_error>("Undo() not implemented for RefCountedObject", kUndoSite); },
     typeid(VL::Exception<std::logic_error>),
     "Logic Error : Undo() not implemented for RefCountedObject : VL::LRefCountedObject::Undo : "
     "vlframework\\objectbase\\RefCountedObject : Line 157"},
    {"runtime, no detail", [] { VL::Throw<std::runtime_error>(kLockSite); }, typeid(VL::Exception<std::runtime_error>),
     "Runtime Error : VL::StringT<wchar_t,char>::Lock : vlframework\\utilities\\Storage/StringT : Line 744"},
    {"out of range", [] { VL::Throw<std::out_of_range>(kViewSite); }, typeid(VL::Exception<std::out_of_range>),
     "Out of Range : VL::LDeviceView::SetParamValueChild : UI\\DeviceView : Line 159"},
    {"domain", [] { VL::Throw<std::domain_error>("Not yet.", kViewSite); }, typeid(VL::Exception<std::domain_error>),
     "Domain Error : Not yet. : VL::LDeviceView::SetParamValueChild : UI\\DeviceView : Line 159"},
    {"invalid argument", [] { VL::Throw<std::invalid_argument>("Invalid ResizeType passed to DrawBitmap.", kViewSite); },
     typeid(VL::Exception<std::invalid_argument>),
     "Invalid Argument : Invalid ResizeType passed to DrawBitmap. : VL::LDeviceView::SetParamValueChild : "
     "UI\\DeviceView : Line 159"},
    // A sub-kind detail that ends in " : " followed by an empty computed part keeps both joins.
    {"null pointer, empty name", [] { VL::Throw<std::runtime_error>("Null Pointer : ", kViewSite); },
     typeid(VL::Exception<std::runtime_error>),
     "Runtime Error : Null Pointer :  : VL::LDeviceView::SetParamValueChild : UI\\DeviceView : Line 159"},
    // Failed results: the code after "VLRESULT = " in upper-case hexadecimal without leading zeros.
    {"failed E_FAIL", [] { VL::ThrowFailedResult(E_FAIL, kViewSite); },
     typeid(VL::Exception<VL::FailedResultException>),
     "Failed Result : VLRESULT = 80004005 : VL::LDeviceView::SetParamValueChild : UI\\DeviceView : Line 159"},
    {"failed -1", [] { VL::ThrowFailedResult(-1, kViewSite); }, typeid(VL::Exception<VL::FailedResultException>),
     "Failed Result : VLRESULT = FFFFFFFF : VL::LDeviceView::SetParamValueChild : UI\\DeviceView : Line 159"},
    {"out of memory", [] { VL::ThrowOutOfMemory(); }, typeid(VL::ExceptionNoMsg<std::bad_alloc>), "bad allocation"},
    // The object base's own throw sites.
    {"Undo", [] { VL::LRefCountedObject().Undo(); }, typeid(VL::Exception<std::logic_error>),
     "Logic Error : Undo() not implemented for RefCountedObject : VL::LRefCountedObject::Undo : "
     "vlframework\\objectbase\\RefCountedObject : Line 157"},
    {"CreateCopy", [] { VL::LRefCountedObject().CreateCopy(); }, typeid(VL::Exception<std::logic_error>),
     "Logic Error : CreateCopy() not implemented for RefCountedObject : VL::LRefCountedObject::CreateCopy : "
     "vlframework\\objectbase\\RefCountedObject : Line 225"},
    {"SetUnshareable",
     [] {
       // second is a copy of first, so the object has two holders when SetUnshareable(true) is
       // asked for, and that sharing is what makes the call throw. const_cast is needed because
       // ConstRCPtr only gives const access.
       VL::ConstRCPtr<VL::LRefCountedObject> first(new VL::LRefCountedObject), second = first;
       const_cast<VL::LRefCountedObject*>(first.Get())->SetUnshareable(true);
     },
     typeid(VL::Exception<std::runtime_error>),
     "Runtime Error : VL::LRefCountedObject::SetUnshareable : ObjectBase\\RefCountedObject : Line 28"},
    {"Unshare",
     [] {
       // With a single holder, SetUnshareable(true) succeeds. The copy into second then has to
       // unshare, and CreateCopy hands back the wrong class, which produces the logic error that
       // names the class.
       VL::ConstRCPtr<CopiesAsAnother> first(new CopiesAsAnother);
       const_cast<CopiesAsAnother*>(first.Get())->SetUnshareable(true);
       VL::ConstRCPtr<CopiesAsAnother> second = first;
     },
     typeid(VL::Exception<std::logic_error>),
     "Logic Error : class CopiesAsAnother : VL::ConstRCPtr<class CopiesAsAnother>::Unshare : "
     "vlframework\\objectbase\\RefCountedObject : Line 363"},
    {"Lock",
     [] {
       // bytes keeps its own hold on the buffer, so text shares it. Lock(4) then needs a private
       // copy, and CopyRange's null turns into the narrow string's runtime error.
       VL::ConstRCPtr<VL::LIBuffer> bytes(new UncopyableBuffer);
       VL::NarrowString text(bytes);  // shares the buffer with `bytes`
       text.Lock(4);
     },
     typeid(VL::Exception<std::runtime_error>),
     "Runtime Error : VL::StringT<char,wchar_t>::Lock : vlframework\\utilities\\Storage/StringT : Line 744"},
};

// Each row runs under SCOPED_TRACE, so a failure names the row. The message is checked through
// both ExceptionBase and the standard base, to show one object answers the same way through
// either.
TEST(ExceptionMessage, EveryKindJoinsItsPartsInTheSystemsForm) {
  for (const MessageRow& row : kMessageRows) {
    SCOPED_TRACE(row.name);
    try {
      row.thrower();
      ADD_FAILURE() << "nothing thrown";
    } catch (const VL::ExceptionBase& e) {
      // typeid on a polymorphic reference gives the dynamic type, so throwing a base or a
      // further-derived type fails the row.
      EXPECT_EQ(typeid(e), row.type);
      EXPECT_STREQ(e.what(), row.text);
      // The same object seen through its standard base says the same.
      const auto* standard = dynamic_cast<const std::exception*>(&e);
      // ASSERT ends this test at the first such row, because standard would be dereferenced next.
      ASSERT_NE(standard, nullptr);
      EXPECT_STREQ(standard->what(), row.text);
    }
  }
}

// Codes are printed in upper-case hexadecimal without leading zeros. Zero prints as "0", 0x1A as
// "1A", and a negative code as its 32-bit pattern, so -1 prints as FFFFFFFF.
TEST(ExceptionMessage, FormatVLResult) {
  struct {
    LONG code;
    const char* text;
  } rows[] = {
      {E_INVALIDARG, "VLRESULT = 80070057"},
      {0, "VLRESULT = 0"},
      {-1, "VLRESULT = FFFFFFFF"},
      {0x1A, "VLRESULT = 1A"},
  };
  for (const auto& row : rows) EXPECT_EQ(VL::FormatVLResult(row.code), row.text) << row.code;
}

// The runtime_error clause comes first, so if the thrown type derived from std::runtime_error it
// would be caught there and fail. The second clause also requires an ExceptionBase.
TEST(ExceptionMessage, FailedResultIsNoRuntimeError) {
  try {
    VL::ThrowFailedResult(E_FAIL, kViewSite);
  } catch (const std::runtime_error&) {
    FAIL() << "caught as a runtime error";
  } catch (const VL::FailedResultException& e) {
    EXPECT_NE(dynamic_cast<const VL::ExceptionBase*>(&e), nullptr);
  }
}

// The caught exception is copied to the heap, copied again, and then the first copy is destroyed
// before what() is read. This passes only if each copy owns its own message text.
TEST(ExceptionMessage, CopyKeepsItsOwnMessage) {
  std::unique_ptr<VL::Exception<VL::FailedResultException>> first;
  try {
    VL::ThrowFailedResult(E_INVALIDARG, kViewSite);
  } catch (const VL::Exception<VL::FailedResultException>& e) {
    first = std::make_unique<VL::Exception<VL::FailedResultException>>(e);
  }
  ASSERT_TRUE(first);
  VL::Exception<VL::FailedResultException> copy(*first);
  first.reset();
  EXPECT_STREQ(copy.what(),
               "Failed Result : VLRESULT = 80070057 : VL::LDeviceView::SetParamValueChild : UI\\DeviceView : Line 159");
}

}  // namespace
