// A knob painted by its root window through the GDI+ renderer into a real window surface: its frame look
// alone, then with the focus overlay's part laid over its client part, then the disabled overlay's instead.
#include <gtest/gtest.h>

#include "ControlFixture.h"
#include "Controls/Knob.h"
#include "GdiWindow.h"

namespace {

using VL::LKnob;
using VL::RCPtr;

constexpr uint32_t kGrey = 0xFF808080;
constexpr uint32_t kFrameBlue = 0xFF0000C0;
constexpr uint32_t kFocusGreen = 0xFF00C000;
constexpr uint32_t kDisabledRed = 0xFFC00000;

class KnobPixelTest : public test::WindowTest {
 protected:
  // One frame of the window, as its system window paints it.
  void Paint(gditest::GdiWindow& surface) {
    VL::RectList region;
    region.AddRect({0, 0, 100, 60});
    surface.Context().GetInvalidRegion().FreeAll();
    surface.Context().GetInvalidRegion().AddRect({0, 0, 100, 60});
    const RCPtr<VL::LRenderContextInfo> context(&surface.Context());
    surface.Renderer().BeginDraw(context);
    window->Paint(surface.RendererPtr(), region);
    surface.Renderer().EndDraw(context);
  }
};

TEST_F(KnobPixelTest, TheFocusAndDisabledOverlaysAreDrawnOverTheFrame) {
  app->factory->RegisterControlClass(u"Framework.Knob", &VL::CreateControl<LKnob>);
  RCPtr<VL::LControlDescriptor> descriptor = test::Describe(u"root", {test::FlatLook(kGrey)});
  // Two frames whose blue client parts leave a 10-pixel margin, the empty entry, then the overlays.
  test::AddPart(descriptor, u"knob", u"Framework.Knob", 10, 10, 40, 40,
                {test::FlatLook(kFrameBlue, 10), test::FlatLook(kFrameBlue, 10), nullptr, test::FlatLook(kFocusGreen),
                 test::FlatLook(kDisabledRed)});
  test::AddPart(descriptor, u"other", test::kTestClass, 60, 10, 20, 20);
  RCPtr<test::TestControl> root = test::Create(descriptor);
  Attach(root, 100, 60);
  RCPtr<LKnob> knob(root->FindChildByName(u"knob"));
  ASSERT_TRUE(knob);
  gditest::GdiWindow surface(100, 60);

  Paint(surface);
  EXPECT_EQ(surface.Pixel(30, 30), kFrameBlue) << "the frame alone";
  EXPECT_EQ(surface.Pixel(12, 12), kGrey) << "outside the frame's client part";

  EXPECT_GE(knob->SetFocus(true), 0);
  Paint(surface);
  EXPECT_EQ(surface.Pixel(30, 30), kFocusGreen) << "the overlay's part over the frame's client part";
  EXPECT_EQ(surface.Pixel(21, 21), kFocusGreen);
  EXPECT_EQ(surface.Pixel(12, 12), kGrey) << "and nowhere else";

  knob->SetValue(1.0);
  Paint(surface);
  EXPECT_EQ(surface.Pixel(30, 30), kFocusGreen) << "every frame carries it";

  knob->SetEnabled(false);
  Paint(surface);
  EXPECT_EQ(surface.Pixel(30, 30), kDisabledRed);
  knob->SetEnabled(true);
  EXPECT_GE(test::Child(root, u"other")->SetFocus(true), 0);
  Paint(surface);
  EXPECT_EQ(surface.Pixel(30, 30), kFrameBlue) << "no overlay without focus";
  window->SetRootControl(nullptr);
}

}  // namespace
