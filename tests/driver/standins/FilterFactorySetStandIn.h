// Test stand-in for the filter factory set, as far as the device context calls it, until it joins these
// tests: rebuilds are counted per device.
#pragma once

#include <DeviceContext.h>

// RebuildFilterFactories and RebuildWaveFactories calls so far for `device`.
LONG FilterFactoryRebuilds(DeviceContext* device);
LONG WaveFactoryRebuilds(DeviceContext* device);
