// The clipboard service against the machine's clipboard: text written as both text formats, reads served
// from the cached value until the clipboard changes, the private format for other values, and the edit
// requests routed to the active window's focused edit target.
#include <handleapi.h>
#include <synchapi.h>
#include <winbase.h>
#include <winuser.h>

#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ControlTestSupport.h"
#include "Notification/Notification.h"
#include "Notification/NotificationCenter.h"
#include "Notification/NotificationCenterManager.h"
#include "Notification/NotificationNames.h"
#include "ObjectBase/WrapperStringable.h"
#include "System/Clipboard.h"
#include "Utilities/Exception.h"

namespace cliptest {

// A taggable object that is not text, so writing it takes the path for values other than text.
class PlainObject : public VL::LTaggableObject {};

// A test control that reports itself as an edit target and accepts every edit except paste. Each
// edit it performs is appended to `performed` in decimal, so the string shows which requests
// arrived and in what order.
class EditControl : public test::TestControl {
 public:
  EditControl() : TestControl(nullptr, u"edit") {}
  bool IsEditTarget() const override { return true; }
  bool CanPerformEdit(int edit) const override { return edit != VL::LClipboard::kEditPaste; }
  int PerformEdit(int edit) override {
    performed += std::to_string(edit);
    return 0;
  }
  std::string performed;
};

}  // namespace cliptest

VL_CLASS_NAME(cliptest::PlainObject);
VL_CLASS_NAME(cliptest::EditControl);

namespace {

using cliptest::EditControl;
using cliptest::PlainObject;
using VL::ConstRCPtr;
using VL::LClipboard;
using VL::LTaggableObject;
using String = VL::StringT<WCHAR, char>;

// Wraps a UTF-16 literal in a stringable object, the kind of value the clipboard writes out as
// text.
ConstRCPtr<LTaggableObject> Text(const char16_t* text) { return VL::MakeStringable(String(text)); }

// Returns the wrapped text, or a marker when the value is not a string wrapper. A null value also
// gets the marker, because dynamic_cast of a null pointer yields null, so a failed read fails the
// comparison instead of crashing.
std::u16string TextOf(const ConstRCPtr<LTaggableObject>& value) {
  const auto* text = dynamic_cast<const VL::LStringWrapper*>(value.Get());
  return text ? std::u16string(text->GetText()) : u"<not text>";
}

// The size of a format's block on the clipboard, 0 when it has none.
SIZE_T BlockSize(UINT format) {
  // A clipboard that cannot be opened also reads as 0, the same as having no block.
  if (!OpenClipboard(nullptr)) return 0;
  HANDLE block = GetClipboardData(format);
  const SIZE_T size = block ? GlobalSize(block) : 0;
  CloseClipboard();
  return size;
}

// Another program taking the clipboard with one block of the format.
void OtherProgramPuts(UINT format, const void* bytes, SIZE_T count) {
  // The ASSERTs here only return from this helper, so gtest still records the failure but the
  // calling test goes on. Emptying the clipboard changes the system sequence number, and the
  // service watches that number.
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, count);
  std::memcpy(GlobalLock(block), bytes, count);
  GlobalUnlock(block);
  // Once SetClipboardData succeeds the system owns the block, which is why it is not freed here.
  ASSERT_NE(SetClipboardData(format, block), nullptr);
  CloseClipboard();
}

class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starts each test from an empty clipboard, so blocks left by an earlier test or another
    // program cannot change the sizes measured.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    clipboard = LClipboard::Create();
    ASSERT_TRUE(clipboard);
  }
  void TearDown() override { Mutable()->ReleaseInternalReferences(); }

  ConstRCPtr<LClipboard> clipboard;
  // The fixture keeps a const pointer for reads and makes a mutable one only for the calls that
  // change the service.
  VL::RCPtr<LClipboard> Mutable() { return VL::RCPtr<LClipboard>(clipboard); }
};

