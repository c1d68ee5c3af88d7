// The clipboard: text round trips with the sequence number counting changes, the owner hears that another
// window emptied it, and delayed formats are rendered by their owner when asked for.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "MessageSequence.h"

namespace {

using win32test::kSent;
using win32test::MatchesSequence;

// Records only the clipboard notifications Owner passes on; SetUp clears it, so each test reads
// only what its own calls caused.
win32test::MessageLog g_heard;
// The one window whose WM_RENDERFORMAT is answered with data; while it is null, no window renders
// a delayed format.
HWND g_renderer = nullptr;

// Records before rendering, so the log shows a render request even when data is supplied. The
// renderer puts its block under the format the request names in wParam, while the requesting
// window still holds the clipboard open.
LRESULT CALLBACK Owner(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROYCLIPBOARD || message == WM_RENDERFORMAT || message == WM_RENDERALLFORMATS)
    g_heard.Record(window, message, wParam, lParam);
  if (message == WM_RENDERFORMAT && window == g_renderer) {
    // Three bytes: the two letters and the terminator.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 3);
    std::memcpy(GlobalLock(block), "ok", 3);
    GlobalUnlock(block);
    SetClipboardData(static_cast<UINT>(wParam), block);
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HGLOBAL TextBlock(const char16_t* text) {
  // The terminator is counted, so u"abc" gives (3 + 1) * 2 = 8 bytes, the size the first test
  // reads back.
  size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  std::memcpy(GlobalLock(block), text, bytes);
  GlobalUnlock(block);
  return block;
}

class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW windowClass{0, Owner, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, u"ClipboardOwner"};
    RegisterClassW(&windowClass);
    first_ = CreateWindowExW(0, u"ClipboardOwner", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    second_ = CreateWindowExW(0, u"ClipboardOwner", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    g_heard.Clear();
  }
  void TearDown() override {
    DestroyWindow(first_);
    DestroyWindow(second_);
    UnregisterClassW(u"ClipboardOwner", nullptr);
  }
  HWND first_ = nullptr;
  HWND second_ = nullptr;
};

TEST_F(ClipboardTest, TextRoundTripsAndTheSequenceNumberCountsEveryChange) {
  // Sampled before the clipboard is opened, so the emptying and both sets fall between the two
  // readings; only growth is checked, not a count.
  DWORD before = GetClipboardSequenceNumber();
  ASSERT_TRUE(OpenClipboard(first_));
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_EQ(GetClipboardOwner(), first_);
  ASSERT_NE(SetClipboardData(CF_UNICODETEXT, TextBlock(u"abc")), nullptr);
  HGLOBAL narrow = GlobalAlloc(GMEM_MOVEABLE, 4);
  std::memcpy(GlobalLock(narrow), "abc", 4);
  // FALSE here means the only lock, taken by the memcpy line, was released and the count is zero.
  EXPECT_FALSE(GlobalUnlock(narrow));
  SetClipboardData(CF_TEXT, narrow);
  ASSERT_TRUE(CloseClipboard());
  DWORD after = GetClipboardSequenceNumber();
  EXPECT_GT(after, before);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  // Format 0x200 was never set in this test, so it is absent.
  EXPECT_FALSE(IsClipboardFormatAvailable(0x200));
  EXPECT_EQ(CountClipboardFormats(), 2);

  ASSERT_TRUE(OpenClipboard(second_));
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(GlobalSize(data), 8u);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(data))), u"abc");
  GlobalUnlock(data);
  // Enumeration starts from 0, follows the order the formats were set, and ends with 0 after the
  // last.
  EXPECT_EQ(EnumClipboardFormats(0), UINT(CF_UNICODETEXT));
  EXPECT_EQ(EnumClipboardFormats(CF_UNICODETEXT), UINT(CF_TEXT));
  EXPECT_EQ(EnumClipboardFormats(CF_TEXT), 0u);
  CloseClipboard();
  EXPECT_EQ(GetClipboardSequenceNumber(), after) << "reading changes nothing";
  // The clipboard was already closed at the line above, so this close fails with that error.
  EXPECT_FALSE(CloseClipboard()) << "not open";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CLIPBOARD_NOT_OPEN));
}

