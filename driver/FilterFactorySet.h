// The device's filter factories, derived from the hardware model's configurations: which wave filters
// exist, how they are named, which channels, rates and pin-name category each covers and which one is the
// default render device. A rebuild disables every wave factory and re-enables those whose description comes
// out again, creating only the missing ones, so a configuration change leaves no stale filter visible and
// never makes a second factory for an unchanged filter.
#pragma once

#include <ntddk.h>

#include "WaveFilterDescription.h"

class DeviceContext;
class DeviceFilters;

// The set as the device context sees it (a driver-wide object, the device is every call's argument).
DeviceFilters* FilterFactorySetForDevices();

// Passive level, at device start: the wave factories, then the MIDI factories.
VOID RebuildFilterFactories(DeviceContext* context);
// Passive level: a MIDI filter factory for every port of the MIDI hub's configuration with an id of 0 or
// more (one two-way filter for an input and an output sharing an id).
VOID RebuildMidiFactories(DeviceContext* context);
// Any level: defers itself to a work item (holding the remove lock) above passive level.
VOID RebuildWaveFactories(DeviceContext* context);
// Passive level: re-enables the disabled wave factory that matches the description (name, kind,
// mainOutput, direction, hasSpdif and pin-name GUID), moving its first channel, rates and channel count to
// the description's, or creates a new one.
VOID EnsureWaveFactory(DeviceContext* context, const WaveFilterDescription* description);
// Passive level: turns every wave factory's interfaces off.
VOID DisableWaveFactories(DeviceContext* context);
