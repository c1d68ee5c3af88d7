/*
 * Runs a menu bar whose entries are its combo menu children: the skin's own entries come first and
 * are counted in skinMenuCount_, and menus added at run time follow them, indexed from 0 after the
 * skin's. New entries are cloned from a template descriptor, taken from a child named templateMenu
 * (closed at initialization) or else from a skin entry, and placed after the last entry. Insertion
 * appends a control and then shifts menus, texts and names one control to the right, so controls
 * keep their creation order while their contents move. A rebuild from a new descriptor saves the
 * added menus and puts each back on the entry of its name.
 */
#include "Controls/MainMenu.h"

#include <vector>

#include "ControlBase/ConditionsParam.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/LayoutDescriptor.h"
#include "ControlBase/StringTable.h"
#include "Application/FrameworkApp.h"
#include "Notification/NotificationQueue.h"
#include "System/RootWindow.h"
#include "Utilities/Storage/Array.h"

namespace VL {

namespace {

const WCHAR kTemplateName[] = u"templateMenu";
const WCHAR kTitlePrefix[] = u"MENU_LABEL.";

}  // namespace

// ---- entries ----

int LMainMenu::GetMenuControlCount() const {
  int count = 0;
  const ChildControlList& children = GetChildren();
  for (int i = 0; i < children.GetCount(); ++i) {
    // Children that are no combo menu are skipped, here and in GetMenuControl, so both index the
    // same sequence.
    if (ConstRCPtr<LComboMenu>(children.GetAt(static_cast<uint32_t>(i), kCreationOrder))) ++count;
  }
  return count;
}

ConstRCPtr<LComboMenu> LMainMenu::GetMenuControl(int index) const {
  const ChildControlList& children = GetChildren();
  for (int i = 0; i < children.GetCount() && index >= 0; ++i) {
    ConstRCPtr<LComboMenu> entry(children.GetAt(static_cast<uint32_t>(i), kCreationOrder));
    // index counts down once per combo menu and the entry reached at 0 is returned; a negative
    // index gives null.
    if (entry && index-- == 0) return entry;
  }
  return nullptr;
}

int LMainMenu::IndexOfMenuControl(const String& name) const {
  // Searching from the end, the last entry of a repeated name wins.
  for (int i = GetMenuControlCount() - 1; i >= 0; --i) {
    if (GetMenuControl(i)->GetName() == name) return i;
  }
  return -1;
}

int LMainMenu::IndexOfMenu(const String& name) const {
  // Added-menu index: with two skin entries, the control at 3 is menu 1; a skin entry or an
  // unknown name gives -1.
  const int index = IndexOfMenuControl(name) - skinMenuCount_;
  return index < 0 ? -1 : index;
}

LControl::String LMainMenu::GetMenuName(int index) const {
  ConstRCPtr<LComboMenu> entry = index < 0 ? nullptr : GetMenuControl(skinMenuCount_ + index);
  return entry ? entry->GetName() : String();
}

ConstRCPtr<LMenuDescriptor> LMainMenu::GetMenuOfControl(const ConstRCPtr<LComboMenu>& entry) {
  ConstRCPtr<LPopupMenu> popup = entry ? entry->GetPopupMenu() : nullptr;
  return popup ? popup->GetMenu() : nullptr;
}

int LMainMenu::SetPopupItemUpdater(const ConstRCPtr<LComboMenu>& entry, const ConstRCPtr<LMenuItemUpdater>& updater) {
  ConstRCPtr<LPopupMenu> popup = entry ? entry->GetPopupMenu() : nullptr;
  if (popup) RCPtr<LPopupMenu>(popup)->SetItemUpdater(updater);
  return 0;
}

void LMainMenu::GiveOwnerQueue(const ConstRCPtr<LComboMenu>& entry) {
  const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot();
  ConstRCPtr<LPopupMenu> popup = entry ? entry->GetPopupMenu() : nullptr;
  // A popup that has an owner already keeps it.
  if (window && popup) (void)RCPtr<LPopupMenu>(popup)->SetOwnerQueue(window->GetNotificationQueue());
}

int LMainMenu::AddMenuControl(const String& name) {
  if (FindChildByName(name) || !templateDescriptor_) return E_INVALIDARG;
  LFrameworkApp* application = LFrameworkApp::GetInstance();
  RCPtr<LControlFactory> factory = application ? application->GetControlFactory() : nullptr;
  if (!factory) return E_FAIL;
  RCPtr<LLayoutDescriptor> layout =
      templateDescriptor_->layout ? templateDescriptor_->layout->Clone() : LLayoutDescriptor::Create();
  const int count = GetMenuControlCount();
  // The first added entry keeps the template's own placement when it came from templateMenu;
  // otherwise, or once added entries exist, it is placed on X against the last entry at relative 1
  // with no offset.
  if ((count != skinMenuCount_ || !templateFound_) && count > 0 && layout) {
    LLayoutPlacementRule placement;
    LLayoutRule size;
    layout->GetAxisRules(0, placement, size);
    placement.anchor = 0;
    placement.reference = kPlaceToControl;
    placement.referenceName = GetMenuControl(count - 1)->GetName();
    placement.relative = 1.0f;
    placement.absolute = 0.0;
    layout->SetAxisRules(0, placement, size);
  }
  RCPtr<LControlDescriptor> descriptor = factory->CloneDescriptor(templateDescriptor_, layout, name);
  ConstRCPtr<LControl> made = descriptor ? factory->CreateControl(descriptor, ConstRCPtr<LControl>(this)) : nullptr;
  ConstRCPtr<LComboMenu> entry(made);
  if (!entry) {
    // Not a combo menu after all: it must not stay behind as a stray child.
    if (made) RCPtr<LControl>(made)->Close();
    return E_FAIL;
  }
  RCPtr<LComboMenu>(entry)->SetFocusBoundary(true);
  SetPopupItemUpdater(entry, GetMenuItemUpdater());
  GiveOwnerQueue(entry);
  return 0;
}

int LMainMenu::InsertMenu(int index, const String& name, const String& title, const ConstRCPtr<LMenuDescriptor>& menu) {
  // index may equal the number of added menus: GetMenuName then gives an empty name and the menu
  // is appended.
  if (index < 0 || index > GetMenuControlCount() - skinMenuCount_) return E_INVALIDARG;
  return InsertMenuBefore(GetMenuName(index), name, title, menu);
}

int LMainMenu::InsertMenuBefore(const String& beforeName, const String& name, const String& title,
                                const ConstRCPtr<LMenuDescriptor>& menu) {
  int pos = GetMenuControlCount();
  if (!beforeName.IsEmpty()) {
    const int before = IndexOfMenu(beforeName);
    if (before < 0) return E_INVALIDARG;
    pos = before + skinMenuCount_;
  }
  const int added = AddMenuControl(name);
  if (added < 0) return added;
  // Walking down from the new last control, each control takes its left neighbour's menu, text and
  // name, the neighbour first renamed with a trailing underscore so the name is free. Example: one
  // skin entry, added A and B, inserting C before A: pos 1, control 3 becomes B, control 2 becomes
  // A, and control 1 (left as A_) takes C's title, menu and name.
  for (int b = GetMenuControlCount() - 1; b > pos; --b) {
    RCPtr<LComboMenu> to(GetMenuControl(b));
    RCPtr<LComboMenu> from(GetMenuControl(b - 1));
    if (ConstRCPtr<LPopupMenu> popup = to->GetPopupMenu()) {
      // Only a null menu is refused, and the test keeps it out.
      if (ConstRCPtr<LMenuDescriptor> moved = GetMenuOfControl(from)) (void)RCPtr<LPopupMenu>(popup)->SetMenu(moved);
    }
    to->SetText(from->GetText());
    const String oldName = from->GetName();
    GetChildren().RenameChild(from, oldName + String(u"_"));
    GetChildren().RenameChild(to, oldName);
  }
  RCPtr<LComboMenu> entry(GetMenuControl(pos));
  entry->SetText(title);
  if (ConstRCPtr<LPopupMenu> popup = entry->GetPopupMenu()) {
    if (menu) (void)RCPtr<LPopupMenu>(popup)->SetMenu(menu);  // not null, as above
  }
  // The name is free again: the first shift renamed the new control, and when appending the entry
  // is that control.
  GetChildren().RenameChild(entry, name);
  return pos - skinMenuCount_;
}

// ---- life ----

int LMainMenu::Initialize() {
  const int result = LControl::Initialize();
  SetNotFocusable(true);
  const ChildControlList& children = GetChildren();
  // Backward walk; Close can shrink the list, so an index past the new end is skipped. The
  // fallback template is therefore the last skin entry in creation order, and a templateMenu child
  // replaces it wherever it stands.
  for (int i = children.GetCount() - 1; i >= 0; --i) {
    if (i >= children.GetCount()) continue;
    ConstRCPtr<LComboMenu> entry(children.GetAt(static_cast<uint32_t>(i), kCreationOrder));
    if (!entry) continue;
    if (entry->GetName() == String(kTemplateName)) {
      templateDescriptor_ = entry->GetDescriptor();
      RCPtr<LComboMenu>(entry)->Close();
      templateFound_ = true;
      continue;
    }
    RCPtr<LComboMenu>(entry)->SetFocusBoundary(true);
    SetPopupItemUpdater(entry, GetMenuItemUpdater());
    ++skinMenuCount_;
    if (!templateDescriptor_) templateDescriptor_ = entry->GetDescriptor();
  }
  const RCPtr<LStringTable>& table = GetStringTable();
  if (!table) return result;
  Array<LStringTable::StringPair> labels;
  table->GetStringsWithPrefix(kTitlePrefix, labels);
  std::vector<String> titles(static_cast<size_t>(labels.GetCount()));
  const size_t prefixLength = std::char_traits<WCHAR>::length(kTitlePrefix);
  // Example: MENU_LABEL.0 File and MENU_LABEL.1 Edit give the titles File, Edit; a key without
  // digits counts as 0, and a number left out gives an empty title.
  for (int i = 0; i < labels.GetCount(); ++i) {
    const LStringTable::StringPair& entry = labels[static_cast<uint32_t>(i)];
    size_t n = 0;
    const WCHAR* digits = entry.first.GetText() + prefixLength;
    // A number far past the entries would only make empty titles; such a table adds nothing anyway.
    for (; *digits >= u'0' && *digits <= u'9' && n <= 1u << 16; ++digits) n = n * 10 + static_cast<size_t>(*digits - u'0');
    if (n > (1u << 16)) continue;
    if (n >= titles.size()) titles.resize(n + 1);
    titles[n] = entry.second;
  }
  RCPtrArray<LMenuDescriptor> menus;
  ReadMenuDescriptors(menus);
  // Menus are added only when the descriptors match the titles one for one; each title becomes the
  // entry's name and text, inserted at its own index so the order holds.
  if (titles.empty() || static_cast<size_t>(menus.GetCount()) != titles.size()) return result;
  for (size_t i = 0; i < titles.size(); ++i) {
    // A menu whose name is taken is left out; the skin's own result is the answer.
    (void)InsertMenu(static_cast<int>(i), titles[i], titles[i], menus[static_cast<uint32_t>(i)]);
  }
  return result;
}

int LMainMenu::OnAttachedToRootWindow() {
  for (int i = GetMenuControlCount() - 1; i >= 0; --i) GiveOwnerQueue(GetMenuControl(i));
  return LControl::OnAttachedToRootWindow();
}

int LMainMenu::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) {
  // When the focus comes into the bar, the control the root window last focused is remembered, so
  // GetEditTarget can direct edit commands to it instead of to the bar.
  if (conditions && conditions->CameOn(LConditionsParam::kContainsFocus)) {
    if (const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot()) focusReturnControl_ = window->GetLastFocusControl();
  }
  return 0;
}

