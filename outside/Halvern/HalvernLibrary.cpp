/*
 * Holds the library's units, its connections and the scripted-mode log behind lock_, and routes
 * every change report through the one LibraryThread. Lookups copy a shared_ptr out under the lock,
 * so a unit can then be asked outside it. Reports are posted to the thread. DisconnectDevice and
 * ScriptReset run a job there to stop reporting, and that job also waits for the deliveries queued
 * ahead of it. scripted_ only ever becomes true: ScriptReset empties the unit list, and from then
 * on FindMachineUnits adds nothing, so the list then holds only units that ScriptAddDevice made.
 */
#include "HalvernLibrary.h"

#include <windows.h>

#include <algorithm>

#include "MachineUnit.h"
#include "Utilities/CriticalSectionLock.h"

namespace {

// A caller's burst of re-reports is bounded: the device has a handful of parameters.
constexpr int kMaxRequestedValues = 256;

// Compares every byte of the struct, padding included.
bool SameRecord(const DeviceRecord& a, const DeviceRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

HalvernLibrary::HalvernLibrary()
    : released_(CreateEventW(nullptr, TRUE, TRUE, nullptr)), heldCall_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  InitializeCriticalSection(&lock_);
}

HalvernLibrary::~HalvernLibrary() {
  // Stops every unit's reporting on the library's thread and releases any held call before the
  // handles they use are closed.
  ScriptReset();
  CloseHandle(heldCall_);
  CloseHandle(released_);
  DeleteCriticalSection(&lock_);
}

void HalvernLibrary::Enter(const std::string& call) {
  {
    VL::CriticalSectionLock lock(&lock_);
    // Only a test reads the log: a program's library does not grow it for as long as it runs.
    if (!scripted_) return;
    log_.append(call).push_back('\n');
    // Held calls are matched by prefix, so "SetParamValue" holds "SetParamValue 7".
    if (heldCalls_.empty() || call.compare(0, heldCalls_.size(), heldCalls_) != 0) return;
  }
  // Signals and waits outside lock_, so other calls and the test's release can go ahead while this
  // call waits.
  SetEvent(heldCall_);
  WaitForSingleObject(released_, INFINITE);
}

std::shared_ptr<Unit> HalvernLibrary::FindUnit(const DeviceRecord& record) {
  // Callers may already hold lock_ (FindScriptedUnit, FindMachineUnits, ScriptAddDevice); a
  // critical section can be re-entered by the thread that owns it.
  VL::CriticalSectionLock lock(&lock_);
  for (const std::shared_ptr<Unit>& unit : units_)
    if (unit->Is(record)) return unit;
  return nullptr;
}

std::shared_ptr<ScriptedUnit> HalvernLibrary::FindScriptedUnit(const DeviceRecord& record) {
  VL::CriticalSectionLock lock(&lock_);
  if (!scripted_) return nullptr;
  // The cast holds because in scripted mode the list contains only ScriptedUnit objects.
  return std::static_pointer_cast<ScriptedUnit>(FindUnit(record));
}

bool HalvernLibrary::IsConnectedLocked(const DeviceRecord& record) const {
  // The caller holds lock_.
  return std::any_of(connections_.begin(), connections_.end(),
                     [&record](const Connection& c) { return SameRecord(c.record, record); });
}

void HalvernLibrary::FindMachineUnits() {
  // The machine's filters are listed and named outside the lock, and a unit is added only if no
  // unit has its record yet.
  for (const std::u16string& path : MachineUnit::ListControlFilters()) {
    DeviceRecord record = MachineUnit::RecordOf(path);
    std::shared_ptr<Unit> unit;
    {
      VL::CriticalSectionLock lock(&lock_);
      // Scripted mode may begin during the listing; no machine unit is added after it has.
      if (scripted_) return;
      unit = FindUnit(record);
      if (!unit) units_.push_back(unit = std::make_shared<MachineUnit>(record, path));
    }
    // Written outside lock_, for new units and known ones alike.
    static_cast<MachineUnit&>(*unit).WriteLastPath();
  }
}

int HalvernLibrary::FindDevices(VL::Variant& devices) {
  FindMachineUnits();
  std::vector<std::shared_ptr<Unit>> units;
  {
    VL::CriticalSectionLock lock(&lock_);
    // Copies the list so that IsPresent is asked without lock_.
    units = units_;
  }
  std::vector<DeviceRecord> records;
  for (const std::shared_ptr<Unit>& unit : units)
    if (unit->IsPresent()) records.push_back(unit->Record());
  // Packed records of the present units only; with no units the result is zero bytes.
  devices.SetBytes(records.data(), static_cast<uint32_t>(records.size() * sizeof(DeviceRecord)));
  return 0;
}

int HalvernLibrary::ConnectDevice(const DeviceRecord& record, HVRN_ParamCallback callback, void* context) {
  std::shared_ptr<Unit> unit = FindUnit(record);
  if (!unit || !unit->IsPresent()) return -1;
  bool first;
  {
    VL::CriticalSectionLock lock(&lock_);
    // Only the first connection to a record starts the unit's reporting. Later ones just join
    // connections_, and the same callback connected twice is called twice.
    first = !IsConnectedLocked(record);
    connections_.push_back({record, callback, context});
  }
  if (first) {
    // Run waits until reporting has started on the library's thread. Each report goes through
    // Deliver and reaches every connection present at that moment.
    thread_.Run([this, unit] {
      DeviceRecord named = unit->Record();
      unit->StartReporting(thread_, [this, named](ParamID id, const VL::Variant& value) { Deliver(named, id, value); });
    });
  }
  return 0;
}

int HalvernLibrary::RequestParamValues(const DeviceRecord& record, int first, int count) {
  std::shared_ptr<Unit> unit = FindUnit(record);
  if (!unit) return -1;
  // At most 256 ids, and the 64-bit counter keeps first + count from overflowing near INT_MAX.
  // first 10 with count 3 re-reports ids 10, 11 and 12; a count of zero or less reports nothing.
  for (int64_t id = first; id < int64_t{first} + std::min(count, kMaxRequestedValues); ++id) {
    VL::Variant value;
    // Ids the unit cannot read are skipped, not reported as failures.
    if (unit->GetParamValue(static_cast<ParamID>(id), value) < 0) continue;
    // Posted, not run: the call returns before the callbacks, which then run in id order on the
    // library's thread.
    thread_.Post([this, record, id, value] { Deliver(record, static_cast<ParamID>(id), value); });
  }
  return 0;
}

int HalvernLibrary::GetParamValue(const DeviceRecord& record, ParamID id, VL::Variant& value) {
  std::shared_ptr<Unit> unit = FindUnit(record);
  if (unit) return unit->GetParamValue(id, value);
  if (id != PARAM_ATTACHED_STATE) return -1;
  // A record that names no unit: the answer is "not attached", not "unknown".
  value = VL::BoolVariant(false);
  return 0;
}

int HalvernLibrary::SetParamValue(const DeviceRecord& record, ParamID id, const VL::Variant& value) {
  std::shared_ptr<Unit> unit = FindUnit(record);
  return unit ? unit->SetParamValue(id, value) : -1;
}

int HalvernLibrary::DisconnectDevice(const DeviceRecord& record) {
  size_t before;
  {
    VL::CriticalSectionLock lock(&lock_);
    before = connections_.size();
    // Removes every connection to the record at once; if there is none, it answers -1 and stops
    // nothing.
    connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                      [&record](const Connection& c) { return SameRecord(c.record, record); }),
                       connections_.end());
    if (connections_.size() == before) return -1;
  }
  std::shared_ptr<Unit> unit = FindUnit(record);
  // Also the barrier behind every delivery posted before: none runs for this unit once this returns.
  thread_.Run([this, unit] {
    // The job runs even for a record whose unit is gone, and then it only waits.
    if (unit) unit->StopReporting(thread_);
  });
  return 0;
}

