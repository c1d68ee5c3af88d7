// The component id every filter of the driver answers (control, wave and MIDI filters alike).
#pragma once

#include <ntddk.h>

#include <ks.h>

extern const KSCOMPONENTID DriverComponentId;
