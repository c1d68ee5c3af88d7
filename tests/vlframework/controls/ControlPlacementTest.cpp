// Drag placement and auto-scroll on the application's manual clock: the timed steps, a held control near
// the parent's edge making it scroll at 90 px/s and following the content, resizing that stops at one
// pixel, and drag and drop through overlays onto a target, with the cursors shown on the way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Application/PointWithModifiersParam.h"
#include "ControlFixture.h"

namespace test {

// A control that takes drops when asked to and logs what the drop protocol tells it.
class DropZone : public TestControl {
 public:
  DropZone(const VL::ConstRCPtr<VL::LControl>& parent, const VL::StringT<WCHAR, char>& name)
      : TestControl(parent, name) {}

  bool AcceptsDrop(const VL::ConstRCPtr<VL::LControl>&) override { return accepts; }
  int GetDropAutoScrollEdges(const VL::ConstRCPtr<VL::LControl>&) override { return edges; }
  int OnDragEnter(const VL::ConstRCPtr<VL::LControl>& dragged) override { return Note("enter", dragged); }
  int OnDragOver(const VL::ConstRCPtr<VL::LControl>& dragged, const VL::PointT<LONG>&) override {
    return Note("over", dragged);
  }
  int OnDragLeave(const VL::ConstRCPtr<VL::LControl>& dragged) override { return Note("leave", dragged); }
  int Drop(const VL::ConstRCPtr<VL::LControl>& dragged) override { return Note("drop", dragged); }

  bool accepts = true;
  int edges = 0;
  std::vector<std::string> events;

 private:
  int Note(const char* what, const VL::ConstRCPtr<VL::LControl>& dragged) {
    events.push_back(std::string(what) + " " + dragged->GetName().ToNarrow().GetText());
    return 0;
  }
};

}  // namespace test

VL_CLASS_NAME(test::DropZone);

namespace {

using test::Child;
using test::ControlTest;
using test::Create;
using test::Describe;
using test::DropZone;
using test::Place;
using test::TestControl;
using VL::ConstRCPtr;
using VL::LControl;
using VL::RCPtr;

ConstRCPtr<VL::LPointWithModifiersParam> At(double x, double y) {
  return VL::LPointWithModifiersParam::Create({static_cast<LONG>(x), static_cast<LONG>(y)}, 0);
}

// The mouse moved to (x, y) of the parent's content, as the held control receives it.
int MoveTo(const RCPtr<TestControl>& control, double x, double y) {
  return control->OnMouseMove(At(x - control->GetFrame().x, y - control->GetFrame().y));
}

void IdlePass(const RCPtr<TestControl>& control) { control->OnIdleNotification(nullptr, nullptr); }

// An opaque root control in a window (client 1024 x 768 at screen (100, 50)) with opaque children by name.
class PlacementTest : public ControlTest {
 protected:
  RCPtr<TestControl> Show(std::initializer_list<const char16_t*> children) {
    RCPtr<VL::LControlDescriptor> descriptor = Describe(u"root", {test::FlatLook(0xFF000000)});
    for (const char16_t* name : children) test::AddChild(descriptor, name, {test::FlatLook(0xFF00FF00)});
    window = VL::LRootWindow::Create(&services);
    RCPtr<TestControl> root = Create(descriptor);
    window->SetRootControl(root);
    Place(root, 0, 0, 400, 300);
    return root;
  }
  // The left button pressed on the control at (x, y) of the parent's content: with threshold 0 the drag
  // starts at once, and the control puts itself in the placement mode as a control placed by dragging does.
  void Grab(const RCPtr<TestControl>& control, int mode, int flags, double x, double y) {
    services.mouseButtons = 1;
    ASSERT_EQ(control->SetDragThreshold(0), 0);
    ASSERT_EQ(control->OnBeginCapture(1, static_cast<int>(x - control->GetFrame().x),
                                      static_cast<int>(y - control->GetFrame().y)),
              0);
    control->SetPlacementMode(mode, flags);
    ASSERT_EQ(control->BeginDragPlacement(), 0);
  }
  void Release(const RCPtr<TestControl>& control) {
    services.mouseButtons = 0;
    EXPECT_EQ(control->EndDragPlacement(), 0);
    control->OnEndCapture();
  }
  void TearDown() override {
    // The window holds the hovered control too: it goes before the count is checked.
    if (window) window->SetRootControl(nullptr);
    window = nullptr;
    ControlTest::TearDown();
  }

