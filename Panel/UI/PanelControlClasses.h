// The panel's control classes by the factory names its skin gives them, entered into the control factory
// by the application's start-up. UI thread only.
#pragma once

#include "ControlBase/ControlFactory.h"

namespace VL {

// Registers the five classes in the table's order; a name already registered keeps its class.
void RegisterPanelControlClasses(LControlFactory& factory);

}  // namespace VL
