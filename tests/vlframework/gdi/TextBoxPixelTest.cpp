// A focused text box painted by its root window through the GDI+ renderer into a real window surface: the
// selection look over the selected characters only, the focus look around it, and the caret as a black
// line at the caret's place. The text is blanks measured 10 pixels each, so no glyph covers what is read.
#include <gtest/gtest.h>

#include "ControlFixture.h"
#include "Controls/TextBox.h"
#include "GdiWindow.h"

namespace {

using VL::LTextBox;
using VL::RCPtr;

constexpr uint32_t kGrey = 0xFF808080;
constexpr uint32_t kFocusGreen = 0xFF00C000;
constexpr uint32_t kSelectionBlue = 0xFF0000C0;
constexpr uint32_t kCaretBlack = 0xFF000000;

class TextBoxPixelTest : public test::WindowTest {
 protected:
  test::FixedTextMeasurer measurer;  // blanks 10 pixels wide, lines 12 high
};

TEST_F(TextBoxPixelTest, TheSelectionLookCoversTheSelectedCharactersAndTheCaretIsABlackLine) {
  app->factory->RegisterControlClass(u"Framework.TextBox", &VL::CreateControl<LTextBox>);
  RCPtr<VL::LControlDescriptor> descriptor = test::Describe(u"root", {test::FlatLook(kGrey)});
  std::vector<RCPtr<VL::LLookDescriptor>> looks;
  for (int i = 0; i < 12; ++i) {
    const uint32_t color = i == LTextBox::kFocusLook ? kFocusGreen : i == LTextBox::kSelectionLook ? kSelectionBlue : kGrey;
    looks.push_back(test::TextLook(color));
  }
  test::AddChild(descriptor, u"box", looks)->className = u"Framework.TextBox";
  RCPtr<test::TestControl> root = test::Create(descriptor);
  Attach(root, 120, 40);
  RCPtr<LTextBox> box(root->FindChildByName(u"box"));
  ASSERT_TRUE(box);
  test::Place(box, 10, 10, 100, 20);
  box->SetText(u"      ");
  EXPECT_GE(box->SetFocus(true), 0);
  box->SetSelection(1, 2, 1);  // characters 1 and 2: x 10 .. 29 of the box, 12 high
  ASSERT_GE(box->SetCaret(5, false), 0);  // at x 50 of the box, drawn one pixel before it

  // One frame of the window, as its system window paints it: nothing pushed around the root window's paint.
  gditest::GdiWindow surface(120, 40);
  VL::RectList region;
  region.AddRect({0, 0, 120, 40});
  surface.Context().GetInvalidRegion().FreeAll();
  surface.Context().GetInvalidRegion().AddRect({0, 0, 120, 40});
  const RCPtr<VL::LRenderContextInfo> context(&surface.Context());
  surface.Renderer().BeginDraw(context);
  window->Paint(surface.RendererPtr(), region);
  surface.Renderer().EndDraw(context);

  // Window coordinates: the box starts at (10, 10).
  EXPECT_EQ(surface.Pixel(5, 5), kGrey) << "the root";
  EXPECT_EQ(surface.Pixel(15, 15), kFocusGreen) << "before the selection";
  EXPECT_EQ(surface.Pixel(21, 11), kSelectionBlue);
  EXPECT_EQ(surface.Pixel(37, 20), kSelectionBlue);
  EXPECT_EQ(surface.Pixel(40, 15), kFocusGreen) << "after the selection";
  EXPECT_EQ(surface.Pixel(25, 25), kFocusGreen) << "below the selected line";
  int caretColumn = -1;
  for (int x = 40; x < 80; ++x) {
    if (surface.Pixel(x, 15) == kCaretBlack) {
      EXPECT_EQ(caretColumn, -1) << "a second black column at " << x;
      caretColumn = x;
    }
  }
  EXPECT_TRUE(caretColumn == 58 || caretColumn == 59) << "caret column " << caretColumn;
  EXPECT_EQ(surface.Pixel(caretColumn, 11), kCaretBlack);
  EXPECT_EQ(surface.Pixel(caretColumn, 25), kFocusGreen) << "the caret is one line high";
  window->SetRootControl(nullptr);
}

}  // namespace
