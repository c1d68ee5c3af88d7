// The framework's control classes by the factory names skins give them: the table that start-up enters
// into the control factory. Several names may make one class. UI thread only.
#pragma once

#include "ControlBase/ControlFactory.h"

namespace VL {

// Registers every row in the table's order; a refused row throws the failed-result exception with the
// row's line.
void RegisterFrameworkControlClasses(LControlFactory& factory);

}  // namespace VL
