// The control core's test fixtures: a headless application (clock, cursor and work area set by the test, a
// factory that knows the test control class), a system window kept in memory, a control class that counts
// its instances and logs its drawing hooks, and in-memory descriptors with flat-coloured looks.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <winuser.h>

#include "Application/FrameworkApp.h"
#include "Application/KeyParam.h"
#include "Application/MouseButtonParam.h"
#include "Application/MouseWheelParam.h"
#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/LookDescriptor.h"
#include "Renderer/MeasurementRendererSource.h"
#include "System/RootWindow.h"

namespace test {

// The class name the test application registers for TestControl.
inline constexpr char16_t kTestClass[] = u"Test.Control";

class TestApplication : public VL::LFrameworkApp {
 public:
  // Installs itself as the application (and a default font) for its lifetime.
  static VL::RCPtr<TestApplication> Create();
  // Ends the installation; the fixture calls it before letting go.
  void Uninstall();

  VL::RCPtr<VL::LControlFactory> GetControlFactory() const override { return factory; }
  DWORD GetTickCount() const override { return tickCount; }
  VL::RectT<LONG> GetWorkArea() const override { return workArea; }
  VL::PointT<LONG> GetCursorPos() const override { return cursor; }
  VL::ConstRCPtr<VL::LRootWindow> GetActiveRootWindow() const override { return activeWindow; }
  VL::ConstRCPtr<VL::LRootWindow> GetFirstRootWindow() const override { return activeWindow; }
  int OnCommandLineFromOtherInstance(const VL::StringT<WCHAR, char>& commandLine) override {
    return commandLines.push_back(commandLine), 0;
  }
  double GetElapsedSeconds() override { return elapsedSeconds; }
  // Kept in messageBoxes, answered with messageBoxResult.
  int MessageBox(const VL::StringT<WCHAR, char>& text, const VL::StringT<WCHAR, char>& caption, UINT type) override;
  // Down for the virtual keys listed in keysDown.
  HRESULT GetKeyState(int virtualKey, uint8_t& down, uint8_t& toggled) override;
  // A handle per cursor name: its place in cursorNames, plus 1.
  HCURSOR GetCursor(const VL::StringT<WCHAR, char>& name) override;
  // The name a handle of GetCursor stands for; empty for null.
  std::u16string CursorName(HCURSOR cursor) const;

  // String tables from UTF-8 text of the string-table document's <StringTable> elements.
  void LoadStrings(const std::string& tables);

  VL::RCPtr<VL::LControlFactory> factory;
  DWORD tickCount = 0;
  VL::RectT<LONG> workArea{0, 0, 1920, 1040};
  VL::PointT<LONG> cursor{0, 0};
  VL::ConstRCPtr<VL::LRootWindow> activeWindow;
  double elapsedSeconds = 0;
  std::vector<std::u16string> cursorNames;
  std::vector<VL::StringT<WCHAR, char>> commandLines;  // from other instances
  struct MessageBoxCall {
    std::u16string text;
    std::u16string caption;
    UINT type;
  };
  std::vector<MessageBoxCall> messageBoxes;
  int messageBoxResult = IDOK;
  std::vector<int> keysDown;

  void SetGlobalHotKeyManager(const VL::ConstRCPtr<VL::LGlobalHotKeyManager>& manager) { hotKeys_ = manager; }
  void SetFrameworkStringTable(const VL::ConstRCPtr<VL::LStringTable>& strings) { SetFrameworkStrings(strings); }

