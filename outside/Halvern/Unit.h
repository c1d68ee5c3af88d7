// One unit the library serves, named by its device record. The calls come on any thread, also at once.
#pragma once

#include <cstring>
#include <functional>
#include <memory>

#include "HalvernInterface.h"

class LibraryThread;

// Held by shared pointers (the library's list, its jobs); a unit's own timed jobs hold it weakly.
class Unit : public std::enable_shared_from_this<Unit> {
 public:
  // How a unit tells the library that a parameter changed (on the library's thread).
  using Reporter = std::function<void(ParamID id, const VL::Variant& value)>;

  explicit Unit(const DeviceRecord& record) : record_(record) {}
  virtual ~Unit() = default;
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;

  const DeviceRecord& Record() const { return record_; }
  bool Is(const DeviceRecord& record) const { return std::memcmp(&record_, &record, sizeof record) == 0; }

  // Whether the unit is there to talk to.
  virtual bool IsPresent() = 0;
  // HVRN_GetParamValue's and HVRN_SetParamValue's answers.
  virtual int GetParamValue(ParamID id, VL::Variant& value) = 0;
  virtual int SetParamValue(ParamID id, const VL::Variant& value) = 0;
  // From the first connection to the last disconnection the unit reports changes it notices by itself;
  // both run on the library's thread.
  virtual void StartReporting(LibraryThread& thread, Reporter reporter) = 0;
  virtual void StopReporting(LibraryThread& thread) = 0;

 private:
  DeviceRecord record_;
};
