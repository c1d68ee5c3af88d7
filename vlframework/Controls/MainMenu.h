// A menu bar: a row of combo menus, the skin's own first, then menus added from the bar's string table
// ("MENU_LABEL.n" titles with "CONTEXT_MENU" menus) or by the program, each cloned from the "templateMenu"
// pattern. Commands of its menus are posted into the window's queue, the focus goes back to the control
// that had it before the bar, and the added menus survive a change of skin.
//
// Threads: the UI thread only; no locks.
#pragma once

#include "Controls/ComboMenu.h"

namespace VL {

class LMainMenu : public LControl {
 public:
  LMainMenu(const ConstRCPtr<LControl>& parent, const String& name) : LControl(parent, name) {}

  ConstRCPtr<LControl> GetEditTarget() const override;
  int OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) override;
  int OnAttachedToRootWindow() override;
  [[nodiscard]] int CreateFromDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor) override;
  int Initialize() override;
  [[nodiscard]] int ReplaceFromDescriptor(const ConstRCPtr<LControl>& control,
                                          const ConstRCPtr<LControlDescriptor>& descriptor) override;

  int GetMenuControlCount() const;
  ConstRCPtr<LComboMenu> GetMenuControl(int index) const;
  int IndexOfMenuControl(const String& name) const;
  int IndexOfMenu(const String& name) const;
  String GetMenuName(int index) const;
  static ConstRCPtr<LMenuDescriptor> GetMenuOfControl(const ConstRCPtr<LComboMenu>& entry);
  static int SetPopupItemUpdater(const ConstRCPtr<LComboMenu>& entry, const ConstRCPtr<LMenuItemUpdater>& updater);
  [[nodiscard]] int AddMenuControl(const String& name);
  [[nodiscard]] int InsertMenu(int index, const String& name, const String& title,
                               const ConstRCPtr<LMenuDescriptor>& menu);
  [[nodiscard]] int InsertMenuBefore(const String& beforeName, const String& name, const String& title,
                                     const ConstRCPtr<LMenuDescriptor>& menu);

  const ConstRCPtr<LControl>& GetFocusReturnControl() const { return focusReturnControl_; }
  int GetSkinMenuCount() const { return skinMenuCount_; }
  bool TemplateFound() const { return templateFound_; }

 protected:
  ~LMainMenu() override = default;

 private:
  void GiveOwnerQueue(const ConstRCPtr<LComboMenu>& entry);

  ConstRCPtr<LControl> focusReturnControl_;
  ConstRCPtr<LControlDescriptor> templateDescriptor_;
  int skinMenuCount_ = 0;
  bool templateFound_ = false;
};

}  // namespace VL

VL_CLASS_NAME(VL::LMainMenu);