 protected:
  TestApplication();
  ~TestApplication() override;
};

// A system window in memory: the screen place and size of its client area, the cursor, activity and focus
// as the test sets them, and what it was asked. It is active and without the keyboard focus; SetFocus only
// counts (a real window would answer with the root window's RestoreFocus).
class TestWindowServices : public VL::IWindowOSServices {
 public:
  int SetTitle(const VL::StringT<WCHAR, char>& text) override { return title = text, 0; }
  int Invalidate() override { return ++wholeInvalidates, 0; }
  int InvalidateRect(const VL::RectT<LONG>& rect) override { return repaints.push_back(rect), 0; }
  int GetClientRect(VL::RectT<LONG>& out) const override { return out = {0, 0, clientSize.x, clientSize.y}, 0; }
  VL::PointT<LONG> ScreenToClient(const VL::PointT<LONG>& p) const override {
    return {p.x - screenOrigin.x, p.y - screenOrigin.y};
  }
  VL::PointT<LONG> ClientToScreen(const VL::PointT<LONG>& p) const override {
    return {screenOrigin.x + p.x, screenOrigin.y + p.y};
  }
  int SetClientRect(const VL::RectT<LONG>& rect) override {
    screenOrigin = {rect.x, rect.y};
    clientSize = {rect.width, rect.height};
    placements.push_back(rect);
    return 0;
  }
  int Show(int command) override { return shows.push_back(command), 0; }
  int UpdateNow() override { return ++updates, 0; }
  int BringToTop() override { return 0; }
  int SetTopMost(bool) override { return 0; }
  int EndModal(int result) override { return endModalResults.push_back(result), 0; }
  int RunModal() override { return 0; }
  bool IsModal() const override { return modal; }
  bool IsActive() const override { return active; }
  bool HasFocus() const override { return hasFocus; }
  int SetFocus() override { return ++focusRequests, 0; }
  HCURSOR SetCursor(HCURSOR next) override { return std::exchange(shownCursor, next); }
  VL::PointT<LONG> GetCursorPos() override { return cursor; }
  int GetMouseButtons() override { return mouseButtons; }
  void* GetNativeHandle() const override { return nullptr; }

  VL::StringT<WCHAR, char> title;
  VL::PointT<LONG> screenOrigin{100, 50};
  VL::PointT<LONG> clientSize{1024, 768};
  VL::PointT<LONG> cursor{-1, -1};
  std::vector<VL::RectT<LONG>> placements;
  std::vector<VL::RectT<LONG>> repaints;
  std::vector<int> shows;
  std::vector<int> endModalResults;
  HCURSOR shownCursor = nullptr;
  int mouseButtons = 0;
  int updates = 0;  // immediate repaints asked (UpdateNow)
  int wholeInvalidates = 0;
  int focusRequests = 0;
  bool modal = false;
  bool active = true;
  bool hasFocus = false;
};


// A control that counts its live instances and logs its content and overlay hooks as
// "content <name> <opacity>" and "overlay <name> <opacity>".
class TestControl : public VL::LControl {
 public:
  static int liveCount;
  static std::vector<std::string>* log;

  static VL::RCPtr<TestControl> Make(const VL::ConstRCPtr<VL::LControl>& parent, const char16_t* name);

  int Initialize() override;
  int DrawContent(const VL::ConstRCPtr<VL::LRenderer>& renderer) override;
  int DrawOverlay(const VL::ConstRCPtr<VL::LRenderer>& renderer) override;
  int OnRelayout(int width, int height) override;
  int OnValueChanged() override { return ++valueChanges, 0; }
  int OnIdleHook() override { return ++idlePasses, 0; }
  int Close() override;
  int OnKey(const VL::ConstRCPtr<VL::LKeyParam>& key) override;
  bool CanLoseFocus() override { return canLoseFocus; }
  int OnMouseWheel(const VL::ConstRCPtr<VL::LMouseWheelParam>& wheel) override;
  int OnMouseHWheel(const VL::ConstRCPtr<VL::LMouseWheelParam>& wheel) override;
  // Logged as "enter <name>", "leave <name>", "tip <name> on|off" when log is set.
  int OnMouseEnter() override;
  int OnMouseLeave() override;
  int ShowToolTip(bool show) override;

  int initializeResult = 0;
  int valueChanges = 0;
  int idlePasses = 0;
  std::function<void()> onClose;  // runs as Close starts
  std::function<void()> onContent;  // runs inside DrawContent
  std::function<void()> onRelayout;  // runs inside OnRelayout
  bool canLoseFocus = true;
  int keyResult = 1;                  // OnKey's answer
  int keysSeen = 0;
  int wheelResult = 1;                // OnMouseWheel's (and OnMouseHWheel's) answer
  std::vector<int> wheelDirections;   // of every wheel that reached the control
  std::vector<VL::KeyCode> keys;      // of every OnKey
  std::vector<int> keyFlags;
  // Appended to by every OnMouseWheel with the control's name, when set.
  std::string* wheelLog = nullptr;
  // What reached the handler table, by notification name (direct hot-key commands among them).
  std::vector<std::string> received;

