// The device's filter factories, derived from the hardware model's configurations.
//
// Declared here only as far as the device context calls them; the factory set's own implementation
// defines them.
#pragma once

#include <ntddk.h>

class DeviceContext;

// Passive level: the wave factories, then the MIDI factories.
VOID RebuildFilterFactories(DeviceContext* context);
// Any level: defers itself to a work item above passive level.
VOID RebuildWaveFactories(DeviceContext* context);
