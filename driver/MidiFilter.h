// The KS MIDI filters: one factory per MIDI port (or pair of ports sharing an id) of the configuration that
// is published to the system's MIDI stack. A filter has MIDI and DirectMusic render pins, a capture pin, or
// both, each with its bridge pin and synthesizer node, and answers the synthesizer properties the system
// asks of a hardware MIDI port.
#pragma once

#include <ntddk.h>

#include <ks.h>

class DeviceContext;

enum MidiFilterKind : ULONG { MidiFilterInput = 0, MidiFilterOutput = 1, MidiFilterBoth = 2 };

class MidiFilterFactory {
 public:
  // Passive level. Creates and publishes the filter factory of `kind` for the ports at the given list
  // indexes (-1: none), named after the output port (the input port for an input-only filter). Null when
  // both indexes are -1, the name is missing, or the factory could not be created.
  static MidiFilterFactory* Create(DeviceContext* context, ULONG kind, LONG inputIndex, LONG outputIndex);

  LONG InputIndex() const { return inputIndex_; }
  LONG OutputIndex() const { return outputIndex_; }
  PKSFILTERFACTORY Factory() const { return factory_; }

 private:
  MidiFilterFactory(LONG inputIndex, LONG outputIndex) : factory_(nullptr), inputIndex_(inputIndex), outputIndex_(outputIndex) {}
  static VOID Free(PVOID object);

  PKSFILTERFACTORY factory_;
  LONG inputIndex_;
  LONG outputIndex_;
};

// The filter descriptor of a kind (shared by all factories of the kind: the ports are the factory's).
const KSFILTER_DESCRIPTOR* MidiFilterDescriptor(ULONG kind);
