// One entry of a menu (see MenuDescriptor.h): its text, the command it sends when chosen (also the command
// name its keyboard shortcut is bound under), its flags, the shortcut text a menu control fills in, and the
// help text a definition gave after "|". An entry with entries of its own opens a sub-menu.
//
// Threads: the UI thread only.
#pragma once

#include "Controls/MenuDescriptor.h"

namespace VL {

class LMenuItemDescriptor : public LMenuDescriptor {
 public:
  static RCPtr<LMenuItemDescriptor> Create(const String& text, const String& commandId, bool enabled, bool checked);
  // Empty text and command, enabled, not checked.
  static RCPtr<LMenuItemDescriptor> CreateSeparator();

  LMenuItemDescriptor(const String& text, const String& commandId, bool enabled, bool checked, bool separator);

  String ToString() const override { return text; }
  // A deep copy without a parent.
  RCPtr<LMenuItemDescriptor> Clone() const;

  String text;
  String shortcutLabel;
  String commandId;
  String helpText;
  bool enabled;
  bool checked;
  bool separator;

 protected:
  ~LMenuItemDescriptor() override = default;
};

}  // namespace VL

VL_CLASS_NAME(VL::LMenuItemDescriptor);
