// A hardware model with MIDI ports, for the tests of the driver's MIDI side: the product's own description
// has none. Everything else is the product's. The port ids decide what becomes of each port: 0 or more a
// KS MIDI filter, negative a user-mode port.
#pragma once

#include <HardwareModel.h>

#include <string>
#include <vector>

class MidiTestModel final : public TarvixModel {
 public:
  // Built like the product's model (pool "PcNw"); freed with TarvixModel::Destroy.
  static MidiTestModel* Create(DeviceContext* owner, std::vector<LONG> inputIds, std::vector<LONG> outputIds);

  VOID ModelGetMidiPortCounts(ULONG* inputs, ULONG* outputs) override;
  NTSTATUS ModelBuildMidiConfig(ULONG sequence, MidiConfiguration* configuration) override;

  // Applies a configuration with these ports under `sequence` (the model's own apply, as a new
  // configuration would come).
  LONG Reconfigure(ULONG sequence);
  UsbMidiEndpoint& Endpoint() { return engine.midiEndpoint; }

 private:
  MidiTestModel(DeviceContext* owner, std::vector<LONG> inputIds, std::vector<LONG> outputIds);

  std::vector<LONG> inputIds_;
  std::vector<LONG> outputIds_;
  std::vector<std::u16string> inputNames_;
  std::vector<std::u16string> outputNames_;
  std::vector<const WCHAR*> inputNamePointers_;
  std::vector<const WCHAR*> outputNamePointers_;
};