TEST_F(ClipboardTest, TheOwnerHearsWhenAnotherWindowEmptiesTheClipboard) {
  OpenClipboard(first_);
  EmptyClipboard();
  // A null handle sets the format for delayed rendering; nothing asks for it before it is dropped.
  SetClipboardData(0x200, nullptr);
  CloseClipboard();
  // first_ becomes owner with no earlier owner left to notify, so nothing is logged.
  EXPECT_TRUE(g_heard.Of().empty());
  OpenClipboard(second_);
  EmptyClipboard();
  // Emptying from second_ sends the previous owner, first_, a single WM_DESTROYCLIPBOARD; the new
  // owner hears nothing.
  EXPECT_TRUE(MatchesSequence(g_heard.Of(first_), {{WM_DESTROYCLIPBOARD, kSent, 0, 0}}));
  EXPECT_TRUE(g_heard.Of(second_).empty());
  EXPECT_EQ(GetClipboardOwner(), second_);
  EXPECT_FALSE(IsClipboardFormatAvailable(0x200));
  SetClipboardData(CF_UNICODETEXT, TextBlock(u"next"));
  CloseClipboard();
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
}

TEST_F(ClipboardTest, ADelayedFormatIsRenderedByItsOwnerWhenAskedForAndDroppedWhenTheOwnerGoesUnrendered) {
  // Set before first_ offers CF_TEXT by delayed rendering, so Owner answers the request with "ok".
  g_renderer = first_;
  OpenClipboard(first_);
  EmptyClipboard();
  SetClipboardData(CF_TEXT, nullptr);
  CloseClipboard();
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  OpenClipboard(second_);
  // The delayed format makes this call send WM_RENDERFORMAT to first_; the block Owner sets is
  // what is returned.
  HANDLE data = GetClipboardData(CF_TEXT);
  ASSERT_NE(data, nullptr);
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(data)), "ok");
  GlobalUnlock(data);
  CloseClipboard();
  EXPECT_TRUE(MatchesSequence(g_heard.Of(first_), {{WM_RENDERFORMAT, kSent, CF_TEXT, 0}}));

  // second_ now renders nothing, so its delayed format is left unrendered when it is destroyed.
  g_renderer = nullptr;
  OpenClipboard(second_);
  EmptyClipboard();
  SetClipboardData(0x200, nullptr);
  CloseClipboard();
  // Cleared so the check below sees only what the destruction sends.
  g_heard.Clear();
  const HWND owner = second_;
  DestroyWindow(second_);
  second_ = nullptr;
  // An owner destroyed with a format unrendered is asked once, with WM_RENDERALLFORMATS; having
  // set nothing, its format is gone and no owner remains.
  EXPECT_TRUE(MatchesSequence(g_heard.Of(owner), {{WM_RENDERALLFORMATS, kSent, 0, 0}}));
  EXPECT_EQ(g_heard.Of().size(), 1u);
  EXPECT_FALSE(IsClipboardFormatAvailable(0x200));
  EXPECT_EQ(GetClipboardOwner(), nullptr);
}

TEST_F(ClipboardTest, OnlyOneThreadHoldsTheClipboardOpen) {
  ASSERT_TRUE(OpenClipboard(first_));
  BOOL opened = TRUE;
  // Opening with no window from another thread fails while first_'s thread holds the clipboard
  // open.
  std::thread other([&] { opened = OpenClipboard(nullptr); });
  other.join();
  EXPECT_FALSE(opened);
  EXPECT_EQ(GetOpenClipboardWindow(), first_);
  CloseClipboard();
  EXPECT_EQ(GetOpenClipboardWindow(), nullptr);
}

TEST(GlobalMemoryTest, BlocksAreCountedLockedAndAStaleHandleIsRefused) {
  HGLOBAL block = GlobalAlloc(GHND, 16);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 16u);
  auto* bytes = static_cast<BYTE*>(GlobalLock(block));
  EXPECT_EQ(bytes[15], 0) << "zeroed";
  // A second lock returns the same pointer and raises the count to two: one unlock leaves it held
  // (TRUE), the next reaches zero (FALSE, with no error set).
  EXPECT_EQ(GlobalLock(block), bytes);
  EXPECT_TRUE(GlobalUnlock(block));
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
  // Success returns null; the freed handle is then stale, so a lock yields null and a second free
  // returns the handle itself.
  EXPECT_EQ(GlobalFree(block), nullptr);
  EXPECT_EQ(GlobalLock(block), nullptr);
  EXPECT_EQ(GlobalFree(block), block);
}

}  // namespace
