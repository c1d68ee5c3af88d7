// The control panel program: the framework's host over the panel's application object. Its documents,
// skin image and version block are the program's resources; "Tollard" comes from the program's folder,
// "Halvern" from where the driver's registry key says.
#include "Application.h"
#include "Application/MFCFrameworkApp.h"

VL_FRAMEWORK_APPLICATION(LApplication);
