// The state of the loaded library: the units it serves, the connections made to them, the library's
// thread that delivers their changes, and what scripted mode adds (a call log and a hold on calls).
//
// Machine-backed mode (the default) serves the units of the simulated machine; scripted mode, switched on
// by HalvernScriptReset, serves only the units a test describes.
//
// Locks: lock_ guards the unit list, the connections and the log; it is never held while a unit is asked
// anything or a callback runs. GetParamValue never waits for the library's thread, since callers may read
// while holding a lock that a callback takes.
#pragma once

#include <synchapi.h>

#include <memory>
#include <string>
#include <vector>

#include "LibraryThread.h"
#include "ScriptedUnit.h"

class HalvernLibrary {
 public:
  HalvernLibrary();
  ~HalvernLibrary();
  HalvernLibrary(const HalvernLibrary&) = delete;
  HalvernLibrary& operator=(const HalvernLibrary&) = delete;

  // The HVRN_ exports, in the order of HalvernInterface.h.
  int FindDevices(VL::Variant& devices);
  // A unit may be connected by several callers; each connection gets the unit's changes.
  int ConnectDevice(const DeviceRecord& record, HVRN_ParamCallback callback, void* context);
  // Reports the values of first to first + count - 1 again, through the callbacks.
  int RequestParamValues(const DeviceRecord& record, int first, int count);
  int GetParamValue(const DeviceRecord& record, ParamID id, VL::Variant& value);
  int SetParamValue(const DeviceRecord& record, ParamID id, const VL::Variant& value);
  // Ends every connection to the unit; when it returns no callback of the unit runs any more.
  int DisconnectDevice(const DeviceRecord& record);
  int IsDeviceConnected(const DeviceRecord& record);
  // Forgets the units nobody is connected to (several users share one loaded library, so one user's
  // release must not end another's connections).
  void ReleaseAll();

  // Scripted mode.
  void ScriptReset();
  int ScriptAddDevice(const DeviceRecord& record);
  int ScriptRemoveDevice(const DeviceRecord& record);
  int ScriptSetValue(const DeviceRecord& record, ParamID id, const VL::Variant& value);
  int ScriptRefuseWrites(const DeviceRecord& record, ParamID id, int result);
  // Stores the value (but the attached state) and has the library's thread report it; with wait, returns
  // once every callback has run.
  int ScriptReport(const DeviceRecord& record, ParamID id, const VL::Variant& value, bool wait);
  // Calls whose log line starts with calls wait at entry; empty releases them.
  void ScriptHoldCalls(const std::string& calls);
  bool ScriptWaitForHeldCall(DWORD milliseconds);
  std::string ScriptLog();
  void ScriptClearLog();
  DWORD ThreadId() const { return thread_.ThreadId(); }

  // Every HVRN_ call but HVRN_ReleaseAll starts here: in scripted mode it is logged, and waits while it is
  // held.
  void Enter(const std::string& call);

 private:
  struct Connection {
    DeviceRecord record;
    HVRN_ParamCallback callback;
    void* context;
  };

  // Machine-backed mode: adds the machine's units not known yet and writes every unit's "LastPath", as
  // the maker's software does when it finds a unit.
  void FindMachineUnits();
  std::shared_ptr<Unit> FindUnit(const DeviceRecord& record);
  std::shared_ptr<ScriptedUnit> FindScriptedUnit(const DeviceRecord& record);
  bool IsConnectedLocked(const DeviceRecord& record) const;
  // On the library's thread: calls every callback connected to the unit.
  void Deliver(const DeviceRecord& record, ParamID id, const VL::Variant& value);

  mutable CRITICAL_SECTION lock_;
  bool scripted_ = false;
  std::vector<std::shared_ptr<Unit>> units_;
  std::vector<Connection> connections_;
  std::string log_;
  std::string heldCalls_;
  HANDLE released_;  // manual reset: set while no calls are held
  HANDLE heldCall_;  // auto reset: set when a call reaches the hold
  LibraryThread thread_;
};
