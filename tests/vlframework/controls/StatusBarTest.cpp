// Status bars: posted texts coalesced to the newest at the next idle pass, an immediate text that
// delivers the queue first and repaints the window at once (only when attached), the skin's default text,
// a status bar that never takes the focus, and one that goes with its last outside holder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlFixture.h"
#include "Controls/Label.h"
#include "Controls/StatusBar.h"
#include "Notification/NotificationNames.h"

namespace test {

// A label that keeps every text it is given.
class RecordingLabel : public VL::LLabel {
 public:
  RecordingLabel(const VL::ConstRCPtr<VL::LControl>& parent, const String& name) : VL::LLabel(parent, name) {}
  // Records a narrow copy of each text, then passes it on to LLabel so the label still shows it.
  int SetText(const String& text) override {
    texts.push_back(text.ToNarrow().GetText());
    return VL::LLabel::SetText(text);
  }
  // Cleared by Make after creation, so only the texts set by the test are counted.
  std::vector<std::string> texts;

 protected:
  // The destructor is protected, so instances can't be deleted directly from outside.
  ~RecordingLabel() override = default;
};

// A status bar that counts its live instances.
class CountedStatusBar : public VL::LStatusBar {
 public:
  // Goes up in the constructor and down in the destructor. TearDown expects it to be back at 0.
  static int live;
  CountedStatusBar(const VL::ConstRCPtr<VL::LControl>& parent, const String& name) : VL::LStatusBar(parent, name) {
    ++live;
  }

 protected:
  ~CountedStatusBar() override { --live; }
};
int CountedStatusBar::live = 0;

}  // namespace test

VL_CLASS_NAME(test::RecordingLabel);
VL_CLASS_NAME(test::CountedStatusBar);

namespace {

using test::CountedStatusBar;
using test::RecordingLabel;
using test::TestControl;
using test::WindowTest;
using VL::LStatusBar;
using VL::RCPtr;

constexpr char16_t kStatusBarClass[] = u"Framework.StatusBar";
constexpr char16_t kLabelClass[] = u"Framework.Label";

class StatusBarTest : public WindowTest {
 protected:
  // The counting status bar and the recording label stand in for the plain classes under the same
  // class names. Make adds the status part to this root descriptor.
  void SetUp() override {
    app->factory->RegisterControlClass(kStatusBarClass, &VL::CreateControl<CountedStatusBar>);
    app->factory->RegisterControlClass(kLabelClass, &VL::CreateControl<RecordingLabel>);
    descriptor = test::Describe(u"root", {test::OpaqueLook()});
  }
  void TearDown() override {
    label = nullptr;
    bar = nullptr;
    root = nullptr;
    WindowTest::TearDown();
    // This check runs after the base teardown, so the window's own references are already gone.
    EXPECT_EQ(CountedStatusBar::live, 0) << "a status bar outlived its holders";
  }

  // A 300 x 20 status bar with its label, in the window.
  void Make(std::initializer_list<std::pair<const char16_t*, const char16_t*>> properties = {}) {
    RCPtr<VL::LControlDescriptor> d = test::AddPart(descriptor, u"status", kStatusBarClass, 0, 80, 300, 20);
    // Properties are set on the status bar's descriptor before test::Create, so the new control
    // reads them.
    for (const auto& [key, value] : properties) test::SetProperty(d, key, value);
    test::AddPart(d, u"label1", kLabelClass, 0, 0, 300, 20);
    root = test::Create(descriptor);
    Attach(root, 300, 100);
    bar = RCPtr<LStatusBar>(root->FindChildByName(u"status"));
    ASSERT_TRUE(bar);
    label = RCPtr<RecordingLabel>(bar->FindChildByName(u"label1"));
    ASSERT_TRUE(label);
    label->texts.clear();
  }
  void Idle() { window->ProcessNotifications(true); }
  std::string Text() const { return label->GetText().ToNarrow().GetText(); }

