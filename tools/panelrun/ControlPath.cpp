/*
 * Resolves a slash-separated path of control names by looking up one child name at a time from a
 * root, and reads the text of the control it finds.
 */
#include "ControlPath.h"

#include <string>

namespace panelrun {

VL::RCPtr<VL::LControl> FindControlByPath(const VL::ConstRCPtr<VL::LControl>& root, std::string_view path) {
  VL::ConstRCPtr<VL::LControl> at = root;
  // An empty path returns the root itself, and a name that is not found ends the walk with a null
  // pointer. For "a/b" the loop looks up a, then b, then stops on the empty rest.
  while (at && !path.empty()) {
    const size_t slash = path.find('/');
    const std::string name(path.substr(0, slash));
    at = at->FindChildByName(VL::StringT<WCHAR, char>(VL::StringT<char, WCHAR>(name.c_str())));
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return VL::RCPtr<VL::LControl>(at);
}

std::string ControlTextByPath(const VL::ConstRCPtr<VL::LControl>& root, std::string_view path) {
  const VL::RCPtr<VL::LControl> control = FindControlByPath(root, path);
  // A missing control gives an empty string, which looks the same as a control with empty text.
  return control ? std::string(control->GetText().ToNarrow().GetText()) : std::string();
}

}  // namespace panelrun