 protected:
  int DispatchToHandler(const VL::ConstRCPtr<VL::LNotificationDistributor>& sender,
                        const VL::ConstRCPtr<VL::LNotification>& notification) override;

 public:

  TestControl(const VL::ConstRCPtr<VL::LControl>& parent, const VL::StringT<WCHAR, char>& name);

 protected:
  ~TestControl() override { --liveCount; }
};

// Text measured without a renderer while it lives: every character 10 pixels wide, lines 12 high.
class FixedTextMeasurer {
 public:
  FixedTextMeasurer();
  ~FixedTextMeasurer();
  FixedTextMeasurer(const FixedTextMeasurer&) = delete;
  FixedTextMeasurer& operator=(const FixedTextMeasurer&) = delete;

 private:
  VL::MeasurementRendererSource previous_;
};

// A receiver that keeps what it received, in order, also written down as "<sender> <notification>" (sender
// "-" when handed straight to it; points of input parameters as " x,y", a bool holder as " true" or " false",
// a value parameter as its normalized value): registered with Listen, it hears
// names of distributors.
class NotificationLog : public VL::LNotificationReceiver {
 public:
  static VL::RCPtr<NotificationLog> Create() { return VL::RCPtr<NotificationLog>(new NotificationLog); }

  // Registers at the distributor for the name (the names).
  void Listen(const VL::ConstRCPtr<VL::LNotificationDistributor>& distributor, const char16_t* name);
  void Listen(const VL::ConstRCPtr<VL::LNotificationDistributor>& distributor,
              std::initializer_list<const char16_t*> names);
  // The written entries joined by "; ", then cleared.
  std::string Take();
  int ReceiveNotification(const VL::ConstRCPtr<VL::LNotificationDistributor>& sender,
                          const VL::ConstRCPtr<VL::LNotification>& notification) override;
  int OnUnregister(const VL::ConstRCPtr<VL::LNotificationDistributor>& distributor, VL::NotificationId id) override;
  // How many notifications of the name arrived.
  int Count(const char16_t* name) const;

  struct Entry {
    VL::NotificationId id;
    VL::ConstRCPtr<VL::LRefCountedObject> parameter;
  };
  std::vector<Entry> received;
  std::vector<std::string> entries;
  std::function<void(const VL::ConstRCPtr<VL::LNotification>&)> onReceive;  // runs on every arrival

