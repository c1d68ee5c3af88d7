/*
 * Implements the test fixtures: an application that installs itself as the framework's single
 * instance and answers cursors, keys and message boxes from its own fields, and a control class
 * that counts instances, fails Initialize for queued names and logs its hooks into a shared log
 * when one is set. Descriptor builders assemble skins from flat-coloured looks and give
 * sub-controls rules in the parent's client area. Create goes through the installed application's
 * factory, so a TestApplication must exist before any control is built. A fixed-width text
 * measurer and a notification receiver that records and formats what arrives complete the support.
 */
#include "ControlTestSupport.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "ControlBase/Colorizer.h"
#include "ControlBase/ValueParam.h"
#include "ObjectBase/Holder.h"
#include "ControlBase/VisualPartDescriptor.h"
#include "Notification/NotificationId.h"
#include "MachineFiles.h"
#include "Notification/NotificationId.h"
#include "Renderer/Font.h"
#include "Renderer/MeasurementRenderer.h"
#include "Renderer/FontRenderer/DefaultFontSource.h"
#include "Renderer/Renderer.h"

namespace test {

using VL::ConstRCPtr;
using VL::RCPtr;

namespace {

// A function-local static, so the queue exists on first use whatever the order of static
// initialization; each FailInitializeOf call adds one entry and each matching control construction
// removes one.
std::vector<std::u16string>& FailingNames() {
  static std::vector<std::u16string> names;
  return names;
}

ConstRCPtr<VL::LFont> TestDefaultFont() { return VL::LFont::GetFont(u"DejaVu Sans", 9, 0); }

// Default stream formatting prints 1.0f as "1" and 0.5f as "0.5", which is how opacities appear in
// log entries such as "content root 1".
std::string Opacity(float opacity) {
  std::ostringstream text;
  text << opacity;
  return text.str();
}

}  // namespace

// Raised by every constructor and lowered by the destructor, so a fixture can check that every
// test control was released.
int TestControl::liveCount = 0;
// Null means the drawing and mouse hooks log nothing.
std::vector<std::string>* TestControl::log = nullptr;

// The factory is built in the initializer list, so the test class is registered before the
// application makes itself the instance.
TestApplication::TestApplication() : factory(VL::LControlFactory::Create(u"TestApp")) {
  factory->RegisterControlClass(kTestClass, &VL::CreateControl<TestControl>);
  VL::LFrameworkApp::SetInstance(this);
  VL::SetDefaultFontSource(&TestDefaultFont);
}

TestApplication::~TestApplication() { Uninstall(); }

RCPtr<TestApplication> TestApplication::Create() { return RCPtr<TestApplication>(new TestApplication); }

// Only the installed instance uninstalls, so destroying an application that was already replaced
// leaves its replacement in place.
void TestApplication::Uninstall() {
  if (VL::LFrameworkApp::GetInstance() != this) return;
  VL::LFrameworkApp::SetInstance(nullptr);
  VL::SetDefaultFontSource(nullptr);
}

// Names are searched linearly and new ones appended, so handles stay stable: "A" gets 1, then "B"
// gets 2, and "A" again gets 1; the offset of 1 keeps every handle non-null.
HCURSOR TestApplication::GetCursor(const VL::StringT<WCHAR, char>& name) {
  const std::u16string text(name.GetText(), name.GetLength());
  auto found = std::find(cursorNames.begin(), cursorNames.end(), text);
  if (found == cursorNames.end()) found = cursorNames.insert(found, text);
  // The handle is only an index, never a real cursor; CursorName maps it back.
  return reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(found - cursorNames.begin() + 1));
}

int TestApplication::MessageBox(const VL::StringT<WCHAR, char>& text, const VL::StringT<WCHAR, char>& caption,
                                UINT type) {
  // The strings are built from GetText alone, so each is read up to its terminator.
  messageBoxes.push_back({std::u16string(text.GetText()), std::u16string(caption.GetText()), type});
  return messageBoxResult;
}

HRESULT TestApplication::GetKeyState(int virtualKey, uint8_t& down, uint8_t& toggled) {
  // A key counts as down if it appears in keysDown at all; toggled is always reported as 0.
  down = std::find(keysDown.begin(), keysDown.end(), virtualKey) != keysDown.end() ? 1 : 0;
  toggled = 0;
  return S_OK;
}

