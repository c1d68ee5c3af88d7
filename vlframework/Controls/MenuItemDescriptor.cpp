/*
 * Makes menu entries: command entries, separators, and deep copies that rebuild an entry's own
 * sub-entries beneath the copy.
 */
#include "Controls/MenuItemDescriptor.h"

namespace VL {

LMenuItemDescriptor::LMenuItemDescriptor(const String& text, const String& commandId, bool enabled, bool checked,
                                         bool separator)
    : text(text), commandId(commandId), enabled(enabled), checked(checked), separator(separator) {}

RCPtr<LMenuItemDescriptor> LMenuItemDescriptor::Create(const String& text, const String& commandId, bool enabled,
                                                       bool checked) {
  return RCPtr<LMenuItemDescriptor>(new LMenuItemDescriptor(text, commandId, enabled, checked, false));
}

RCPtr<LMenuItemDescriptor> LMenuItemDescriptor::CreateSeparator() {
  return RCPtr<LMenuItemDescriptor>(new LMenuItemDescriptor(String(), String(), true, false, true));
}

// Copies every field, including the shortcut label and help text, and then lets CloneItemsInto
// append deep copies of the sub-entries with this copy as their parent. The result shares no entry
// with the source and has no parent of its own.
RCPtr<LMenuItemDescriptor> LMenuItemDescriptor::Clone() const {
  RCPtr<LMenuItemDescriptor> copy(new LMenuItemDescriptor(text, commandId, enabled, checked, separator));
  copy->shortcutLabel = shortcutLabel;
  copy->helpText = helpText;
  CloneItemsInto(RCPtr<LMenuDescriptor>(copy));
  return copy;
}

}  // namespace VL
