/*
 * Builds a TarvixModel whose MIDI ports come from the test: input and output ids, plus names that
 * default to numbered ones when left empty. Create places the model in pool memory and applies its
 * initial configuration. MidiTestModelScope installs a creation hook, so devices added while it
 * lives get models with its ports. The MIDI configuration points into the model's own vectors.
 */
#include "MidiTestModel.h"

#include <PoolTags.h>

#include <new>

namespace {

std::vector<std::u16string> Names(const char16_t* prefix, size_t count) {
  std::vector<std::u16string> names;
  // Each index adds one to the character '1': with the prefix "MIDI In " and a count of 2, the
  // names end in 1 and 2.
  for (size_t i = 0; i < count; ++i) names.push_back(prefix + std::u16string(1, static_cast<char16_t>(u'1' + i)));
  return names;
}

// The pointers lead into the strings' own buffers, so they last only while those strings stay
// unchanged; the model builds them from its members, not from its arguments.
std::vector<const WCHAR*> Pointers(const std::vector<std::u16string>& names) {
  std::vector<const WCHAR*> pointers;
  for (const std::u16string& name : names) pointers.push_back(name.c_str());
  return pointers;
}

// What MidiTestModelScope gives the devices added meanwhile.
struct ScopedPorts {
  std::vector<LONG> inputIds;
  std::vector<LONG> outputIds;
  std::vector<std::u16string> inputNames;
  std::vector<std::u16string> outputNames;
};
ScopedPorts* scopedPorts = nullptr;

// This works only while a MidiTestModelScope holds scopedPorts. The vectors are copied, so each
// device gets its own.
HardwareModel* CreateScopedModel(DeviceContext* owner, ULONG) {
  return MidiTestModel::Create(owner, scopedPorts->inputIds, scopedPorts->outputIds, scopedPorts->inputNames,
                               scopedPorts->outputNames);
}

}  // namespace

MidiTestModel::MidiTestModel(DeviceContext* owner, std::vector<LONG> inputIds, std::vector<LONG> outputIds,
                             std::vector<std::u16string> inputNames, std::vector<std::u16string> outputNames)
    : TarvixModel(owner, 3),
      inputIds_(std::move(inputIds)),
      outputIds_(std::move(outputIds)),
      inputNames_(inputNames.empty() ? Names(u"MIDI In ", inputIds_.size()) : std::move(inputNames)),
      outputNames_(outputNames.empty() ? Names(u"MIDI Out ", outputIds_.size()) : std::move(outputNames)),
      inputNamePointers_(Pointers(inputNames_)),
      outputNamePointers_(Pointers(outputNames_)) {}

MidiTestModel* MidiTestModel::Create(DeviceContext* owner, std::vector<LONG> inputIds, std::vector<LONG> outputIds,
                                     std::vector<std::u16string> inputNames,
                                     std::vector<std::u16string> outputNames) {
  void* memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(MidiTestModel), POOL_TAG_OBJECT);
  if (memory == nullptr) return nullptr;
  auto* model = new (memory) MidiTestModel(owner, std::move(inputIds), std::move(outputIds), std::move(inputNames),
                                           std::move(outputNames));
  // The configuration is applied only after construction completes, once the ports the model
  // answers with are in place.
  model->ApplyInitialConfiguration();
  return model;
}

MidiTestModelScope::MidiTestModelScope(std::vector<LONG> inputIds, std::vector<LONG> outputIds,
                                       std::vector<std::u16string> inputNames,
                                       std::vector<std::u16string> outputNames) {
  scopedPorts = new ScopedPorts{std::move(inputIds), std::move(outputIds), std::move(inputNames),
                                std::move(outputNames)};
  SetHardwareModelCreate(CreateScopedModel);
}

MidiTestModelScope::~MidiTestModelScope() {
  // The hook is removed before the ports are freed, so no model creation reads them after they are
  // gone.
  SetHardwareModelCreate(nullptr);
  delete scopedPorts;
  scopedPorts = nullptr;
}

VOID MidiTestModel::ModelGetMidiPortCounts(ULONG* inputs, ULONG* outputs) {
  *inputs = static_cast<ULONG>(inputIds_.size());
  *outputs = static_cast<ULONG>(outputIds_.size());
}

NTSTATUS MidiTestModel::ModelBuildMidiConfig(ULONG sequence, MidiConfiguration* configuration) {
  configuration->sequence = sequence;
  configuration->inputCount = static_cast<ULONG>(inputIds_.size());
  // The configuration borrows the model's arrays, so it stays valid only while the model lives and
  // its vectors are unchanged.
  configuration->inputNames = inputNamePointers_.data();
  configuration->inputIds = inputIds_.data();
  configuration->outputCount = static_cast<ULONG>(outputIds_.size());
  configuration->outputNames = outputNamePointers_.data();
  configuration->outputIds = outputIds_.data();
  return STATUS_SUCCESS;
}

LONG MidiTestModel::Reconfigure(ULONG sequence) {
  MidiConfiguration configuration;
  ModelBuildMidiConfig(sequence, &configuration);
  // Answers whatever applying the freshly built configuration answers.
  return ModelApplyMidiConfig(&configuration);
}
