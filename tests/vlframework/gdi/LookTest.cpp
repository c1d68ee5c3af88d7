// Looks: parts laid out for a size (the shipped closed combo box's rectangles, centred and clamped parts),
// drawn once per update rectangle they meet and only inside the paint region, the colour under a point
// (non-client parts, then the overlay, then the client part), and the label drawn in its foreground
// colour into a real GDI+ window, or refused for an image foreground.
#include "ControlBase/Look.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "ControlBase/LookDescriptor.h"
#include "ControlBase/VisualPart.h"
#include "GdiWindow.h"
#include "MachineFiles.h"
#include "RecordingRenderer.h"
#include "Renderer/Font.h"
#include "Utilities/Graphics/Bitmap.h"

namespace {

using VL::ConstRCPtr;
using VL::LDockedPart;
using VL::LDockingRecord;
using VL::LLook;
using VL::LLookDescriptor;
using VL::LVisualPartDescriptor;
using VL::RCPtr;
using VL::RectT;

// A flat part of a colour and size.
RCPtr<LVisualPartDescriptor> Flat(const char16_t* name, uint32_t argb, int32_t width, int32_t height) {
  RCPtr<VL::LColorizer> colorizer =
      VL::LColorizer::Create(name, VL::LColorizer::kSolid, Color().FromARGB(argb), {0, 0, 0, 0}, 0, 0, 0, 0);
  return LVisualPartDescriptor::Create(name, {}, width, height, LVisualPartDescriptor::kStretch, colorizer, 1.0f, {});
}

RCPtr<LDockedPart> Docked(const RCPtr<LVisualPartDescriptor>& part, int32_t edges, int32_t left, int32_t top,
                          int32_t right, int32_t bottom) {
  LDockingRecord docking;
  docking.docking = edges;
  docking.left = left;
  docking.top = top;
  docking.right = right;
  docking.bottom = bottom;
  return LDockedPart::Create(part, docking);
}

constexpr int32_t kLeft = LDockingRecord::kLeft, kTop = LDockingRecord::kTop, kRight = LDockingRecord::kRight,
                  kBottom = LDockingRecord::kBottom;

// The shipped look "ComboBox.Pellix.Closed": client offsets left 4, right -13; a 4 x 20 left cap docked
// left and top, a 13 x 20 right cap docked top and right; text from 7 to 16 before the right edge.
RCPtr<LLookDescriptor> ClosedCombo() {
  RCPtr<LLookDescriptor> look = LLookDescriptor::Create(u"ComboBox.Pellix.Closed");
  look->clientPart = Docked(Flat(u"ComboBox.Pellix.Closed.c", 0xFF202020, 16, 20), LDockingRecord::kAllEdges, 4, 0, -13, 0);
  look->nonClientParts.Add(Docked(Flat(u"ComboBox.Pellix.Closed.l", 0xFF404040, 4, 20), kLeft | kTop, 0, 0, 0, 0));
  look->nonClientParts.Add(Docked(Flat(u"ComboBox.Pellix.Closed.r", 0xFF606060, 13, 20), kTop | kRight, 0, 0, 0, 0));
  look->hasTextProperties = true;
  look->textProperties.leftAbs = 7;
  look->textProperties.rightRel = 1;
  look->textProperties.rightAbs = -16;
  look->textProperties.bottomRel = 1;
  look->textProperties.vAlign = 0.5f;
  look->textForegroundPart = Flat(u"SolidColor.White", 0xFFFFFFFF, 1, 1);
  return look;
}

bool Equal(const RectT<LONG>& a, const RectT<LONG>& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST(LookTest, TheClosedComboLaysOutItsPartsAndLabelAt120By20) {
  RCPtr<LLook> look = LLook::Create(ClosedCombo(), 0);
  EXPECT_EQ(look->GetWidth(), 0);  // a fresh look waits for its first size
  EXPECT_EQ(look->Layout(120, 20), 1);
  EXPECT_TRUE(Equal(look->GetClientRect(), {4, 0, 103, 20}));
  ASSERT_EQ(look->GetNonClientCount(), 2);
  EXPECT_TRUE(Equal(look->GetNonClientRect(0), {0, 0, 4, 20}));
  EXPECT_TRUE(Equal(look->GetNonClientRect(1), {107, 0, 13, 20}));
  EXPECT_EQ(look->GetTextPosition().x, 7);
  EXPECT_EQ(look->GetTextPosition().y, 0);
  EXPECT_EQ(look->GetLabel()->GetAvailableWidth(), 97);
  EXPECT_EQ(look->GetLabel()->GetAvailableHeight(), 20);
  EXPECT_TRUE(look->IsStencilValid());
  EXPECT_TRUE(Equal(look->GetStencilRect(), look->GetClientRect()));
  EXPECT_EQ(look->Layout(120, 20), 1);  // the same size changes nothing
}

TEST(LookTest, UndockedPartsAreCentredAndClientOffsetsClamp) {
  RCPtr<LLookDescriptor> descriptor = LLookDescriptor::Create(u"Centred");
  descriptor->clientPart = Docked(Flat(u"c", 0xFF000000, 1, 1), LDockingRecord::kAllEdges, 30, 0, 0, -40);
  descriptor->nonClientParts.Add(Docked(Flat(u"dot", 0xFF000000, 10, 10), 0, 0, 0, 0, 0));
  RCPtr<LDockedPart> fixed = Docked(Flat(u"bar", 0xFF000000, 10, 10), kLeft | kRight, 2, 0, -3, 0);
  fixed->docking.hasFixedHeight = true;
  fixed->docking.height = 4;
  descriptor->nonClientParts.Add(fixed);
  RCPtr<LLook> look = LLook::Create(descriptor, 0);
  look->Layout(25, 24);
  EXPECT_TRUE(Equal(look->GetNonClientRect(0), {7, 7, 10, 10}));  // (25 - 10) / 2 toward zero
  EXPECT_TRUE(Equal(look->GetNonClientRect(1), {2, 10, 20, 4}));   // stretched between both offsets
  look->Layout(20, 24);
  EXPECT_TRUE(Equal(look->GetClientRect(), {20, 0, 0, 0}));  // left 30 clamps to 20, bottom -40 to height 0
  EXPECT_FALSE(look->GetLabel());
  EXPECT_EQ(look->SetText(u"x"), 1);
}

// The renderer's fills as (origin x, origin y, width, height, colour).
std::vector<std::string> Fills(const test::RecordingRenderer& renderer) {
  std::vector<std::string> out;
  for (const test::RecordingRenderer::Fill& f : renderer.fills)
    out.push_back(std::to_string(int(f.origin.x)) + "," + std::to_string(int(f.origin.y)) + " " +
                  std::to_string(f.rect.width) + "x" + std::to_string(f.rect.height));
  return out;
}

TEST(LookTest, APartIsDrawnOnceForEveryUpdateRectangleItMeets) {
  RCPtr<LLook> look = LLook::Create(ClosedCombo(), 0);
  look->Layout(120, 20);
  RCPtr<test::RecordingRenderer> renderer = test::RecordingRenderer::Create();
  renderer->SetClipRect({0, 0, 200, 100});
  VL::RectList update;
  update.AddRect({10, 0, 20, 5});
  update.AddRect({50, 10, 60, 20});
  look->DrawClientPart(*renderer, update);
  EXPECT_EQ(Fills(*renderer), (std::vector<std::string>{"4,0 103x20", "4,0 103x20"}));
  renderer->fills.clear();
  look->DrawNonClientParts(*renderer, update);
  EXPECT_TRUE(renderer->fills.empty());  // neither cap meets the region
  EXPECT_EQ(renderer->GetStateCount(), 0u);

  // The paint region, moved to the renderer's origin (truncated), limits drawing to itself.
  look->GetPaintRegion().AddRect({0, 0, 3, 3});
  renderer->PushTranslation({0, 0});  // a saved state, so the translation below sticks
  renderer->Translate({100.7, 50.2});
  VL::RectList whole;
  whole.AddRect({0, 0, 1000, 1000});
  renderer->SetClipRect({-1000, -1000, 3000, 3000});
  look->DrawNonClientParts(*renderer, whole);
  look->DrawClientPart(*renderer, whole);
  EXPECT_EQ(Fills(*renderer), (std::vector<std::string>{"100,50 4x20"}));  // only the left cap meets (0,0)-(3,3)
}

TEST(LookTest, TheColourUnderAPointPrefersNonClientPartsThenTheOverlayThenTheClient) {
  RCPtr<LLook> look = LLook::Create(ClosedCombo(), 0);
  look->Layout(120, 20);
  EXPECT_EQ(look->GetColorAtPoint({1, 1}), 0xFF404040u);    // left cap
  EXPECT_EQ(look->GetColorAtPoint({110, 1}), 0xFF606060u);  // right cap
  EXPECT_EQ(look->GetColorAtPoint({50, 1}), 0xFF202020u);   // client
  EXPECT_EQ(look->GetColorAtPoint({130, 1}) >> 24, 0u);     // outside everything

  ConstRCPtr<VL::LBitmap> overlay = VL::LBitmap::CreateFilledBitmap({8, 8}, Color().FromARGB(0xFF00FF00));
  EXPECT_EQ(look->SetOverlayImage(overlay, LVisualPartDescriptor::kCenter, 0), 0);
  EXPECT_EQ(look->GetColorAtPoint({55, 10}), 0xFF00FF00u);  // the centred overlay over the client
  EXPECT_EQ(look->GetColorAtPoint({6, 10}), 0xFF202020u);   // beside it the client shows
  EXPECT_EQ(look->GetColorAtPoint({2, 10}), 0xFF404040u);   // the cap still wins
  EXPECT_EQ(look->SetOverlayImage(nullptr, 0, 0), 0);
  EXPECT_EQ(look->SetOverlayImage(nullptr, 0, 0), 1);
  EXPECT_EQ(look->GetColorAtPoint({55, 10}), 0xFF202020u);
}

TEST(LookTest, TheLabelIsDrawnInItsForegroundColourInsideItsRectangle) {
  RCPtr<LLook> look = LLook::Create(ClosedCombo(), 0);
  look->Layout(120, 20);
  look->SetFont(VL::LFont::GetFont(u"DejaVu Sans", 9.0f, 0));
  look->SetText(u"Wide");
  gditest::GdiWindow window(120, 20);
  window.Frame([&](VL::LRenderer& renderer) {
    VL::RectList update;
    update.AddRect({0, 0, 120, 20});
    look->DrawClientPart(renderer, update);
    look->DrawNonClientParts(renderer, update);
    EXPECT_EQ(look->DrawLabelText(renderer, update, {0, 0}), 0);
  });
  // White ink, its smoothed edges blended into the dark client: anything lighter than every part.
  int white = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 120; ++x) {
      uint32_t pixel = window.Pixel(x, y);
      if ((pixel & 0xFF) <= 0x80) continue;
      ++white;
      EXPECT_TRUE(x >= 7 && x < 104) << x << "," << y;  // inside the label rectangle
    }
  EXPECT_GT(white, 10);
  EXPECT_EQ(window.Pixel(1, 1), 0xFF404040u);
  EXPECT_EQ(window.Pixel(110, 1), 0xFF606060u);
}

TEST(LookTest, AnImageTextForegroundIsRefusedWhenTheLabelIsDrawn) {
  // A 4 x 4 image on the machine for the foreground part.
  std::string png = testing::TempDir() + "look-foreground-" + std::to_string(getpid()) + ".png";
  ASSERT_TRUE(gditest::WritePng(png, std::vector<uint32_t>(16, 0xFFFF0000), 4, 4));
  {
    std::ifstream file(png, std::ios::binary);
    vltest::MakeFile(u"C:\\Skins\\Foreground.png", std::string(std::istreambuf_iterator<char>(file), {}));
  }
  std::remove(png.c_str());
  RCPtr<LLookDescriptor> descriptor = ClosedCombo();
  descriptor->textForegroundPart = LVisualPartDescriptor::Create(
      u"Image", {u"C:\\Skins\\Foreground.png", 0, 0, 4, 4}, 4, 4, LVisualPartDescriptor::kStretch, nullptr, 1.0f, {});
  RCPtr<LLook> look = LLook::Create(descriptor, 0);
  look->Layout(120, 20);
  RCPtr<test::RecordingRenderer> renderer = test::RecordingRenderer::Create();
  renderer->SetClipRect({0, 0, 200, 100});
  VL::RectList update;
  update.AddRect({0, 0, 120, 20});
  try {
    look->DrawLabelText(*renderer, update, {0, 0});
    FAIL() << "no error";
  } catch (const std::domain_error& e) {
    EXPECT_STREQ(e.what(), "Domain Error : Bitmap fill for text foreground part not yet implemented. : "
                           "VL::LLook::DrawLabelText : ControlBase\\Look : Line 286");
  }
  EXPECT_EQ(renderer->GetStateCount(), 0u);  // every pushed state popped on the way out
  // Outside the label's rectangle nothing is drawn, so nothing is refused.
  VL::RectList corner;
  corner.AddRect({0, 0, 5, 5});
  EXPECT_EQ(look->DrawLabelText(*renderer, corner, {0, 0}), 0);
}

}  // namespace