std::u16string TestApplication::CursorName(HCURSOR cursor) const {
  const uintptr_t index = reinterpret_cast<uintptr_t>(cursor);
  // Null (0) and any index past the recorded names give an empty string instead of reading outside
  // the list.
  return index >= 1 && index <= cursorNames.size() ? cursorNames[index - 1] : std::u16string();
}

void TestApplication::LoadStrings(const std::string& tables) {
  // The Application name matches the factory's name "TestApp"; the caller's elements are pasted in
  // between unchanged.
  const std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Definitions><Application Name=\"TestApp\"/>" +
                               tables + "</Definitions>";
  vltest::MakeFile(u"C:\\ControlTests\\StringTables.xml", document);
  // The framework table is written as an empty Definitions document, so only the caller's tables
  // supply strings.
  vltest::MakeFile(u"C:\\ControlTests\\FrameworkStrings.xml", "<Definitions/>");
  factory->LoadStringTables(u"C:\\ControlTests\\StringTables.xml", u"C:\\ControlTests\\FrameworkStrings.xml", 9);
}

// Each construction with a queued name consumes one queue entry, so only the next control with
// that name fails; a second control with the same name initializes normally.
TestControl::TestControl(const ConstRCPtr<VL::LControl>& parent, const VL::StringT<WCHAR, char>& name)
    : VL::LControl(parent, name) {
  ++liveCount;
  std::u16string text(name.GetText());
  auto& failing = FailingNames();
  auto found = std::find(failing.begin(), failing.end(), text);
  if (found != failing.end()) {
    initializeResult = E_FAIL;
    failing.erase(found);
  }
}

RCPtr<TestControl> TestControl::Make(const ConstRCPtr<VL::LControl>& parent, const char16_t* name) {
  return RCPtr<TestControl>(new TestControl(parent, name));
}

// The base Initialize always runs first; only the returned code is replaced, by E_FAIL for a
// queued name and 0 otherwise.
int TestControl::Initialize() {
  VL::LControl::Initialize();
  return initializeResult;
}

int TestControl::DrawContent(const ConstRCPtr<VL::LRenderer>& renderer) {
  // The entry is written before onContent runs, so anything the callback logs comes after it.
  if (log) log->push_back(std::string("content ") + GetName().ToNarrow().GetText() + " " + Opacity(renderer->GetOpacity()));
  if (onContent) onContent();
  return 0;
}

int TestControl::DrawOverlay(const ConstRCPtr<VL::LRenderer>& renderer) {
  if (log) log->push_back(std::string("overlay ") + GetName().ToNarrow().GetText() + " " + Opacity(renderer->GetOpacity()));
  return 0;
}

int TestControl::OnRelayout(int width, int height) {
  // The hook runs before the base relayout, while the previous layout is still in place.
  if (onRelayout) onRelayout();
  return VL::LControl::OnRelayout(width, height);
}

int TestControl::OnKey(const ConstRCPtr<VL::LKeyParam>& key) {
  // Every call counts, including one with a null parameter, but only non-null keys add to keys and
  // keyFlags, so keysSeen can exceed keys.size().
  ++keysSeen;
  if (key) {
    keys.push_back(key->key);
    keyFlags.push_back(key->flag);
  }
  return keyResult;
}

int TestControl::OnMouseWheel(const ConstRCPtr<VL::LMouseWheelParam>& wheel) {
  // Names are appended with no separator, so a wheel passed from "inner" to "outer" leaves
  // "innerouter".
  if (wheelLog) *wheelLog += GetName().ToNarrow().GetText();
  if (wheel) wheelDirections.push_back(wheel->direction);
  return wheelResult;
}

// Horizontal wheels share the vertical path: same log, same directions list, same answer.
int TestControl::OnMouseHWheel(const ConstRCPtr<VL::LMouseWheelParam>& wheel) { return OnMouseWheel(wheel); }

int TestControl::OnMouseEnter() {
  // The entry is logged before the base handler, so entries triggered by the base's own work
  // follow it.
  if (log) log->push_back("enter " + std::string(GetName().ToNarrow().GetText()));
  return LControl::OnMouseEnter();
}

int TestControl::OnMouseLeave() {
  if (log) log->push_back("leave " + std::string(GetName().ToNarrow().GetText()));
  return LControl::OnMouseLeave();
}

