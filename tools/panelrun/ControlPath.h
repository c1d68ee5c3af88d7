// The panel's controls by the path of names from a control ("viewDevice/labelAttachedState"), as the main
// job's script and the panel's tests reach them. UI thread only.
#pragma once

#include <string>
#include <string_view>

#include "ControlBase/Control.h"

namespace panelrun {

// Each name is a direct child's, found as FindChildByName finds it (the later of two of one name); root
// itself for an empty path, null when a name is missing.
VL::RCPtr<VL::LControl> FindControlByPath(const VL::ConstRCPtr<VL::LControl>& root, std::string_view path);
// The text of the control at that path, narrowed; empty when a name is missing.
std::string ControlTextByPath(const VL::ConstRCPtr<VL::LControl>& root, std::string_view path);

}  // namespace panelrun
