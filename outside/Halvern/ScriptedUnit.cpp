/*
 * Keeps a test's values and refusals in two maps and its presence in a flag, all behind one
 * critical section, so a test can script the unit from any thread while the library calls it.
 */
#include "ScriptedUnit.h"

#include "Utilities/CriticalSectionLock.h"

ScriptedUnit::ScriptedUnit(const DeviceRecord& record) : Unit(record) { InitializeCriticalSection(&lock_); }

ScriptedUnit::~ScriptedUnit() { DeleteCriticalSection(&lock_); }

// An empty value is erased, so later reads answer -1 rather than an empty value.
void ScriptedUnit::SetValue(ParamID id, const VL::Variant& value) {
  VL::CriticalSectionLock lock(&lock_);
  if (value.GetType() == VL::Variant::kEmpty) {
    values_.erase(id);
  } else {
    values_[id] = value;
  }
}

void ScriptedUnit::RefuseWrites(ParamID id, int result) {
  VL::CriticalSectionLock lock(&lock_);
  if (result == 0) {
    refusals_.erase(id);
  } else {
    refusals_[id] = result;
  }
}

void ScriptedUnit::SetPresent(bool present) {
  VL::CriticalSectionLock lock(&lock_);
  present_ = present;
}

bool ScriptedUnit::IsPresent() {
  VL::CriticalSectionLock lock(&lock_);
  return present_;
}

int ScriptedUnit::GetParamValue(ParamID id, VL::Variant& value) {
  VL::CriticalSectionLock lock(&lock_);
  // The attached state is answered before the presence check, so it can be read even while the
  // unit is gone.
  if (id == PARAM_ATTACHED_STATE) {
    value = VL::BoolVariant(present_);
    return 0;
  }
  auto found = values_.find(id);
  if (!present_ || found == values_.end()) return -1;
  value = found->second;
  return 0;
}

int ScriptedUnit::SetParamValue(ParamID id, const VL::Variant& value) {
  VL::CriticalSectionLock lock(&lock_);
  // A gone unit refuses every write with -1, before any scripted refusal is looked at.
  if (!present_) return -1;
  auto refused = refusals_.find(id);
  if (refused != refusals_.end()) return refused->second;
  values_[id] = value;
  return 0;
}
