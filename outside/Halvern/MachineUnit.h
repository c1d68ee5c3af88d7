// A unit of the simulated machine, reached through its driver's control filter: its parameters are read
// and written with the property requests of sets A and B, and its changes come as the driver's events.
//
// The filter is opened without read or write access, so the library never stands in the way of a client
// that opens the unit exclusively (the ASIO driver does); property requests need no access.
//
// While reporting, the library's thread watches two events: event A of the control filter ("a setting may
// have changed"), after which the unit reads its parameters again and reports those that differ from what
// it reported last; and the driver's notification event (the unit stopped or went away), after which it
// reports the attached state false and stops watching. It then looks for the unit every 250 ms: a unit
// plugged back in has the same device path, so it is this unit again; once it answers, the unit watches its
// events again and reports the attached state true and every value it reads.
#pragma once

#include <ks.h>
#include <synchapi.h>

#include <string>
#include <vector>

#include "Unit.h"

class MachineUnit : public Unit {
 public:
  // The control filters of the machine's units, as device paths.
  static std::vector<std::u16string> ListControlFilters();
  // The unit's record: the product's GUID, then a digest of the device path.
  static DeviceRecord RecordOf(const std::u16string& path);

  MachineUnit(const DeviceRecord& record, std::u16string path);
  ~MachineUnit() override;

  // Writes "LastPath" for the unit under the driver's key, in the registry's 32-bit view.
  void WriteLastPath() const;

  bool IsPresent() override;
  int GetParamValue(ParamID id, VL::Variant& value) override;
  int SetParamValue(ParamID id, const VL::Variant& value) override;
  void StartReporting(LibraryThread& thread, Reporter reporter) override;
  void StopReporting(LibraryThread& thread) override;

 private:
  // One property request; false when the unit cannot be reached or the driver refuses it.
  bool Property(const GUID& set, uint32_t id, uint32_t flags, void* data, uint32_t size,
                const uint32_t* index = nullptr);
  bool Get(const GUID& set, uint32_t id, void* data, uint32_t size, const uint32_t* index = nullptr);
  bool Set(const GUID& set, uint32_t id, void* data, uint32_t size);
  // The filter's handle, opened on first use; INVALID_HANDLE_VALUE when it cannot be opened.
  HANDLE Filter();
  void CloseFilter();
  bool ReadRateList(VL::Variant& value);
  bool ReadClockSources(VL::Variant& value, bool current);
  // On the library's thread.
  // Reads every parameter as the last reported and enables the two events; false when the filter does not
  // open.
  bool StartWatching(LibraryThread& thread);
  void OnChanged();
  void OnStopped();
  // While connections remain after the unit stopped: watches again and reports once the unit answers,
  // else looks again later.
  void LookForReturn();
  void LookForReturnLater();
  void StopWatching(LibraryThread& thread);

  std::u16string path_;
  CRITICAL_SECTION lock_;
  HANDLE filter_ = INVALID_HANDLE_VALUE;  // guarded by lock_
  // The library's thread only.
  LibraryThread* thread_ = nullptr;
  Reporter reporter_;
  HANDLE changed_ = nullptr;
  KSEVENTDATA changedData_{};  // names event A to the driver while it is enabled
  HANDLE stopped_ = nullptr;
  VL::Variant reported_[kDeviceParamCount];
  bool awaitingReturn_ = false;  // stopped while connections remain: looked for until it answers
};
