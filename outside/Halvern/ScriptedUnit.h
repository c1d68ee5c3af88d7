// A unit that a test describes: the values it holds, the writes it refuses and whether it is there. It
// notices nothing by itself; the test reports its changes (HalvernScriptReport).
#pragma once

#include <synchapi.h>

#include <map>

#include "Unit.h"

class ScriptedUnit : public Unit {
 public:
  explicit ScriptedUnit(const DeviceRecord& record);
  ~ScriptedUnit() override;

  // The value a later HVRN_GetParamValue answers; an empty value makes the parameter unavailable.
  void SetValue(ParamID id, const VL::Variant& value);
  // Writes of id answer result and store nothing; 0 accepts them again.
  void RefuseWrites(ParamID id, int result);
  void SetPresent(bool present);

  // Present: the attached state is always answered (true), other parameters when they hold a value.
  // Gone: only the attached state (false); every other read answers -1.
  bool IsPresent() override;
  int GetParamValue(ParamID id, VL::Variant& value) override;
  // A refused identifier answers its result; otherwise the value is kept and 0 answered.
  int SetParamValue(ParamID id, const VL::Variant& value) override;
  void StartReporting(LibraryThread&, Reporter) override {}
  void StopReporting(LibraryThread&) override {}

 private:
  CRITICAL_SECTION lock_;
  std::map<ParamID, VL::Variant> values_;
  std::map<ParamID, int> refusals_;
  bool present_ = true;
};
