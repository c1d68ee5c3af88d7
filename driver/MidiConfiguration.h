// The MIDI side's configuration record, built by the hardware model and copied by the MIDI hub, the
// USB-MIDI endpoint and the filter factories. A port id of 0 or more publishes the port as a kernel-streaming
// MIDI filter (an input and an output with the same id form one two-way filter); a negative id makes it a
// user-mode port.
#pragma once

#include <winnt.h>

struct MidiConfiguration {
  ULONG sequence;
  ULONG inputCount;
  const WCHAR* const* inputNames;
  const LONG* inputIds;
  ULONG outputCount;
  const WCHAR* const* outputNames;
  const LONG* outputIds;
};
