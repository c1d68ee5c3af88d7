// Fuzzes what a string-table document makes of the controls that read it, past the parser: each input is
// the application's string-table document of a fresh factory, and a fixed tree reads its tables: a label
// that wraps its text, laid out at several widths; a list box filling its items, sorted and not; a popup
// menu built from its pairs, shown, walked down its submenus by the keyboard and closed; a menu bar adding
// its menus. Text is measured ten pixels a character and painted through a recording renderer. A
// definition may be refused or make nothing; nothing may crash, overflow, leak or hang.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include <winuser.h>

#include "Application/FrameworkControlClasses.h"
#include "Application/KeyCode.h"
#include "Application/KeyParam.h"
#include "ControlBase/FontText.h"
#include "ControlBase/Look.h"
#include "ControlTestSupport.h"
#include "Controls/ComboMenu.h"
#include "Controls/ListBox.h"
#include "Controls/MainMenu.h"
#include "Controls/PopupMenu.h"
#include "MachineFiles.h"
#include "RecordingRenderer.h"
#include "System/RootWindow.h"
#include "Utilities/RectList.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kMaxBarMenus = 4;

// The tree: tables "Test.Control|label", "|list", "|sortedList", "|menu" and "|bar" are read by the controls
// of those names.
VL::RCPtr<VL::LControlDescriptor> Tree() {
  VL::RCPtr<VL::LControlDescriptor> root = test::Describe(u"root", {test::OpaqueLook()});
  VL::RCPtr<VL::LControlDescriptor> label =
      test::AddPart(root, u"label", u"Framework.Label", 0, 0, 150, 60, {test::TextLook(0xFFFFFFFF)});
  label->layout->textOverflowX = VL::kOverflowWrap;
  test::AddListBox(root, u"list", 160, 0, 70, 84);
  test::AddListBox(root, u"sortedList", 240, 0, 70, 84);
  test::AddPopupMenu(root, u"menu", 0, 100, 120, 20, 20)->layout->visible = false;
  VL::RCPtr<VL::LControlDescriptor> bar = test::AddPart(root, u"bar", u"Framework.MainMenu", 0, 220, 320, 20);
  test::AddComboMenu(bar, u"templateMenu", 0);
  return root;
}

void Key(VL::LPopupMenu& popup, uint32_t virtualKey) {
  popup.OnKey(VL::LKeyParam::Create(VL::KeyCode::FromVirtualKey(virtualKey, true, 0, 0), 0));
}

void Paint(VL::LRootWindow& window, test::RecordingRenderer& renderer) {
  VL::RectList region;
  region.AddRect({0, 0, kWidth, kHeight});
  window.Paint(region);
  renderer.calls.clear();
  renderer.fills.clear();
  renderer.lines.clear();
}

void Exercise(test::TestApplication& app) {
  test::TestWindowServices os;
  os.clientSize = {kWidth, kHeight};
  os.cursor = {10, 110};
  VL::RCPtr<test::RecordingRenderer> renderer = test::RecordingRenderer::Create();
  VL::RCPtr<VL::LRootWindow> window = VL::LRootWindow::Create(&os, renderer);
  try {
    VL::ConstRCPtr<VL::LControl> root = app.factory->CreateControl(Tree(), nullptr);
    if (!root) return;
    window->SetRootControl(root);
    test::Place(root, 0, 0, kWidth, kHeight);
    Paint(*window, *renderer);

    // The label's text wrapped at widths down to less than a character (the fixture's look gives its text no
    // colour and so draws none: the lines are asked for).
    if (VL::ConstRCPtr<VL::LControl> label = root->FindChildByName(u"label")) {
      for (const double width : {150.0, 37.0, 4.0}) {
        test::Place(label, 0, 0, width, 60);
        Paint(*window, *renderer);
        const VL::RCPtr<VL::LLook>& look = label->GetLook(label->GetActiveLookIndex());
        if (look && look->GetLabel()) (void)look->GetLabel()->GetTextExtent();
      }
    }
    // The second list takes its items sorted, and both scroll to their ends.
    if (VL::RCPtr<VL::LListBox> sorted{root->FindChildByName(u"sortedList")}) {
      sorted->sorted = true;
      if (const VL::RCPtr<VL::LStringTable>& table = sorted->GetStringTable())
        (void)sorted->LoadItemsFromStringTable(table);
    }
    for (const char16_t* name : {u"list", u"sortedList"}) {
      if (VL::RCPtr<VL::LListBox> list{root->FindChildByName(name)}) {
        (void)list->EnsureVisible(static_cast<int>(list->GetItemCount()) - 1);
      }
    }
    Paint(*window, *renderer);

    // The popup's menu shown, walked down its first submenus and closed from the top.
    if (VL::RCPtr<VL::LPopupMenu> menu{root->FindChildByName(u"menu")}) {
      menu->PopupAtPointer();
      VL::RCPtr<VL::LPopupMenu> popup = menu;
      for (int level = 0; popup && level <= VL::LMenuDescriptor::kMaxDepth; ++level) {
        Key(*popup, VK_DOWN);
        Key(*popup, VK_RIGHT);
        Paint(*window, *renderer);
        popup = VL::RCPtr<VL::LPopupMenu>(popup->GetOpenSubmenu());
      }
      Key(*menu, VK_RETURN);
      window->ProcessNotifications(true);
      (void)menu->CloseMenu();
      window->ProcessNotifications(true);
    }
    // Each of the bar's first menus opened by a click on its entry and closed by Escape.
    if (VL::RCPtr<VL::LMainMenu> bar{root->FindChildByName(u"bar")}) {
      for (int i = 0; i < bar->GetMenuControlCount() && i < kMaxBarMenus; ++i) {
        VL::ConstRCPtr<VL::LComboMenu> entry = bar->GetMenuControl(i);
        if (!entry) continue;
        const VL::PointT<double> at = entry->GetPositionInRoot();
        const VL::PointT<LONG> point{static_cast<LONG>(at.x) + 2, static_cast<LONG>(at.y) + 2};
        os.cursor = point;
        os.mouseButtons = 1;
        window->OnMouseButton(0, 1, 0, point);
        os.mouseButtons = 0;
        window->OnMouseButton(1, 1, 0, point);
        Paint(*window, *renderer);
        window->OnKey(VL::LKeyParam::Create(VL::KeyCode::FromVirtualKey(VK_ESCAPE, true, 0, 0), 0));
        window->ProcessNotifications(true);
      }
    }
    Paint(*window, *renderer);
  } catch (const std::exception&) {
    // A control class may refuse what it is given with a framework exception.
  }
  window->SetRootControl(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static VL::RCPtr<test::TestApplication> app = test::TestApplication::Create();
  static test::FixedTextMeasurer measurer;
  app->factory = VL::LControlFactory::Create(u"Fuzz");
  VL::RegisterFrameworkControlClasses(*app->factory);
  app->factory->RegisterControlClass(test::kTestClass, &VL::CreateControl<test::TestControl>);
  vltest::MakeFile(u"C:\\Fuzz\\StringTables.xml", std::string(reinterpret_cast<const char*>(data), size));
  app->factory->LoadStringTables(u"C:\\Fuzz\\StringTables.xml", u"::NONE", 9);
  Exercise(*app);
  app->factory = nullptr;
  return 0;
}
