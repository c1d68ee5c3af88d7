// Driver objects of the PnP manager: those it loads and its own (the default PDO's driver).
#pragma once

#include <km/DeviceObject.h>

#include <string_view>

namespace kernel {

// A driver object named "\Driver\<serviceName>" with every dispatch slot answering
// STATUS_INVALID_DEVICE_REQUEST.
PDRIVER_OBJECT NewDriverObject(std::u16string_view serviceName);
void DeleteDriverObject(PDRIVER_OBJECT driver);

// The driver of default physical device objects (created once, never unloaded).
PDRIVER_OBJECT DefaultBusDriver();

}  // namespace kernel
