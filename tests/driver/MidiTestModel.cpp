/*
 * Builds a model whose MIDI ports come from the given id lists, with generated names. The
 * configurations it hands the driver point into the model's own vectors. Create places the model
 * in nonpaged pool and applies its initial configuration. Reconfigure applies the same ports again
 * under a new sequence.
 */
#include "MidiTestModel.h"

#include <PoolTags.h>

#include <new>

namespace {

std::vector<std::u16string> Names(const char16_t* prefix, size_t count) {
  std::vector<std::u16string> names;
  // Each name is the prefix plus one character counted from '1'. For example, "MIDI In " with
  // count 2 gives "MIDI In 1" and "MIDI In 2".
  for (size_t i = 0; i < count; ++i) names.push_back(prefix + std::u16string(1, static_cast<char16_t>(u'1' + i)));
  return names;
}

std::vector<const WCHAR*> Pointers(const std::vector<std::u16string>& names) {
  std::vector<const WCHAR*> pointers;
  for (const std::u16string& name : names) pointers.push_back(name.c_str());
  return pointers;
}

}  // namespace

// Members initialize in declaration order. Names are therefore counted from the moved-in id
// members, and the pointer vectors are built after the strings they point into exist.
MidiTestModel::MidiTestModel(DeviceContext* owner, std::vector<LONG> inputIds, std::vector<LONG> outputIds)
    : TarvixModel(owner, 3),
      inputIds_(std::move(inputIds)),
      outputIds_(std::move(outputIds)),
      inputNames_(Names(u"MIDI In ", inputIds_.size())),
      outputNames_(Names(u"MIDI Out ", outputIds_.size())),
      inputNamePointers_(Pointers(inputNames_)),
      outputNamePointers_(Pointers(outputNames_)) {}

MidiTestModel* MidiTestModel::Create(DeviceContext* owner, std::vector<LONG> inputIds, std::vector<LONG> outputIds) {
  void* memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(MidiTestModel), POOL_TAG_OBJECT);
  if (memory == nullptr) return nullptr;
  auto* model = new (memory) MidiTestModel(owner, std::move(inputIds), std::move(outputIds));
  // Runs only once construction has finished, so any virtual call it makes reaches this class's
  // overrides.
  model->ApplyInitialConfiguration();
  return model;
}

VOID MidiTestModel::ModelGetMidiPortCounts(ULONG* inputs, ULONG* outputs) {
  *inputs = static_cast<ULONG>(inputIds_.size());
  *outputs = static_cast<ULONG>(outputIds_.size());
}

NTSTATUS MidiTestModel::ModelBuildMidiConfig(ULONG sequence, MidiConfiguration* configuration) {
  configuration->sequence = sequence;
  configuration->inputCount = static_cast<ULONG>(inputIds_.size());
  // Nothing is copied: these pointers stay valid only while the model lives and its vectors are
  // unchanged.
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
  return ModelApplyMidiConfig(&configuration);
}
