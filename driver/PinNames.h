// The pin-name categories the driver's filters name their pins by, with their display names. The names are
// registered under the system's media categories once per system.
#pragma once

#include <guiddef.h>
#include <winnt.h>

struct PinNameCategory {
  GUID category;
  const WCHAR* name;
};

// Rows the filter factories use.
enum PinNameRow : ULONG {
  PIN_NAME_MULTICHANNEL = 0,
  PIN_NAME_LINE_1_2 = 1,  // line pairs take rows 1 to 5 in the order met
  PIN_NAME_LINE_9_10 = 5,
  PIN_NAME_SPDIF = 7,
  PIN_NAME_LINE_IN = 20,  // registered last: its key marks the registration as done
  PIN_NAME_COUNT = 21,
};

extern const PinNameCategory PinNameCategories[PIN_NAME_COUNT];
