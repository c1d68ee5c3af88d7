// Fuzzes the panel's control tree under input: the shipped skin and texts make "mainControl" (its page
// classes as framework panels, its combo boxes given items, every control a context menu with a submenu),
// and each input is a sequence of what the system window hands the root window: pointer moves, button
// presses and releases (also double-clicks), wheel turns, keys and characters with modifiers, idle passes
// with the clock moved on, paints, a new client size, the keyboard focus or the capture taken away.
// Nothing may crash, overflow, leak or hang.
//
// An input is read as events of a few bytes each (the first byte chooses the kind; make_input_seeds.py
// writes the seeds in this encoding), at most kMaxEvents of them with at most kMaxPaints paints among
// them, so its time stays bounded whatever its length: a paint of the whole tree or a press that makes a
// menu costs tens of milliseconds under the sanitizers.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

#include <winuser.h>

#include "Application/FrameworkControlClasses.h"
#include "Application/KeyCode.h"
#include "Application/KeyParam.h"
#include "ControlTestSupport.h"
#include "Controls/ComboBox.h"
#include "Controls/ListBox.h"
#include "Controls/MenuItemDescriptor.h"
#include "Controls/Panel.h"
#include "MachineFiles.h"
#include "ObjectBase/WrapperStringable.h"
#include "RecordingRenderer.h"
#include "System/RootWindow.h"
#include "Utilities/RectList.h"