TEST_F(ClipboardTest, TextGoesOutAsBothTextFormatsAndReadsBackTheSameObjectUntilTheClipboardChanges) {
  const ConstRCPtr<LTaggableObject> abc = Text(u"abc");
  EXPECT_EQ(Mutable()->WriteSystemClipboard(abc), 0);
  // "abc" is three UTF-16 units plus a terminator, 8 bytes; the narrow copy is three bytes plus a
  // zero, 4 bytes.
  EXPECT_EQ(BlockSize(CF_UNICODETEXT), 8u);
  EXPECT_EQ(BlockSize(CF_TEXT), 4u);
  // The read returns the very object written, because the service's recorded sequence number still
  // matches the system's.
  EXPECT_EQ(Mutable()->ReadSystemClipboard().Get(), abc.Get());
  EXPECT_EQ(clipboard->GetSequenceNumber(), GetClipboardSequenceNumber());

  // Non-Latin text: the narrow block holds its UTF-8 bytes and a zero.
  EXPECT_EQ(Mutable()->WriteSystemClipboard(Text(u"\u00e9\u4e2d")), 0);
  // é takes 2 UTF-8 bytes and 中 takes 3, plus the zero, giving 6; in UTF-16 they are two units
  // plus a terminator, also 6 bytes.
  EXPECT_EQ(BlockSize(CF_TEXT), 2u + 3u + 1u);
  EXPECT_EQ(BlockSize(CF_UNICODETEXT), 6u);
}

TEST_F(ClipboardTest, AnotherProgramsTextIsReadAsANewValueAndAnImageAsNone) {
  Mutable()->WriteSystemClipboard(Text(u"mine"));
  const char16_t theirs[] = u"theirs";
  // sizeof includes the terminator, so the block holds 7 UTF-16 units.
  OtherProgramPuts(CF_UNICODETEXT, theirs, sizeof theirs);
  EXPECT_EQ(TextOf(Mutable()->ReadSystemClipboard()), u"theirs");

  const char narrow[] = "na\xc3\xafve";
  OtherProgramPuts(CF_TEXT, narrow, sizeof narrow);
  // The expected ï shows that the narrow block's bytes are read as UTF-8.
  EXPECT_EQ(TextOf(Mutable()->ReadSystemClipboard()), u"na\u00efve");

  // A narrow block without its zero is read only as far as the block goes.
  OtherProgramPuts(CF_TEXT, "xyz", 3);
  EXPECT_EQ(TextOf(Mutable()->ReadSystemClipboard()), u"xyz");
  // A wide block of one byte holds no whole character: it reads as empty, and not a byte past its end.
  OtherProgramPuts(CF_UNICODETEXT, "x", 1);
  EXPECT_EQ(TextOf(Mutable()->ReadSystemClipboard()), u"");

  const DWORD before = clipboard->GetSequenceNumber();
  const char image[] = "BM";
  OtherProgramPuts(CF_BITMAP, image, sizeof image);
  EXPECT_FALSE(Mutable()->ReadSystemClipboard());
  // A clipboard holding no text format gives no value, and the service's sequence number stays
  // where it was.
  EXPECT_EQ(clipboard->GetSequenceNumber(), before);
}

TEST_F(ClipboardTest, AnOtherValueStaysInTheProgramUnderThePrivateFormatUntilAnotherProgramReplacesIt) {
  const ConstRCPtr<LTaggableObject> object(new PlainObject);
  EXPECT_EQ(Mutable()->WriteSystemClipboard(object), 0);
  // Only the private format is placed; no text formats go with it.
  EXPECT_TRUE(IsClipboardFormatAvailable(LClipboard::kPrivateFormat));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_EQ(Mutable()->ReadSystemClipboard().Get(), object.Get());

  const char16_t theirs[] = u"new";
  // Another program's write changes the sequence number, so the next read takes its text instead
  // of the held object.
  OtherProgramPuts(CF_UNICODETEXT, theirs, sizeof theirs);
  EXPECT_EQ(TextOf(Mutable()->ReadSystemClipboard()), u"new");
}

TEST_F(ClipboardTest, ANullWriteForgetsTheValueAndLeavesTheSystemClipboardAlone) {
  Mutable()->WriteSystemClipboard(Text(u"abc"));
  const DWORD sequence = GetClipboardSequenceNumber();
  // A null write returns 0 and clears the held value without opening or changing the system
  // clipboard, which the unchanged sequence number confirms.
  EXPECT_EQ(Mutable()->WriteSystemClipboard(nullptr), 0);
  EXPECT_FALSE(clipboard->GetValue());
  EXPECT_EQ(GetClipboardSequenceNumber(), sequence);
  EXPECT_EQ(Mutable()->WriteSystemClipboard(Text(u"again")), 0);
  // "again" is five bytes plus a zero.
  EXPECT_EQ(BlockSize(CF_TEXT), 6u);
}