ConstRCPtr<LControl> LMainMenu::GetEditTarget() const {
  if (focusReturnControl_ && focusReturnControl_->IsEditTarget()) return focusReturnControl_;
  return LControl::GetEditTarget();
}

int LMainMenu::CreateFromDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor) {
  // Cleared so that the template in use after the rebuild comes from the new skin.
  templateDescriptor_ = nullptr;
  struct Kept {
    ConstRCPtr<LMenuDescriptor> menu;
    String text;
    String name;
  };
  std::vector<Kept> kept;
  for (int i = skinMenuCount_; i < GetMenuControlCount(); ++i) {
    ConstRCPtr<LComboMenu> entry = GetMenuControl(i);
    kept.push_back({GetMenuOfControl(entry), entry->GetText(), entry->GetName()});
  }
  const int result = LControl::CreateFromDescriptor(descriptor);
  // Each menu goes back to the entry of its own name: made again here, or kept by a new skin that names
  // an entry so itself. Matched by name, an entry that could not be made (a skin without a template)
  // shifts no other menu onto a neighbour's entry; its loss is the answer.
  for (const Kept& k : kept) {
    if (!FindChildByName(k.name)) (void)AddMenuControl(k.name);  // a failure shows as the entry missing below
  }
  bool lost = false;
  for (const Kept& k : kept) {
    ConstRCPtr<LComboMenu> entry(FindChildByName(k.name));
    if (!entry) {
      lost = true;
      continue;
    }
    if (ConstRCPtr<LPopupMenu> popup = entry->GetPopupMenu()) {
      if (k.menu) (void)RCPtr<LPopupMenu>(popup)->SetMenu(k.menu);  // not null: taken
    }
    RCPtr<LComboMenu>(entry)->SetText(k.text);
  }
  // A rebuild that succeeded but lost a menu reports E_FAIL; the base's own failure is returned as
  // it is.
  return result >= 0 && lost ? E_FAIL : result;
}

int LMainMenu::ReplaceFromDescriptor(const ConstRCPtr<LControl>& control,
                                     const ConstRCPtr<LControlDescriptor>& descriptor) {
  if (control) {
    // A null descriptor leaves the control as it is.
    if (!descriptor) return 0;
    const int result = LControl::ReplaceFromDescriptor(control, descriptor);
    if (!templateDescriptor_ && ConstRCPtr<LComboMenu>(control)) templateDescriptor_ = control->GetDescriptor();
    return result;
  }
  // With no control to replace, a descriptor only sets the template when named templateMenu;
  // nothing is created for it.
  if (descriptor && descriptor->name == String(kTemplateName)) templateDescriptor_ = descriptor;
  return 0;
}

}  // namespace VL