namespace {

constexpr int kMaxEvents = 96;
constexpr int kMaxPaints = 8;
constexpr int kItemsPerList = 40;
constexpr char16_t kFolder[] = u"C:\\Fuzz\\Panel";

// Keys that move, choose, edit and leave, and a few others.
constexpr uint32_t kKeys[] = {VK_TAB,   VK_RETURN, VK_ESCAPE, VK_SPACE, VK_UP,     VK_DOWN,  VK_LEFT,    VK_RIGHT,
                              VK_PRIOR, VK_NEXT,   VK_HOME,   VK_END,   VK_DELETE, VK_BACK,  VK_F4,      VK_APPS,
                              'A',      'C',       'V',       'X',      'Z',       VK_SHIFT, VK_CONTROL, VK_MENU};

std::string HostFile(const std::string& name) {
  std::ifstream in(std::string(SHIPPED_RESOURCES) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The factory of the shipped documents, made once: each input builds its own tree from it.
VL::RCPtr<VL::LControlFactory> ShippedFactory() {
  for (const char* name : {"Skins.xml", "StringTables.xml", "FrameworkStrings.xml", "Tarvix.png"}) {
    std::u16string path = std::u16string(kFolder) + u"\\";
    for (const char* c = name; *c; ++c) path += static_cast<char16_t>(*c);
    vltest::MakeFile(path, HostFile(name));
  }
  VL::RCPtr<VL::LControlFactory> factory = VL::LControlFactory::Create(u"Fuzz");
  VL::RegisterFrameworkControlClasses(*factory);
  for (const char16_t* page :
       {u"ControlPanel.MainControl", u"ControlPanel.View.Device", u"ControlPanel.Panel.SampleRate",
        u"ControlPanel.Panel.BufferSize", u"ControlPanel.Panel.DriverStandardProperties"}) {
    factory->RegisterControlClass(page, &VL::CreateControl<VL::LPanel>);
  }
  (void)factory->LoadDescriptors(kFolder, 0x0409);
  return factory;
}

// A context menu of a few commands, a separator and a submenu.
VL::RCPtr<VL::LMenuDescriptor> ContextMenu() {
  VL::RCPtr<VL::LMenuDescriptor> menu = VL::LMenuDescriptor::Create();
  (void)menu->InsertNewItem(0, u"Cut", u"NID_EDIT_CUT_REQ", true, false);
  (void)menu->InsertNewItem(1, u"Copy", u"NID_EDIT_COPY_REQ", false, false);
  (void)menu->InsertSeparator(2);
  VL::RCPtr<VL::LMenuItemDescriptor> more = VL::LMenuItemDescriptor::Create(u"More", u"", true, false);
  (void)more->InsertNewItem(0, u"Paste", u"NID_EDIT_PASTE_REQ", true, true);
  (void)more->InsertNewItem(1, u"Delete", u"NID_EDIT_DELETE_REQ", true, false);
  (void)menu->InsertItem(3, more);
  return menu;
}

// Every combo box of the tree gets items to open, scroll and choose, and every control the context menu.
void Prepare(const VL::ConstRCPtr<VL::LControl>& control, const VL::ConstRCPtr<VL::LMenuDescriptor>& menu) {
  (void)VL::RCPtr<VL::LControl>(control)->SetContextMenu(menu);
  if (VL::ConstRCPtr<VL::LComboBox> combo{control}) {
    if (VL::RCPtr<VL::LListBox> list{combo->GetListBox()}) {
      for (int i = 0; i < kItemsPerList; ++i) {
        (void)list->InsertItem(i, VL::MakeStringable(VL::StringT<WCHAR, char>::Format(u"item %d", i)));
      }
    }
  }
  const VL::LControl::ChildControlList& children = control->GetChildren();
  for (int i = 0; i < children.GetCount(); ++i) {
    Prepare(children.GetAt(static_cast<uint32_t>(i), VL::LControl::kCreationOrder), menu);
  }
}

class Player {
 public:
  Player(test::TestApplication& app, VL::LRootWindow& window, test::TestWindowServices& os,
         test::RecordingRenderer& renderer)
      : app_(app), window_(window), os_(os), renderer_(renderer) {}

  // Plays the events of the bytes; the bytes an event lacks at the end read as 0.
  void Play(const uint8_t* data, size_t size) {
    data_ = data;
    size_ = size;
    for (int event = 0; event < kMaxEvents && at_ < size_; ++event) Event(Next());
  }
  void Paint() {
    VL::RectList region;
    region.AddRect({0, 0, os_.clientSize.x, os_.clientSize.y});
    window_.Paint(region);
    ++paints_;
    renderer_.calls.clear();
    renderer_.fills.clear();
    renderer_.lines.clear();
  }

 private:
  uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
  VL::PointT<LONG> NextPoint() {
    const LONG x = Next() * os_.clientSize.x / 256;
    const LONG y = Next() * os_.clientSize.y / 256;
    return {x, y};
  }
  // Shift, Control and Alt from the low bits; the keys held follow them, as the key states are read.
  uint32_t NextModifiers() {
    const uint8_t bits = Next();
    uint32_t modifiers = 0;
    app_.keysDown.clear();
    const struct {
      uint32_t modifiers;
      int key;
    } held[] = {{VL::InputModifiers::kShift | VL::InputModifiers::kLeftShift, VK_SHIFT},
                {VL::InputModifiers::kControl | VL::InputModifiers::kLeftControl, VK_CONTROL},
                {VL::InputModifiers::kAlt | VL::InputModifiers::kLeftAlt, VK_MENU}};
    for (int i = 0; i < 3; ++i) {
      if (!(bits >> i & 1)) continue;
      modifiers |= held[i].modifiers;
      app_.keysDown.push_back(held[i].key);
    }
    return modifiers;
  }
  // A mouse event carries the modifiers without their sides.
  int MouseModifiers() const {
    int modifiers = 0;
    for (int key : app_.keysDown) {
      modifiers |= key == VK_SHIFT     ? VL::InputModifiers::kShift
                   : key == VK_CONTROL ? VL::InputModifiers::kControl
                                       : VL::InputModifiers::kAlt;
    }
    return modifiers;
  }
  void Move(const VL::PointT<LONG>& point) {
    os_.cursor = point;
    app_.cursor = point;
    window_.OnMouseMove(point, MouseModifiers());
  }
  void Key(const VL::KeyCode& key) { window_.OnKey(VL::LKeyParam::Create(key, 0)); }

  void Event(uint8_t kind) {
    switch (kind % 11) {
      case 0:
        Move(NextPoint());
        break;
      case 1: {  // a press (or double-click) of the left, middle or right button at a point
        const uint8_t how = Next();
        const int button = how % 3 == 0 ? 1 : how % 3 == 1 ? 4 : 2;
        const VL::PointT<LONG> point = NextPoint();
        Move(point);
        os_.mouseButtons |= button;
        window_.OnMouseButton(how & 0x80 ? 2 : 0, button, MouseModifiers(), point);
        break;
      }
      case 2: {  // a release where the pointer is
        const int button = Next() % 3 == 0 ? 1 : 4;
        os_.mouseButtons &= ~button;
        window_.OnMouseButton(1, button, MouseModifiers(), os_.cursor);
        break;
      }
      case 3:
        window_.OnMouseWheel(os_.cursor, MouseModifiers(), Next() % 4);
        break;
      case 4:
      case 5: {  // a key down or up
        const uint32_t key = kKeys[Next() % (sizeof kKeys / sizeof kKeys[0])];
        Key(VL::KeyCode::FromVirtualKey(key, kind % 11 == 4, 0, NextModifiers()));
        break;
      }
      case 6: {  // a character
        const uint32_t low = Next();
        const uint32_t character = low | static_cast<uint32_t>(Next()) << 8;
        Key(VL::KeyCode::FromCharacter(character, NextModifiers()));
        break;
      }
      case 7:  // an idle pass, the clock moved on
        app_.tickCount += Next() * 4u;
        app_.elapsedSeconds += 0.05;
        window_.ProcessNotifications(true);
        break;
      case 8:
        if (paints_ < kMaxPaints) Paint();
        break;
      case 9: {  // a new client size
        const LONG width = 40 + Next() * 2;
        const LONG height = 40 + Next() * 2;
        os_.clientSize = {width, height};
        window_.RelayoutRootControl({width, height});
        break;
      }
      default:  // the keyboard focus or the capture goes elsewhere and may come back
        switch (Next() % 3) {
          case 0:
            window_.OnKillFocus();
            break;
          case 1:
            window_.RestoreFocus();
            break;
          default:
            window_.OnCaptureLost();
            break;
        }
        break;
    }
  }

  test::TestApplication& app_;
  VL::LRootWindow& window_;
  test::TestWindowServices& os_;
  test::RecordingRenderer& renderer_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t at_ = 0;
  int paints_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static VL::RCPtr<test::TestApplication> app = test::TestApplication::Create();
  static test::FixedTextMeasurer measurer;
  static VL::RCPtr<VL::LControlFactory> factory = ShippedFactory();
  app->factory = factory;
  app->tickCount = 0;
  app->keysDown.clear();
  test::TestWindowServices os;
  os.clientSize = {324, 200};
  VL::RCPtr<test::RecordingRenderer> renderer = test::RecordingRenderer::Create();
  VL::RCPtr<VL::LRootWindow> window = VL::LRootWindow::Create(&os, renderer);
  app->activeWindow = window;
  Player player(*app, *window, os, *renderer);
  try {
    VL::ConstRCPtr<VL::LControl> root = factory->CreateControl(u"mainControl", window);
    if (root) {
      Prepare(root, ContextMenu());
      window->SetRootControl(root);
      test::Place(root, 0, 0, os.clientSize.x, os.clientSize.y);
      // The system window takes the keyboard focus when asked, and answers so.
      window->RestoreFocus();
      player.Paint();
      player.Play(data, size);
      player.Paint();
    }
  } catch (const std::exception&) {
    // A control class may refuse what it is given with a framework exception.
  }
  window->SetRootControl(nullptr);
  app->activeWindow = nullptr;
  app->factory = nullptr;
  return 0;
}