int HalvernLibrary::IsDeviceConnected(const DeviceRecord& record) {
  std::shared_ptr<Unit> unit = FindUnit(record);
  // An absent or unknown unit answers -1, even if connections to it remain.
  if (!unit || !unit->IsPresent()) return -1;
  VL::CriticalSectionLock lock(&lock_);
  return IsConnectedLocked(record) ? 0 : -1;
}

void HalvernLibrary::ReleaseAll() {
  VL::CriticalSectionLock lock(&lock_);
  // Scripted units are never forgotten; the call is only logged.
  if (scripted_) {
    log_.append("ReleaseAll\n");
    return;
  }
  units_.erase(std::remove_if(units_.begin(), units_.end(),
                              [this](const std::shared_ptr<Unit>& unit) { return !IsConnectedLocked(unit->Record()); }),
               units_.end());
}

void HalvernLibrary::Deliver(const DeviceRecord& record, ParamID id, const VL::Variant& value) {
  std::vector<Connection> targets;
  {
    VL::CriticalSectionLock lock(&lock_);
    // Connections are copied under the lock and called without it, so a callback may call back
    // into the library. Connections without a callback are skipped.
    for (const Connection& c : connections_)
      if (c.callback && SameRecord(c.record, record)) targets.push_back(c);
  }
  // Each callback gets a value of its own: a callback may not keep the library's.
  for (const Connection& c : targets) {
    VL::Variant copy(value);
    // The second argument is always 0.
    c.callback(c.context, 0, id, &copy);
  }
}