int TestControl::ShowToolTip(bool show) {
  if (log) log->push_back("tip " + std::string(GetName().ToNarrow().GetText()) + (show ? " on" : " off"));
  return LControl::ShowToolTip(show);
}

int TestControl::DispatchToHandler(const ConstRCPtr<VL::LNotificationDistributor>& sender,
                                   const ConstRCPtr<VL::LNotification>& notification) {
  // The name is recorded before the base dispatch, so a notification is listed even if the handler
  // table has no entry for it.
  received.push_back(VL::GetNotificationName(notification->GetId()).ToNarrow().GetText());
  return VL::LControl::DispatchToHandler(sender, notification);
}

std::string NotificationLog::Take() {
  std::string joined;
  // Entries are joined with "; " between them, so {"a x", "b y"} becomes "a x; b y"; received is
  // left alone, so Count still sees what was taken.
  for (const std::string& entry : entries) joined += (joined.empty() ? "" : "; ") + entry;
  entries.clear();
  return joined;
}

void FailInitializeOf(const char16_t* name) { FailingNames().push_back(name); }

RCPtr<VL::LDockedPart> FlatPart(uint32_t argb, int left, int top, int right, int bottom) {
  RCPtr<VL::LColorizer> colorizer =
      VL::LColorizer::Create(u"flat", VL::LColorizer::kSolid, Color().FromARGB(argb), {0, 0, 0, 0}, 0, 0, 0, 0);
  RCPtr<VL::LVisualPartDescriptor> part = VL::LVisualPartDescriptor::Create(
      u"flat", {}, 2, 2, VL::LVisualPartDescriptor::kStretch, colorizer, 1.0f, {});
  VL::LDockingRecord docking;
  // Docking on all edges with the given offsets makes the part follow the look's rectangle, shrunk
  // or grown by the insets.
  docking.docking = VL::LDockingRecord::kAllEdges;
  docking.left = left;
  docking.top = top;
  docking.right = right;
  docking.bottom = bottom;
  return VL::LDockedPart::Create(part, docking);
}

RCPtr<VL::LLookDescriptor> FlatLook(uint32_t clientArgb, int inset, uint32_t nonClientArgb) {
  RCPtr<VL::LLookDescriptor> look = VL::LLookDescriptor::Create(u"look");
  // Right and bottom are negated so one positive inset moves all four edges inward: inset 3 gives
  // (3, 3, -3, -3).
  look->clientPart = FlatPart(clientArgb, inset, inset, -inset, -inset);
  if (nonClientArgb != 0) {
    RCPtr<VL::LDockedPart> corner = FlatPart(nonClientArgb);
    // The corner part's docking is replaced by left and top only, leaving FlatPart's offsets of
    // zero.
    corner->docking.docking = VL::LDockingRecord::kLeft | VL::LDockingRecord::kTop;
    look->nonClientParts.Add(corner);
  }
  return look;
}

RCPtr<VL::LLookDescriptor> TextLook(uint32_t clientArgb, int inset) {
  RCPtr<VL::LLookDescriptor> look = FlatLook(clientArgb, inset);
  look->hasTextProperties = true;
  // Right and bottom relative 1 with left and top at their defaults stretch the text rectangle
  // over the whole look.
  look->textProperties.rightRel = 1;
  look->textProperties.bottomRel = 1;
  return look;
}

class TenPixelMeasurer : public VL::LMeasurementRenderer {
 public:
  // Fixed metrics for any font: a 12-pixel line with ascent stored as -9 and descent 3.
  int GetFontMetrics(const ConstRCPtr<VL::LFont>&, int& height, int& ascent, int& descent) const override {
    height = 12;
    ascent = -9;
    descent = 3;
    return 0;
  }
  VL::RectT<float> MeasureText(const VL::StringT<WCHAR, char>& text, const ConstRCPtr<VL::LFont>&) const override {
    // Width is ten pixels per character: "abc" measures 30 wide, its top 9 above the baseline and
    // 12 high.
    return {0, -9, 10.0f * static_cast<float>(text.GetLength()), 12};
  }
};

}  // namespace test

VL_CLASS_NAME(test::TenPixelMeasurer);

