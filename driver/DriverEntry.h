// The driver's entry point, as the PnP manager calls it when it loads the driver.
#pragma once

#include <ntddk.h>

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);
