// user32's message boxes on a machine where nobody presses buttons.
#include <sim/DebugOutput.h>
#include <sim/MessageBoxes.h>
#include <windows.h>

#include <gtest/gtest.h>

namespace {

TEST(MessageBoxTest, ACaptureRecordsEveryBoxAndChoosesTheAnswer) {
  // The capture answers IDNO to every box, whatever buttons its type asks for, and records each
  // box.
  sim::MessageBoxCapture capture(IDNO);
  // Narrow text is read as UTF-8, so the recorded text holds U+00E4, as checked below.
  EXPECT_EQ(MessageBoxA(nullptr, "Line one\nLine \xC3\xA4", "Caption", MB_YESNO | MB_ICONWARNING), IDNO);
  EXPECT_EQ(MessageBoxW(nullptr, u"wide", nullptr, MB_OK), IDNO);
  auto boxes = capture.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].owner, nullptr);
  EXPECT_EQ(boxes[0].text, u"Line one\nLine \u00E4");
  EXPECT_EQ(boxes[0].caption, u"Caption");
  EXPECT_EQ(boxes[0].type, UINT(MB_YESNO | MB_ICONWARNING));
  // A null caption is recorded as "Error".
  EXPECT_EQ(boxes[1].caption, u"Error");
}

TEST(MessageBoxTest, WithoutACaptureTheDefaultButtonAnswersAndTheDebuggerSeesTheText) {
  sim::DebugOutputCapture debugger;
  // Without a capture, each box answers with its default button: IDOK, IDYES, IDRETRY.
  EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_OK), IDOK);
  EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_YESNO), IDYES);
  EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_RETRYCANCEL), IDRETRY);
  auto messages = debugger.Messages();
  ASSERT_EQ(messages.size(), 3u);
  // The debugger gets the caption, a colon, the text and a newline.
  EXPECT_EQ(messages[0].text, u"caption: text\n");
}

}  // namespace
