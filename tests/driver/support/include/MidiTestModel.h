// A hardware model with MIDI ports, for the tests of the driver's MIDI side: the product's own description
// has none. Everything else is the product's. The port ids decide what becomes of each port: 0 or more a
// KS MIDI filter, negative a user-mode port.
#pragma once

#include <HardwareModel.h>

#include <string>
#include <vector>

class MidiTestModel final : public TarvixModel {
 public:
  // Built like the product's model (pool "PcNw"); freed with TarvixModel::Destroy. Ports without a name
  // given are called "MIDI In n" and "MIDI Out n".
  static MidiTestModel* Create(DeviceContext* owner, std::vector<LONG> inputIds, std::vector<LONG> outputIds,
                               std::vector<std::u16string> inputNames = {},
                               std::vector<std::u16string> outputNames = {});

  VOID ModelGetMidiPortCounts(ULONG* inputs, ULONG* outputs) override;
  NTSTATUS ModelBuildMidiConfig(ULONG sequence, MidiConfiguration* configuration) override;

  // Applies a configuration with these ports under `sequence` (the model's own apply, as a new
  // configuration would come).
  LONG Reconfigure(ULONG sequence);
  UsbMidiEndpoint& Endpoint() { return engine.midiEndpoint; }

 private:
  MidiTestModel(DeviceContext* owner, std::vector<LONG> inputIds, std::vector<LONG> outputIds,
                std::vector<std::u16string> inputNames, std::vector<std::u16string> outputNames);

  std::vector<LONG> inputIds_;
  std::vector<LONG> outputIds_;
  std::vector<std::u16string> inputNames_;
  std::vector<std::u16string> outputNames_;
  std::vector<const WCHAR*> inputNamePointers_;
  std::vector<const WCHAR*> outputNamePointers_;
};

// For the scope's life every device added through the PnP manager gets a MidiTestModel with these ports
// in place of the product's model.
class MidiTestModelScope {
 public:
  MidiTestModelScope(std::vector<LONG> inputIds, std::vector<LONG> outputIds,
                     std::vector<std::u16string> inputNames = {}, std::vector<std::u16string> outputNames = {});
  ~MidiTestModelScope();
  MidiTestModelScope(const MidiTestModelScope&) = delete;
  MidiTestModelScope& operator=(const MidiTestModelScope&) = delete;
};