 protected:
  NotificationLog() = default;
  ~NotificationLog() override = default;
};

// Initialize results given to the next test controls by name.
void FailInitializeOf(const char16_t* name);

// ---- in-memory descriptors ----

// A solid part of one colour docked on all edges with the given insets (left, top, right, bottom; right and
// bottom negative to move in).
VL::RCPtr<VL::LDockedPart> FlatPart(uint32_t argb, int left = 0, int top = 0, int right = 0, int bottom = 0);
// A look with a flat client part inset by `inset` and, when nonClientArgb is not 0, a flat non-client part
// docked left and top of size 2 x 2.
VL::RCPtr<VL::LLookDescriptor> FlatLook(uint32_t clientArgb, int inset = 0, uint32_t nonClientArgb = 0);
// A flat look whose label fills the whole look (text rectangle relative 0 to 1 on both axes).
VL::RCPtr<VL::LLookDescriptor> TextLook(uint32_t clientArgb, int inset = 0);
// A grey look without insets: hit tests find the control anywhere in its frame.
VL::RCPtr<VL::LLookDescriptor> OpaqueLook();
// A descriptor of the test class with a skin of the looks (null entries allowed).
VL::RCPtr<VL::LControlDescriptor> Describe(const char16_t* name, std::vector<VL::RCPtr<VL::LLookDescriptor>> looks = {});
// Appends a sub-control descriptor; returns it.
VL::RCPtr<VL::LControlDescriptor> AddChild(const VL::RCPtr<VL::LControlDescriptor>& parent, const char16_t* name,
                                           std::vector<VL::RCPtr<VL::LLookDescriptor>> looks = {});
void SetProperty(const VL::RCPtr<VL::LControlDescriptor>& descriptor, const char16_t* name, const char16_t* value);
// Appends a descriptor of class "Framework.Button" with fourteen opaque looks; returns it.
VL::RCPtr<VL::LControlDescriptor> AddButton(const VL::RCPtr<VL::LControlDescriptor>& parent, const char16_t* name);
// Rules that put the descriptor's control at (x, y) of its parent's client area with that size.
void SetRules(const VL::RCPtr<VL::LControlDescriptor>& descriptor, double x, double y, double width, double height);
// A sub-control of a factory class at (x, y) in the parent's client area with that size; returns it.
VL::RCPtr<VL::LControlDescriptor> AddPart(const VL::RCPtr<VL::LControlDescriptor>& parent, const char16_t* name,
                                          const char16_t* className, double x, double y, double width, double height,
                                          std::vector<VL::RCPtr<VL::LLookDescriptor>> looks = {OpaqueLook()});
// A "Framework.ListBox" at (x, y) with three looks and a "templateItem" row ("Framework.ListBoxItem", fourteen
// text looks, as wide as the list's client area, rowHeight high); returns the list's descriptor. The
// framework's control classes must be registered.
VL::RCPtr<VL::LControlDescriptor> AddListBox(const VL::RCPtr<VL::LControlDescriptor>& parent, const char16_t* name,
                                             double x, double y, double width, double height, double rowHeight = 14);
// A "Framework.PopupMenu" at (x, y) with three looks and a "templateItem" row ("Framework.MenuItem", fourteen
// text looks, as wide as the menu's client area, rowHeight high) holding a 12 x 12 "checkBox" button at x 2,
// centred, and a 40 pixels wide "hotKeyLabel" ("Framework.Label") whose right edge is 4 pixels inside the
// row's: a row's text margin is 2 + 12 + 20 + 4 = 38. Returns the menu's descriptor.
VL::RCPtr<VL::LControlDescriptor> AddPopupMenu(const VL::RCPtr<VL::LControlDescriptor>& parent, const char16_t* name,
                                               double x, double y, double width, double height, double rowHeight);
// A 50 x 20 "Framework.ComboMenu" at x with four looks and a "popupMenu" (AddPopupMenu: 150 wide, rows 20
// high) at (10, 20) under it; returns the field's descriptor.
VL::RCPtr<VL::LControlDescriptor> AddComboMenu(const VL::RCPtr<VL::LControlDescriptor>& parent, const char16_t* name,
                                               double x);
// A combo box's "listBox" as the shipped skin places it (hidden, unclipped, hanging from the parent's bottom
// edge, 80 x 80, three opaque looks) of listClass, with a "templateItem" row of itemClass (fourteen opaque
// looks, as wide as the list's client area, rowHeight high); returns the row's descriptor.
VL::RCPtr<VL::LControlDescriptor> AddDropDownList(const VL::RCPtr<VL::LControlDescriptor>& parent,
                                                  const char16_t* listClass, const char16_t* itemClass,
                                                  double rowHeight);
// count grey looks without insets.
std::vector<VL::RCPtr<VL::LLookDescriptor>> OpaqueLooks(int count);

// The factory's creation of a top-level control from a descriptor.
VL::RCPtr<TestControl> Create(const VL::RCPtr<VL::LControlDescriptor>& descriptor);
VL::RCPtr<TestControl> Child(const VL::ConstRCPtr<VL::LControl>& parent, const char16_t* name);
// Gives the control rules that put it at (x, y) in its parent's client area with that size, keeping its
// docked flags (a top-level control without a window gets the frame itself).
void Place(const VL::ConstRCPtr<VL::LControl>& control, double x, double y, double width, double height);
// Rules by their parts: a placement in the parent's client area, a size of the control's own.
VL::LLayoutPlacementRule ClientPlacement(double absolute, bool docked = false, float anchor = 0, float relative = 0);
VL::LLayoutRule SelfSize(double absolute);

}  // namespace test

VL_CLASS_NAME(test::TestApplication);
VL_CLASS_NAME(test::TestControl);
VL_CLASS_NAME(test::NotificationLog);