  test::TestWindowServices services;
  RCPtr<VL::LRootWindow> window;
};

TEST_F(ControlTest, AutoScrollStepsByRateTimesTheTimeSinceTheLastStepWithinItsBounds) {
  RCPtr<TestControl> host = Create(Describe(u"host"));
  // Times are multiples of 0.05 whose differences are exact: 0.1 and 0.2 are 0.05 doubled in binary.
  app->elapsedSeconds = 0;
  EXPECT_EQ(host->StartAutoScroll(1, 90, 12, -100, nullptr), 0);
  EXPECT_EQ(host->GetIdleRequestCount(), 1);
  struct Step {
    double at, offset;
  } steps[] = {
      {0.05, 5},   // round(0.05 * 90) = round(4.5) = 5
      {0.1, 10},   // the start moved to the last step: 5 more, not 9
      {0.1, 10},   // no time, no step
      {0.2, 12},   // 9 more would pass the maximum
      {1.0, 12},   // at the maximum the steps stop moving, the scroll keeps running
  };
  for (const Step& step : steps) {
    app->elapsedSeconds = step.at;
    IdlePass(host);
    EXPECT_EQ(host->GetScrollOffset().y, step.offset) << "at " << step.at;
    EXPECT_EQ(host->GetScrollOffset().x, 0);
  }
  EXPECT_TRUE(host->GetAutoScroll(1).running);
  // Starting a running axis again only takes the new rate and bounds: no second idle request.
  EXPECT_EQ(host->StartAutoScroll(1, -30, 12, -100, nullptr), 0);
  EXPECT_EQ(host->GetIdleRequestCount(), 1);
  app->elapsedSeconds = 2;
  IdlePass(host);
  EXPECT_EQ(host->GetScrollOffset().y, -18);
  EXPECT_EQ(host->StopAutoScroll(1), 0);
  EXPECT_EQ(host->StopAutoScroll(1), 1);
  EXPECT_EQ(host->StopAutoScroll(0), 1);
  EXPECT_EQ(host->GetIdleRequestCount(), 0);
  EXPECT_EQ(host->StartAutoScroll(2, 1, 1, 0, nullptr), E_INVALIDARG);
}

TEST_F(PlacementTest, AControlHeldInTheParentsEdgeBandScrollsItAt90PixelsASecondAndFollowsTheContent) {
  RCPtr<TestControl> root = Show({u"splitter"});
  RCPtr<TestControl> splitter = Child(root, u"splitter");
  Place(splitter, 150, 0, 10, 300);
  root->SetScrollOffset({100, 0});  // the visible content is 100 .. 500
  Grab(splitter, 3, 1, 155, 5);

  // 25 pixels from the visible left edge: 5 deep in the 30-pixel band.
  app->elapsedSeconds = 0;
  services.cursor = {25, 5};  // the same mouse in the window: 125 - 100
  EXPECT_EQ(MoveTo(splitter, 125, 5), 0);
  EXPECT_EQ(splitter->GetFrame().x, 120);  // moved by -30 with the mouse
  const LControl::AutoScrollState& scroll = root->GetAutoScroll(0);
  EXPECT_TRUE(scroll.running);
  EXPECT_EQ(scroll.rate, -90);  // (5 + 1) * 15, towards smaller offsets
  EXPECT_EQ(scroll.minimum, 0);
  EXPECT_EQ(scroll.linked.Get(), splitter.Get());
  EXPECT_FALSE(root->GetAutoScroll(1).running);  // flag 1 moves horizontally only

  // Two idle passes 0.05 s apart: 5 pixels each; the held control stays under the still mouse.
  struct Step {
    double at, offset;
  } steps[] = {{0.05, 95}, {0.1, 90}};
  for (const Step& step : steps) {
    app->elapsedSeconds = step.at;
    window->ProcessNotifications(true);  // the window's idle pass reaches the scrolling root
    EXPECT_EQ(root->GetScrollOffset().x, step.offset);
    EXPECT_EQ(splitter->GetPositionInRoot().x, 20) << "at offset " << step.offset;
  }
  Release(splitter);
  EXPECT_FALSE(root->GetAutoScroll(0).running);
  EXPECT_EQ(root->GetIdleRequestCount(), 0);

  // Outside the band nothing scrolls; past the visible area the mouse is held at its edge.
  Grab(splitter, 3, 1, splitter->GetFrame().x + 5, 5);
  MoveTo(splitter, 300, 5);
  EXPECT_FALSE(root->GetAutoScroll(0).running);
  MoveTo(splitter, 900, 5);
  EXPECT_EQ(splitter->GetFrame().x, 90 + 400 - 5);  // the mouse kept at the visible right edge, 490
  EXPECT_FALSE(root->GetAutoScroll(0).running);     // a clamped axis does not scroll
  Release(splitter);
}

TEST_F(PlacementTest, ResizingChangesTheSizeRulesAndStopsAtOnePixel) {
  RCPtr<TestControl> root = Show({u"panel"});
  RCPtr<TestControl> panel = Child(root, u"panel");
  struct Row {
    const char* what;
    int flags;
    double mouseX, mouseY;  // where the mouse goes, from a press at (52, 52)
    VL::RectT<double> frame;
  } rows[] = {
      {"left edge far to the right: width 1", 8, 500, 52, {69, 50, 1, 20}},
      {"left edge to the left", 8, 40, 52, {38, 50, 32, 20}},
      {"right edge far to the left: width 1", 4, -300, 52, {50, 50, 1, 20}},
      {"top edge 10 down", 16, 52, 62, {50, 60, 20, 10}},
      {"bottom edge 10 down", 32, 52, 62, {50, 50, 20, 30}},
  };
  for (const Row& row : rows) {
    Place(panel, 50, 50, 20, 20);
    Grab(panel, 4, row.flags, 52, 52);
    MoveTo(panel, row.mouseX, row.mouseY);
    EXPECT_EQ(panel->GetFrame(), row.frame) << row.what;
    Release(panel);
  }
  // Without a left-button drag nothing is placed.
  panel->SetPlacementMode(4, 4);
  EXPECT_EQ(panel->BeginDragPlacement(), 1);
  // The placement sits in the rules: a relayout keeps it.
  ASSERT_GE(panel->RelayoutFromRules(), 0);
  EXPECT_EQ(panel->GetFrame(), (VL::RectT<double>{50, 50, 20, 30}));
  EXPECT_EQ(panel->GetLayoutRules()->ySize.absolute, 30);
}

TEST_F(PlacementTest, DragAndDropFindsTheAcceptingTargetUnderOverlaysAndDropsOnIt) {
  RCPtr<TestControl> root = Show({u"source", u"plain"});
  RCPtr<DropZone> zone(new DropZone(root, u"zone"));
  EXPECT_EQ(zone->CreateFromDescriptor(Describe(u"zone", {test::FlatLook(0xFF0000FF)})), 0);
  RCPtr<TestControl> cover = TestControl::Make(root, u"cover");
  EXPECT_EQ(cover->CreateFromDescriptor(Describe(u"cover", {test::FlatLook(0xFFFF0000)})), 0);
  RCPtr<TestControl> source = Child(root, u"source");
  Place(source, 10, 10, 20, 20);
  Place(Child(root, u"plain"), 200, 10, 50, 50);
  Place(zone, 100, 10, 50, 50);
  Place(cover, 90, 0, 20, 80);  // over the zone's left part, drawn above it and refusing drops
  cover->SetClipToBounds(false);
  zone->edges = 8;  // its left edge scrolls

  Grab(source, 1, 3, 15, 15);
  EXPECT_FALSE(source->ClipsToParent());  // carried above everything
  EXPECT_TRUE(source->GetLayoutRules()->xPlacement.docked);

  MoveTo(source, 105, 30);  // over the cover, above the zone, 5 inside the zone
  EXPECT_EQ(source->GetFrame().x, 100);
  EXPECT_EQ(source->GetDropTarget().Get(), zone.Get());
  EXPECT_EQ(app->CursorName(services.shownCursor), u"UI_CURSOR_DROP_MOVE");
  EXPECT_EQ(zone->events, (std::vector<std::string>{"enter source", "over source"}));
  // 5 pixels inside the zone's left edge: 25 deep in its band.
  EXPECT_EQ(zone->GetAutoScroll(0).rate, -(25 + 1) * 15);
  EXPECT_FALSE(zone->GetAutoScroll(1).running);

  MoveTo(source, 220, 30);  // the plain control refuses, and so does every control up to the root
  EXPECT_FALSE(source->GetDropTarget());
  EXPECT_EQ(app->CursorName(services.shownCursor), u"UI_CURSOR_NO_DROP");
  EXPECT_EQ(zone->events.back(), "leave source");
  EXPECT_FALSE(zone->GetAutoScroll(0).running);

  zone->events.clear();
  MoveTo(source, 130, 40);
  Release(source);
  EXPECT_EQ(zone->events, (std::vector<std::string>{"enter source", "over source", "drop source", "leave source"}));
  EXPECT_FALSE(source->GetDropTarget());
  EXPECT_EQ(app->CursorName(services.shownCursor), u"UI_CURSOR_ARROW");
  EXPECT_TRUE(source->ClipsToParent());
  EXPECT_FALSE(source->GetLayoutRules()->xPlacement.docked);
  EXPECT_EQ(source->GetFrame().x, 125);  // where it was let go: 130 less the 5 of the press
  EXPECT_EQ(zone->GetIdleRequestCount(), 0);
  zone = nullptr;
  cover = nullptr;
}

}  // namespace
