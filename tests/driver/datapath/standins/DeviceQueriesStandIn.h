// Test stand-in for the device context's readiness query and control events, as far as the ASIO buffer
// exchange calls them, until the device's own implementation joins these tests: readiness is answered as
// the device answers it, and the events are counted per device and set.
#pragma once

#include <DeviceContext.h>

// Control events fired so far on `context` for `eventSet`; safe while other threads fire.
int FiredControlEvents(DeviceContext* context, const GUID& eventSet);
