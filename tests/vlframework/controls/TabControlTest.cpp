// Tab controls made by the factory: the first tab in tab order selected at the start, clicks that select a
// tab and announce its page, selection by name and index, case-sensitive names, a skin applied again, and
// a skin without its page holder.
#include <gtest/gtest.h>

#include <string>

#include "ControlFixture.h"
#include "Controls/Button.h"
#include "Controls/Panel.h"
#include "Controls/TabControl.h"
#include "Notification/NotificationNames.h"

namespace {

using test::NotificationLog;
using test::TestControl;
using test::WindowTest;
using VL::LButton;
using VL::LTabControl;
using VL::RCPtr;

std::string Narrow(const char16_t* text) { return VL::StringT<WCHAR, char>(text).ToNarrow().GetText(); }

constexpr char16_t kTabClass[] = u"Framework.TabControl";
constexpr char16_t kPanelClass[] = u"Framework.Panel";
constexpr char16_t kButtonClass[] = u"Framework.Button";

// Buttons "gain", "trim", "meter" in creation order, whose tab stops put "trim" first and "gain" second;
// pages "gain", "trim", "Meter" (another letter case) and "notes".
class TabControlTest : public WindowTest {
 protected:
  void SetUp() override {
    app->factory->RegisterControlClass(kTabClass, &VL::CreateControl<LTabControl>);
    app->factory->RegisterControlClass(kPanelClass, &VL::CreateControl<VL::LPanel>);
    app->factory->RegisterControlClass(kButtonClass, &VL::CreateControl<LButton>);
    descriptor = test::Describe(u"root", {test::OpaqueLook()});
    tabsDescriptor = Add(descriptor, u"tabs", kTabClass, 0, 0, 200, 100, 1);
    RCPtr<VL::LControlDescriptor> buttons = Add(tabsDescriptor, u"buttonHolder", kPanelClass, 0, 0, 200, 20, 1);
    const struct {
      const char16_t* name;
      int tabStop;
    } tabs[] = {{u"gain", 2}, {u"trim", 1}, {u"meter", 3}};
    for (int i = 0; i < 3; ++i) Add(buttons, tabs[i].name, kButtonClass, i * 50, 0, 40, 20, 14)->layout->tabStop = tabs[i].tabStop;
    pages = Add(tabsDescriptor, u"pageHolder", kPanelClass, 0, 20, 200, 80, 1);
    for (const char16_t* name : {u"gain", u"trim", u"Meter", u"notes"}) Add(pages, name, test::kTestClass, 0, 0, 200, 80, 1);
    log = NotificationLog::Create();
  }
  void TearDown() override {
    tabs = nullptr;
    root = nullptr;
    log = nullptr;
    WindowTest::TearDown();
  }

  static RCPtr<VL::LControlDescriptor> Add(const RCPtr<VL::LControlDescriptor>& parent, const char16_t* name,
                                           const char16_t* className, double x, double y, double w, double h,
                                           int looks) {
    RCPtr<VL::LControlDescriptor> d =
        test::AddChild(parent, name, std::vector<RCPtr<VL::LLookDescriptor>>(looks, test::OpaqueLook()));
    d->className = className;
    test::SetRules(d, x, y, w, h);
    return d;
  }

  void Build() {
    root = test::Create(descriptor);
    Attach(root, 200, 100);
    tabs = RCPtr<LTabControl>(root->FindChildByName(u"tabs"));
    if (tabs) log->Listen(tabs, VL::NID_TAB_SELECTED);
  }
  RCPtr<VL::LControl> Holder(const char16_t* name) const { return RCPtr<VL::LControl>(tabs->FindChildByName(name)); }
  RCPtr<LButton> Tab(const char16_t* name) const { return RCPtr<LButton>(Holder(u"buttonHolder")->FindChildByName(name)); }
  RCPtr<VL::LControl> Page(const char16_t* name) const {
    return RCPtr<VL::LControl>(Holder(u"pageHolder")->FindChildByName(name));
  }
  // The buttons that are on and the pages that show, as "on: ...; shown: ...".
  std::string State() const {
    std::string on;
    std::string shown;
    for (const char16_t* name : {u"gain", u"trim", u"meter"})
      if (Tab(name)->IsOn()) on += Narrow(name) + " ";
    for (const char16_t* name : {u"gain", u"trim", u"Meter", u"notes"})
      if (Page(name)->IsVisible(0)) shown += Narrow(name) + " ";
    return "on: " + on + "; shown: " + shown;
  }
  void Click(const char16_t* name) {
    RCPtr<LButton> button = Tab(name);
    button->OnMouseEnter();
    services.mouseButtons = 1;
    button->OnMouseDown(VL::LMouseButtonParam::Create(1, {5, 5}, 0, false, 1));
    services.mouseButtons = 0;
    button->OnMouseUp(VL::LMouseButtonParam::Create(1, {5, 5}, 0, false, 0));
    button->OnMouseLeave();
  }
  // The page that the last "NID_TAB_SELECTED" carried.
  const VL::LRefCountedObject* LastPage() const { return log->received.back().parameter.Get(); }

