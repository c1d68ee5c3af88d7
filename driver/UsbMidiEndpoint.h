// The MIDI face of the USB audio engine: it holds the MIDI configuration the hardware model applies and
// queues output per port.
//
// Declared here only as far as the hardware model calls it; the endpoint's own implementation completes
// this class.
#pragma once

#include <ntddk.h>

#include "MidiConfiguration.h"

class UsbMidiEndpoint {
 public:
  NTSTATUS GetConfiguration(MidiConfiguration* configuration);
};