void HalvernLibrary::ScriptReset() {
  std::vector<std::shared_ptr<Unit>> units;
  {
    VL::CriticalSectionLock lock(&lock_);
    scripted_ = true;
    // The old units leave the list under the lock but stay alive in units until their reporting is
    // stopped below.
    units.swap(units_);
    connections_.clear();
    log_.clear();
  }
  // Releases any held call before waiting on the library's thread.
  ScriptHoldCalls({});
  // Capturing units by reference holds because Run returns only after the job has run.
  thread_.Run([this, &units] {
    for (const std::shared_ptr<Unit>& unit : units) unit->StopReporting(thread_);
  });
}

int HalvernLibrary::ScriptAddDevice(const DeviceRecord& record) {
  // A unit plugged back in is the unit it was: its values, its refusals and its connections.
  if (std::shared_ptr<ScriptedUnit> known = FindScriptedUnit(record)) {
    // A unit that is already present is refused; one removed earlier is marked present again.
    if (known->IsPresent()) return -1;
    known->SetPresent(true);
    return 0;
  }
  VL::CriticalSectionLock lock(&lock_);
  // Rechecked under the lock; this also refuses any unit before scripted mode.
  if (!scripted_ || FindUnit(record)) return -1;
  units_.push_back(std::make_shared<ScriptedUnit>(record));
  return 0;
}

int HalvernLibrary::ScriptRemoveDevice(const DeviceRecord& record) {
  std::shared_ptr<ScriptedUnit> unit = FindScriptedUnit(record);
  if (!unit) return -1;
  unit->SetPresent(false);
  return 0;
}

int HalvernLibrary::ScriptSetValue(const DeviceRecord& record, ParamID id, const VL::Variant& value) {
  std::shared_ptr<ScriptedUnit> unit = FindScriptedUnit(record);
  if (!unit) return -1;
  unit->SetValue(id, value);
  return 0;
}

int HalvernLibrary::ScriptRefuseWrites(const DeviceRecord& record, ParamID id, int result) {
  std::shared_ptr<ScriptedUnit> unit = FindScriptedUnit(record);
  if (!unit) return -1;
  unit->RefuseWrites(id, result);
  return 0;
}

int HalvernLibrary::ScriptReport(const DeviceRecord& record, ParamID id, const VL::Variant& value, bool wait) {
  std::shared_ptr<ScriptedUnit> unit = FindScriptedUnit(record);
  if (!unit) return -1;
  // The attached state is not stored, but it is still delivered.
  if (id != PARAM_ATTACHED_STATE) unit->SetValue(id, value);
  auto deliver = [this, record, id, value] { Deliver(record, id, value); };
  // With wait, the delivery goes through Run and the call returns after it; otherwise it is posted
  // and the call returns at once.
  if (wait) {
    thread_.Run(deliver);
  } else {
    thread_.Post(deliver);
  }
  return 0;
}

void HalvernLibrary::ScriptHoldCalls(const std::string& calls) {
  // The event closes before the calls are named and opens once none are: a call that finds itself
  // named always finds the event closed.
  if (!calls.empty()) ResetEvent(released_);
  {
    VL::CriticalSectionLock lock(&lock_);
    heldCalls_ = calls;
  }
  if (calls.empty()) SetEvent(released_);
}

bool HalvernLibrary::ScriptWaitForHeldCall(DWORD milliseconds) {
  // The auto-reset event stays set until a wait consumes it, so a call held before this wait still
  // counts.
  return WaitForSingleObject(heldCall_, milliseconds) == WAIT_OBJECT_0;
}

std::string HalvernLibrary::ScriptLog() {
  VL::CriticalSectionLock lock(&lock_);
  // Returns a copy taken under the lock.
  return log_;
}

void HalvernLibrary::ScriptClearLog() {
  VL::CriticalSectionLock lock(&lock_);
  log_.clear();
}