namespace test {

namespace {

ConstRCPtr<VL::LMeasurementRenderer> TenPixelSource() {
  // One measurer is shared by every request for the process's lifetime.
  static RCPtr<TenPixelMeasurer> measurer(new TenPixelMeasurer);
  return measurer;
}

}  // namespace

// The previous source is saved while the fixed one is installed; the destructor restores it, so
// nested instances unwind in reverse order.
FixedTextMeasurer::FixedTextMeasurer() : previous_(VL::SetMeasurementRendererSource(&TenPixelSource)) {}
FixedTextMeasurer::~FixedTextMeasurer() { VL::SetMeasurementRendererSource(previous_); }

RCPtr<VL::LLookDescriptor> OpaqueLook() { return FlatLook(0xFF808080); }

namespace {

RCPtr<VL::LSkinDescriptor> Skin(const std::vector<RCPtr<VL::LLookDescriptor>>& looks) {
  RCPtr<VL::LSkinDescriptor> skin = VL::LSkinDescriptor::Create(u"skin");
  // Each skin gets a new look list; the looks are added in the given order, null entries included.
  skin->lookList = RCPtr<VL::LLookList>(new VL::LLookList());
  for (const auto& look : looks) skin->lookList->Add(look);
  return skin;
}

}  // namespace

RCPtr<VL::LControlDescriptor> Describe(const char16_t* name, std::vector<RCPtr<VL::LLookDescriptor>> looks) {
  // Every descriptor made here is of the test class, starts with a fresh layout descriptor and has
  // no parent.
  RCPtr<VL::LControlDescriptor> descriptor = VL::LControlDescriptor::Create(kTestClass, name, nullptr);
  descriptor->layout = VL::LLayoutDescriptor::Create();
  descriptor->skin = Skin(looks);
  return descriptor;
}

RCPtr<VL::LControlDescriptor> AddChild(const RCPtr<VL::LControlDescriptor>& parent, const char16_t* name,
                                       std::vector<RCPtr<VL::LLookDescriptor>> looks) {
  RCPtr<VL::LControlDescriptor> child = Describe(name, std::move(looks));
  // Both links are set: the child's parent pointer and the parent's sub-control list.
  child->parent = parent.Get();
  parent->AddSubControl(child);
  return child;
}

RCPtr<VL::LControlDescriptor> AddButton(const RCPtr<VL::LControlDescriptor>& parent, const char16_t* name) {
  // The vector repeats one pointer, so all fourteen looks are the same look object.
  RCPtr<VL::LControlDescriptor> button = AddChild(parent, name, std::vector<RCPtr<VL::LLookDescriptor>>(14, OpaqueLook()));
  button->className = u"Framework.Button";
  return button;
}

void SetRules(const RCPtr<VL::LControlDescriptor>& descriptor, double x, double y, double width, double height) {
  descriptor->layout->SetAxisRules(0, ClientPlacement(x), SelfSize(width));
  descriptor->layout->SetAxisRules(1, ClientPlacement(y), SelfSize(height));
}

void SetProperty(const RCPtr<VL::LControlDescriptor>& descriptor, const char16_t* name, const char16_t* value) {
  // The property table is created on first use; setting a name again overwrites its value.
  if (!descriptor->properties) descriptor->properties = VL::LStringTable::Create();
  descriptor->properties->GetStrings()[name] = value;
}

RCPtr<VL::LControlDescriptor> AddPart(const RCPtr<VL::LControlDescriptor>& parent, const char16_t* name,
                                      const char16_t* className, double x, double y, double width, double height,
                                      std::vector<RCPtr<VL::LLookDescriptor>> looks) {
  RCPtr<VL::LControlDescriptor> part = AddChild(parent, name, std::move(looks));
  part->className = className;
  part->layout->SetAxisRules(0, ClientPlacement(x), SelfSize(width));
  part->layout->SetAxisRules(1, ClientPlacement(y), SelfSize(height));
  return part;
}

RCPtr<VL::LControlDescriptor> AddListBox(const RCPtr<VL::LControlDescriptor>& parent, const char16_t* name, double x,
                                         double y, double width, double height, double rowHeight) {
  RCPtr<VL::LControlDescriptor> list =
      AddPart(parent, name, u"Framework.ListBox", x, y, width, height, {OpaqueLook(), OpaqueLook(), OpaqueLook()});
  RCPtr<VL::LControlDescriptor> row = AddChild(list, u"templateItem", std::vector<RCPtr<VL::LLookDescriptor>>(
                                                                         14, TextLook(0xFFFFFFFF)));
  row->className = u"Framework.ListBoxItem";
  row->layout->SetAxisRules(0, ClientPlacement(0), VL::LLayoutRule{VL::kSizeToClient, {}, 1, 0});
  row->layout->SetAxisRules(1, ClientPlacement(0), SelfSize(rowHeight));
  return list;
}

RCPtr<VL::LControlDescriptor> AddComboMenu(const RCPtr<VL::LControlDescriptor>& parent, const char16_t* name,
                                           double x) {
  RCPtr<VL::LControlDescriptor> field = AddPart(parent, name, u"Framework.ComboMenu", x, 0, 50, 20, OpaqueLooks(4));
  AddPopupMenu(field, u"popupMenu", 10, 20, 150, 60, 20);
  return field;
}

RCPtr<VL::LControlDescriptor> AddPopupMenu(const RCPtr<VL::LControlDescriptor>& parent, const char16_t* name, double x,
                                           double y, double width, double height, double rowHeight) {
  RCPtr<VL::LControlDescriptor> popup = AddListBox(parent, name, x, y, width, height, rowHeight);
  popup->className = u"Framework.PopupMenu";
  // The row is the first sub-control because AddListBox adds the template row before anything
  // else.
  const RCPtr<VL::LControlDescriptor>& row = popup->subControls[0];
  row->className = u"Framework.MenuItem";
  // The checkbox is centred vertically with the offset truncated: rows 20 high give y 4, rows 15
  // high give 1.5 truncated to 1.
  AddPart(row, u"checkBox", u"Framework.Button", 2, std::trunc((rowHeight - 12) / 2), 12, 12, OpaqueLooks(14));
  RCPtr<VL::LControlDescriptor> hotKey = AddChild(row, u"hotKeyLabel", {TextLook(0xFFFFFFFF)});
  hotKey->className = u"Framework.Label";
  hotKey->layout->SetAxisRules(0, ClientPlacement(-4, false, 1, 1), SelfSize(40));
  hotKey->layout->SetAxisRules(1, ClientPlacement(0), SelfSize(rowHeight));
  return popup;
}

RCPtr<VL::LControlDescriptor> AddDropDownList(const RCPtr<VL::LControlDescriptor>& parent, const char16_t* listClass,
                                              const char16_t* itemClass, double rowHeight) {
  // Unlike the other builders this one returns the template row, not the list.
  RCPtr<VL::LControlDescriptor> list = AddChild(parent, u"listBox", OpaqueLooks(3));
  list->className = listClass;
  list->layout->visible = false;
  list->layout->clipToParent = false;
  list->layout->SetAxisRules(0, VL::LLayoutPlacementRule{0, VL::kPlaceToParent, {}, 0, 0, false}, SelfSize(80));
  list->layout->SetAxisRules(1, VL::LLayoutPlacementRule{0, VL::kPlaceToParent, {}, 1, 0, false}, SelfSize(80));
  RCPtr<VL::LControlDescriptor> row = AddChild(list, u"templateItem", OpaqueLooks(14));
  row->className = itemClass;
  row->layout->SetAxisRules(0, ClientPlacement(0), VL::LLayoutRule{VL::kSizeToClient, {}, 1, 0});
  row->layout->SetAxisRules(1, ClientPlacement(0), SelfSize(rowHeight));
  return row;
}

std::vector<RCPtr<VL::LLookDescriptor>> OpaqueLooks(int count) {
  return std::vector<RCPtr<VL::LLookDescriptor>>(static_cast<size_t>(count), OpaqueLook());
}

RCPtr<TestControl> Create(const RCPtr<VL::LControlDescriptor>& descriptor) {
  VL::LFrameworkApp* application = VL::LFrameworkApp::GetInstance();
  return RCPtr<TestControl>(application->GetControlFactory()->CreateControl(descriptor, nullptr));
}

RCPtr<TestControl> Child(const ConstRCPtr<VL::LControl>& parent, const char16_t* name) {
  return RCPtr<TestControl>(parent->FindChildByName(name));
}

void Place(const ConstRCPtr<VL::LControl>& control, double x, double y, double width, double height) {
  RCPtr<VL::LControl> placed(control);
  // A control without layout rules only has a frame, so the frame is set directly and nothing else
  // is changed.
  if (!placed->GetLayoutRules()) {
    placed->SetFrame({x, y}, {width, height});
    return;
  }
  // Rules, not the frame, so the place survives the relayouts that follow.
  const VL::LLayoutDescriptor& rules = *placed->GetLayoutRules();
  // The docked flags are carried over, so placing a control that is being dragged keeps its docked
  // placement.
  placed->SetLayoutRules(ClientPlacement(x, rules.xPlacement.docked), SelfSize(width),
                         ClientPlacement(y, rules.yPlacement.docked), SelfSize(height));
  // A top-level control without a window has nothing to lay out against.
  if (!placed->GetParent() && placed->GetFrame() != VL::RectT<double>{x, y, width, height}) {
    placed->SetFrame({x, y}, {width, height});
  }
}

VL::LLayoutPlacementRule ClientPlacement(double absolute, bool docked, float anchor, float relative) {
  // With the defaults, anchor 0 and relative 0, the rule is a plain offset from the client area's
  // origin.
  VL::LLayoutPlacementRule rule;
  rule.anchor = anchor;
  rule.reference = VL::kPlaceToClient;
  rule.relative = relative;
  rule.absolute = absolute;
  rule.docked = docked;
  return rule;
}

VL::LLayoutRule SelfSize(double absolute) { return VL::LLayoutRule{VL::kSizeToSelf, {}, 0, absolute}; }

int TestControl::Close() {
  // onClose runs before the base Close begins its work.
  if (onClose) onClose();
  return LControl::Close();
}

void NotificationLog::Listen(const VL::ConstRCPtr<VL::LNotificationDistributor>& distributor, const char16_t* name) {
  distributor->RegisterClient(this, name, 0);
}

void NotificationLog::Listen(const VL::ConstRCPtr<VL::LNotificationDistributor>& distributor,
                             std::initializer_list<const char16_t*> names) {
  for (const char16_t* name : names) Listen(distributor, name);
}

int NotificationLog::ReceiveNotification(const VL::ConstRCPtr<VL::LNotificationDistributor>& sender,
                                         const VL::ConstRCPtr<VL::LNotification>& notification) {
  received.push_back({notification->GetId(), notification->GetParameter()});
  ConstRCPtr<VL::LControl> control(sender);
  // A sender that is not a control gives "-" as the entry's first word.
  std::string entry = control ? control->GetName().ToNarrow().GetText() : "-";
  entry += std::string(" ") + VL::GetNotificationName(notification->GetId()).ToNarrow().GetText();
  // The parameter types are tried in order and the first match adds its suffix, so a point (3, 4)
  // adds " 3,4"; a parameter of any other type adds nothing.
  if (ConstRCPtr<VL::LPointParam> point{notification->GetParameter()}) {
    entry += " " + std::to_string(point->x) + "," + std::to_string(point->y);
  } else if (ConstRCPtr<VL::LHolder<bool>> flag{notification->GetParameter()}) {
    entry += flag->Value() ? " true" : " false";
  } else if (ConstRCPtr<VL::LValueParam> value{notification->GetParameter()}) {
    std::ostringstream text;
    text << " " << value->normalizedValue;
    entry += text.str();
  }
  entries.push_back(entry);
  // onReceive runs after both records are made, so it can already read the new entry.
  if (onReceive) onReceive(notification);
  return 0;
}

int NotificationLog::OnUnregister(const VL::ConstRCPtr<VL::LNotificationDistributor>& distributor,
                                  VL::NotificationId /*id*/) {
  // Every registration at that distributor is dropped, not just the named one; the answer is 0 if
  // at least one registration was removed and 1 otherwise.
  return distributor->UnregisterClientFromAll(this) > 0 ? 0 : 1;
}

int NotificationLog::Count(const char16_t* name) const {
  // Counting uses received, which Take never clears, so counts cover every arrival since creation.
  const VL::NotificationId id = VL::NotificationIdFromName(name);
  int count = 0;
  for (const Entry& entry : received) count += entry.id == id ? 1 : 0;
  return count;
}

}  // namespace test