  RCPtr<VL::LControlDescriptor> descriptor;
  RCPtr<VL::LControlDescriptor> tabsDescriptor;
  RCPtr<VL::LControlDescriptor> pages;
  RCPtr<TestControl> root;
  RCPtr<LTabControl> tabs;
  RCPtr<NotificationLog> log;
};

TEST_F(TabControlTest, TheFirstTabInTabOrderIsSelectedAtTheStart) {
  Build();
  ASSERT_TRUE(tabs);
  EXPECT_EQ(State(), "on: trim ; shown: trim ");
  EXPECT_TRUE(tabs->GetSelectedTabName() == u"trim");
  EXPECT_EQ(tabs->FindSelectedPageIndex(), 1);
}

TEST_F(TabControlTest, AClickSelectsItsTabAndAnnouncesThePageItShows) {
  Build();
  struct Step {
    const char16_t* tab;
    const char* state;
    const char16_t* page;  // the announced page, null for none
  };
  const Step steps[] = {
      {u"gain", "on: gain ; shown: gain ", u"gain"},
      {u"gain", "on: gain ; shown: gain ", u"gain"},  // the selected tab again: announced again
      // No page "meter": "Meter" differs in letter case and stays hidden with the rest.
      {u"meter", "on: meter ; shown: ", nullptr},
      {u"trim", "on: trim ; shown: trim ", u"trim"},
  };
  int announced = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(Narrow(s.tab));
    Click(s.tab);
    EXPECT_EQ(State(), s.state);
    ASSERT_EQ(log->Count(VL::NID_TAB_SELECTED), ++announced) << "once per click";
    EXPECT_EQ(LastPage(), s.page ? static_cast<const VL::LRefCountedObject*>(Page(s.page).Get()) : nullptr);
  }
}

TEST_F(TabControlTest, TabsAreSelectedByNameAndByTabOrderIndexWithoutAnnouncement) {
  Build();
  struct Case {
    int index;  // -1: by name
    const char16_t* name;
    int result;
    const char* state;
  };
  const Case cases[] = {
      {1, nullptr, 0, "on: gain ; shown: gain "},
      {2, nullptr, 0, "on: meter ; shown: "},
      {0, nullptr, 0, "on: trim ; shown: trim "},
      {3, nullptr, E_FAIL, "on: trim ; shown: trim "},  // past the three buttons: nothing changes
      {-1, u"gain", 0, "on: gain ; shown: gain "},
      {-1, u"Gain", 0, "on: ; shown: "},  // names are exact
      {-1, u"notes", 0, "on: ; shown: notes "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(c.index >= 0 ? tabs->SelectTabByIndex(c.index) : tabs->SelectTabByName(c.name), c.result);
    EXPECT_EQ(State(), c.state);
  }
  EXPECT_EQ(log->Count(VL::NID_TAB_SELECTED), 0);
}

TEST_F(TabControlTest, ApplyingTheSkinAgainKeepsTheSelectedTab) {
  Build();
  ASSERT_EQ(tabs->SelectTabByName(u"gain"), 0);
  EXPECT_EQ(tabs->CreateFromDescriptor(tabsDescriptor), 0);
  EXPECT_EQ(State(), "on: gain ; shown: gain ");
}

TEST_F(TabControlTest, WithoutItsPageHolderTheControlIsNotMade) {
  tabsDescriptor->subControls.RemoveItems(1, 1);
  Build();
  EXPECT_FALSE(tabs);
}

}  // namespace
