// The skin model's descriptors: layout defaults and axis rules, duplicates sharing their children, the
// font thresholds of a skin and the parts that cannot be made.
#include <gtest/gtest.h>

#include "ControlBase/ControlDescriptor.h"
#include "ControlBase/DockedPart.h"

namespace {

using VL::LControlDescriptor;
using VL::LLayoutDescriptor;
using VL::LLayoutPlacementRule;
using VL::LLayoutRule;
using VL::RCPtr;
using VL::WideString;

// A new layout is clipped, visible and enabled, with zero orders. On both axes it is placed in the
// client area and sized to itself.
TEST(LayoutDescriptorTest, ANewLayoutSizesItselfAt16By40AndPlacesInTheClientArea) {
  RCPtr<LLayoutDescriptor> layout = LLayoutDescriptor::Create();
  EXPECT_TRUE(layout->clipToParent);
  EXPECT_TRUE(layout->visible);
  EXPECT_TRUE(layout->enabled);
  EXPECT_EQ(layout->zOrder, 0);
  EXPECT_EQ(layout->tabStop, 0);
  EXPECT_EQ(layout->layoutOrder, 0);
  // Axis 0 must report an absolute size of 16 and axis 1 a size of 40.
  for (int axis = 0; axis < 2; ++axis) {
    LLayoutPlacementRule placement;
    LLayoutRule size;
    ASSERT_EQ(layout->GetAxisRules(axis, placement, size), S_OK);
    EXPECT_EQ(placement.reference, VL::kPlaceToClient);
    EXPECT_FALSE(placement.docked);
    EXPECT_EQ(placement.anchor, 0);
    EXPECT_EQ(size.reference, VL::kSizeToSelf);
    EXPECT_EQ(size.absolute, axis == 0 ? 16.0 : 40.0);
  }
  EXPECT_FALSE(layout->xMinimum.relativeToControl);
  EXPECT_EQ(layout->yMaximum.absolute, 0);
  EXPECT_EQ(layout->textOverflowX, VL::kOverflowClip);
}

TEST(LayoutDescriptorTest, AxisRulesCopyTheAxisAndRefuseOtherAxesUntouched) {
  RCPtr<LLayoutDescriptor> layout = LLayoutDescriptor::Create();
  // The fields are set positionally, so the reference names, docked flag and absolute values show
  // GetAxisRules(1) copies the y rules whole.
  layout->yPlacement = {0.5f, VL::kPlaceToControl, u"buttonOk", 0.25f, 7, true};
  layout->ySize = {VL::kSizeToControl, u"labelTitle", 1, -3};
  LLayoutPlacementRule placement;
  LLayoutRule size;
  ASSERT_EQ(layout->GetAxisRules(1, placement, size), S_OK);
  EXPECT_EQ(placement.referenceName, WideString(u"buttonOk"));
  EXPECT_TRUE(placement.docked);
  EXPECT_EQ(placement.absolute, 7);
  EXPECT_EQ(size.referenceName, WideString(u"labelTitle"));
  EXPECT_EQ(size.absolute, -3);

  // Axes 2 and -1 give E_INVALIDARG. The outputs, seeded with 9s, "x" and "y", must come back
  // unchanged.
  for (int axis : {2, -1}) {
    LLayoutPlacementRule untouched{9, 9, u"x", 9, 9, false};
    LLayoutRule untouchedSize{9, u"y", 9, 9};
    EXPECT_EQ(layout->GetAxisRules(axis, untouched, untouchedSize), E_INVALIDARG) << "axis " << axis;
    EXPECT_EQ(untouched.reference, 9);
    EXPECT_EQ(untouchedSize.referenceName, WideString(u"y"));
  }
}

// Duplicate makes a new descriptor that points at the same layout, skin and child objects, but
// holds its own sub-control array.
TEST(ControlDescriptorTest, ADuplicateSharesItsChildrenSkinAndLayoutButNotItsArray) {
  RCPtr<LControlDescriptor> source = LControlDescriptor::Create(u"Framework.Button", u"buttonOk", nullptr);
  source->layout = LLayoutDescriptor::Create();
  source->skin = VL::LSkinDescriptor::Create(u"skin");
  RCPtr<LControlDescriptor> child = LControlDescriptor::Create(u"Framework.Label", u"label", source.Get());
  ASSERT_EQ(source->AddSubControl(child), 0);

  RCPtr<LControlDescriptor> copy = source->Duplicate();
  EXPECT_NE(copy.Get(), source.Get());
  EXPECT_EQ(copy->className, WideString(u"Framework.Button"));
  EXPECT_EQ(copy->layout.Get(), source->layout.Get());
  EXPECT_EQ(copy->skin.Get(), source->skin.Get());
  ASSERT_EQ(copy->subControls.GetCount(), 1);
  // The child is shared, not copied, so renaming it through the copy renames the source's child.
  copy->subControls[0]->name = u"changed";
  EXPECT_EQ(source->subControls[0]->name, WideString(u"changed"));

  // Adding to the copy's array leaves the source's count at 1.
  copy->AddSubControl(LControlDescriptor::Create(u"Framework.Label", u"extra", copy.Get()));
  EXPECT_EQ(source->subControls.GetCount(), 1);
}

// None of the font values is set on a new skin. A size of 0.5 still counts as unset while 1 counts
// as set, and a style of 0 counts as set.
TEST(SkinDescriptorTest, FontValuesBelowTheirThresholdsCountAsNotSet) {
  RCPtr<VL::LSkinDescriptor> skin = VL::LSkinDescriptor::Create(u"skin");
  EXPECT_FALSE(skin->HasFontName());
  EXPECT_FALSE(skin->HasFontSize());
  EXPECT_FALSE(skin->HasFontStyle());
  skin->fontSize = 0.5f;
  EXPECT_FALSE(skin->HasFontSize());
  skin->fontSize = 1;
  skin->fontStyle = 0;
  skin->fontName = u"Arial";
  EXPECT_TRUE(skin->HasFontSize());
  EXPECT_TRUE(skin->HasFontStyle());
  EXPECT_TRUE(skin->HasFontName());
}

TEST(VisualPartDescriptorTest, APartNeedsAnImageFileOrAColorizer) {
  VL::LImageReference image{u"::Tarvix.png", 1, 2, 3, 4};
  VL::LImageReference none;
  RCPtr<VL::LColorizer> colorizer =
      VL::LColorizer::Create(u"grey", VL::LColorizer::kSolid, Color{0.5f, 0.5f, 0.5f, 1}, Color{0, 0, 0, 0}, 0, 0, 0, 0);
  // With an empty image reference and no colorizer, Create returns null.
  EXPECT_FALSE(VL::LVisualPartDescriptor::Create(u"p", none, 3, 4, 0, nullptr, 1, none));
  RCPtr<VL::LVisualPartDescriptor> imageOnly = VL::LVisualPartDescriptor::Create(u"p", image, 3, 4, 1, nullptr, 1, none);
  ASSERT_TRUE(imageOnly);
  EXPECT_EQ(imageOnly->image.y, 2);
  // Passing 1 as the resize argument gives kTile.
  EXPECT_EQ(imageOnly->resizeType, VL::LVisualPartDescriptor::kTile);
  RCPtr<VL::LVisualPartDescriptor> colourOnly =
      VL::LVisualPartDescriptor::Create(u"p", none, 3, 4, 0, colorizer, 0.01f, none);
  ASSERT_TRUE(colourOnly);
  EXPECT_TRUE(colourOnly->image.file.IsEmpty());
  EXPECT_EQ(colourOnly->colorizer.Get(), colorizer.Get());
  // A tiny colorizer alpha of 0.01 is stored as given.
  EXPECT_FLOAT_EQ(colourOnly->colorizerAlphaMod, 0.01f);
}

}  // namespace