TEST_F(ClipboardTest, AnUninitialisedServiceDispatchesNothing) {
  const ConstRCPtr<VL::LNotificationDistributor> center(VL::GetDefaultNotificationCenter().Get());
  // This fixture never calls Initialize, and the service answers 1 here where an initialised
  // service answers 0.
  EXPECT_EQ(Mutable()->ReceiveNotification(center, VL::LNotification::Create(VL::NID_EDIT_CUT_REQ, nullptr)), 1);
}

TEST_F(ClipboardTest, AWriteFailsWhenTheClipboardIsHeldOpenElsewhere) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  // Opened by this thread already: a second open here is refused only on another thread.
  CloseClipboard();
  std::thread holder;
  HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The events are manual-reset. This thread holds the clipboard open until `release` is set, so
  // the write below meets a clipboard held by another thread.
  holder = std::thread([&] {
    OpenClipboard(nullptr);
    SetEvent(opened);
    WaitForSingleObject(release, INFINITE);
    CloseClipboard();
  });
  WaitForSingleObject(opened, INFINITE);
  EXPECT_EQ(Mutable()->WriteSystemClipboard(Text(u"abc")), E_FAIL);
  // Release must come before join; otherwise the holder waits forever and join never returns.
  SetEvent(release);
  holder.join();
  CloseHandle(opened);
  CloseHandle(release);
}

// ---- edit requests ----

class ClipboardEditTest : public ClipboardTest {
 protected:
  void SetUp() override {
    ClipboardTest::SetUp();
    application = test::TestApplication::Create();
    // After Initialize, requests posted to the default notification center reach the service, as
    // the edit tests rely on.
    ASSERT_EQ(Mutable()->Initialize(), 0);
  }
  void TearDown() override {
    // Tears down in reverse order of setup: the service's references first, then the window's root
    // control, then the active window, and finally the application itself.
    ClipboardTest::TearDown();
    if (window) window->SetRootControl(nullptr);
    application->activeWindow = nullptr;
    application->Uninstall();
  }
  int Post(const WCHAR* name) {
    return VL::GetDefaultNotificationCenter()->Notify(VL::LNotification::Create(name, nullptr));
  }

  VL::RCPtr<test::TestApplication> application;
  VL::RCPtr<VL::LRootWindow> window;
};

TEST_F(ClipboardEditTest, EachRequestPerformsItsOperationOnTheFocusedEditTargetWhenItAccepts) {
  window = VL::LRootWindow::Create(nullptr);
  VL::RCPtr<EditControl> edit(new EditControl);
  window->SetRootControl(edit);
  window->SetFocusControl(edit);
  application->activeWindow = window;

  for (const WCHAR* name : {VL::NID_EDIT_CUT_REQ, VL::NID_EDIT_COPY_REQ, VL::NID_EDIT_PASTE_REQ, VL::NID_EDIT_DELETE_REQ}) {
    Post(name);
  }
  // Four requests reach the control, but it performs only three, because CanPerformEdit refuses
  // paste and the refused request adds nothing.
  EXPECT_EQ(edit->performed, "120");  // paste refused by the control
  // The service answers CanPerformEdit by asking the focused edit target.
  EXPECT_TRUE(clipboard->CanPerformEdit(LClipboard::kEditCut));
  EXPECT_FALSE(clipboard->CanPerformEdit(LClipboard::kEditPaste));
}

TEST_F(ClipboardEditTest, ARequestWithoutAnActiveWindowOrFocusDoesNothingAndIsHandled) {
  const ConstRCPtr<VL::LNotificationDistributor> center(VL::GetDefaultNotificationCenter().Get());
  const auto cut = VL::LNotification::Create(VL::NID_EDIT_CUT_REQ, nullptr);
  // Without an active window the request does nothing, yet it still returns 0, meaning handled.
  EXPECT_EQ(Mutable()->ReceiveNotification(center, cut), 0);
  EXPECT_FALSE(clipboard->CanPerformEdit(LClipboard::kEditCut));
  window = VL::LRootWindow::Create(nullptr);
  application->activeWindow = window;
  // A window with no focused control still gives no target that can cut.
  EXPECT_FALSE(clipboard->CanPerformEdit(LClipboard::kEditCut));
}

}  // namespace