  RCPtr<VL::LControlDescriptor> descriptor;
  RCPtr<TestControl> root;
  RCPtr<LStatusBar> bar;
  RCPtr<RecordingLabel> label;
};

// Three posts before one idle pass show only "three", without an immediate repaint. A second pass
// delivers nothing more.
TEST_F(StatusBarTest, TextsPostedBetweenTwoIdlePassesShowOnlyTheNewestAtTheNext) {
  Make();
  for (const char16_t* text : {u"one", u"two", u"three"}) EXPECT_EQ(bar->PostStatusText(text), 0);
  EXPECT_TRUE(label->texts.empty()) << "nothing before the idle pass";
  Idle();
  EXPECT_EQ(label->texts, std::vector<std::string>{"three"});
  EXPECT_EQ(services.updates, 0) << "a posted text waits for the normal paint";
  Idle();
  EXPECT_EQ(label->texts.size(), 1u);
}

TEST_F(StatusBarTest, AnImmediateTextDeliversWhatWasPostedFirstAndRepaintsAtOnce) {
  Make();
  bar->PostStatusText(u"posted");
  // SetStatusText first delivers the queued "posted", then shows "now" and repaints once. The old
  // post is not shown again at the next idle pass.
  EXPECT_EQ(bar->SetStatusText(u"now"), 0);
  EXPECT_EQ(label->texts, (std::vector<std::string>{"posted", "now"}));
  EXPECT_EQ(services.updates, 1);
  Idle();
  EXPECT_EQ(Text(), "now") << "the older posted text does not come back";
}

TEST_F(StatusBarTest, ANotificationWithoutATextChangesNothing) {
  Make();
  bar->SetStatusText(u"kept");
  // A status-text notification with a null parameter is accepted, returning 0, but leaves the text
  // as it was.
  EXPECT_EQ(bar->PostByName(VL::NID_SET_STATUS_TEXT, nullptr), 0);
  Idle();
  EXPECT_EQ(Text(), "kept");
}

TEST_F(StatusBarTest, AStatusBarOutsideAWindowChangesItsLabelWithoutARepaint) {
  RCPtr<VL::LControlDescriptor> d = test::Describe(u"status");
  d->className = kStatusBarClass;
  test::AddPart(d, u"label1", kLabelClass, 0, 0, 300, 20);
  // Created with no parent and no window, so the text changes without counting a repaint.
  RCPtr<LStatusBar> lone(app->factory->CreateControl(d, nullptr));
  ASSERT_TRUE(lone);
  EXPECT_EQ(lone->SetStatusText(u"alone"), 0);
  EXPECT_STREQ(lone->FindChildByName(u"label1")->GetText().ToNarrow().GetText(), "alone");
  EXPECT_EQ(services.updates, 0);
}

TEST_F(StatusBarTest, TheStatusBarNeverTakesTheFocus) {
  // NOT_FOCUSABLE is set to "false", yet the bar still reports itself not focusable and SetFocus
  // leaves it without the focus.
  Make({{u"NOT_FOCUSABLE", u"false"}});
  EXPECT_TRUE(bar->IsNotFocusable(false));
  EXPECT_GE(bar->SetFocus(true), 0);
  EXPECT_FALSE(bar->HasFocus());
}

TEST_F(StatusBarTest, TheDefaultTextIsTheSkinsLabelText) {
  Make();
  EXPECT_TRUE(bar->GetDefaultText().IsEmpty()) << "no string table";
  // The window lets go of the old tree and the fixture drops its references before the string
  // table is loaded.
  window->SetRootControl(nullptr);
  bar = nullptr;
  label = nullptr;
  root = nullptr;
  app->LoadStrings("<StringTable ID=\"Framework.StatusBar|label1\"><String ID=\"LABEL\"><Locale LCID=\"0x0009\">"
                   "Ready</Locale></String></StringTable>");
  // Make appends a status part to the descriptor, so a fresh root descriptor is needed to avoid a
  // second "status" child.
  descriptor = test::Describe(u"root", {test::OpaqueLook()});
  Make();
  EXPECT_STREQ(bar->GetDefaultText().ToNarrow().GetText(), "Ready");
  EXPECT_EQ(Text(), "Ready");
}

TEST_F(StatusBarTest, TheStatusBarGoesWithItsLastOutsideHolderEvenWithTextsQueued) {
  Make();
  bar->PostStatusText(u"pending");
  // The queued post leaves one idle request.
  EXPECT_EQ(bar->GetIdleRequestCount(), 1);
  window->SetRootControl(nullptr);
  root = nullptr;
  label = nullptr;
  // After the window and the fixture's other references are released, only this pointer keeps the
  // bar alive. Dropping it destroys the bar even though the post is still queued.
  EXPECT_EQ(CountedStatusBar::live, 1) << "still held here";
  bar = nullptr;
  EXPECT_EQ(CountedStatusBar::live, 0);
}

}  // namespace
