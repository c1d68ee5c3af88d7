// What the engine's tests share: the Halvern stand-in installed on the machine where the installer puts
// it and loaded by the test beside the code under test (the two share one loaded library), its scripting
// exports, and values in the forms the device reports.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "Halvern.h"
#include "Notification/NotificationCenterManager.h"
#include "Notification/NotificationClient.h"
#include "Utilities/PackedListWriter.h"

namespace test {

inline constexpr char16_t kHalvernFolder[] = u"C:\\Program Files\\Ostrand\\Audio";
inline constexpr char16_t kHalvernPath[] = u"C:\\Program Files\\Ostrand\\Audio\\Halvern.dll";

// Copies the built library (or another build of it) to a Windows path.
void InstallHalvern(std::u16string_view windowsPath, const char* hostFile = HALVERN_FILE);
// A new driver key with "SoftwarePath" and "HalvernLib"; a null value is left out.
void SetLibraryRegistryValues(const char16_t* softwarePath, const char16_t* halvernLib);
void RemoveDriverKey();

struct ScriptedHalvern {
  HMODULE module = nullptr;
  decltype(&HalvernScriptReset) Reset = nullptr;
  decltype(&HalvernScriptAddDevice) AddDevice = nullptr;
  decltype(&HalvernScriptRemoveDevice) RemoveDevice = nullptr;
  decltype(&HalvernScriptSetValue) SetValue = nullptr;
  decltype(&HalvernScriptRefuseWrites) RefuseWrites = nullptr;
  decltype(&HalvernScriptReport) Report = nullptr;
  decltype(&HalvernScriptHoldCalls) HoldCalls = nullptr;
  decltype(&HalvernScriptWaitForHeldCall) WaitForHeldCall = nullptr;
  decltype(&HalvernScriptGetLog) GetLog = nullptr;
  decltype(&HalvernScriptClearLog) ClearLog = nullptr;
  decltype(&HalvernScriptThreadId) ThreadId = nullptr;

  // Loads the library at path, finds the scripting exports and switches to scripted mode.
  void Load(std::u16string_view path = kHalvernPath);
  void Unload();
  std::string Log() const;
};

DeviceRecord Record(uint8_t seed);

VL::Variant List(const VL::PackedListWriter& writer);

// A unit's eleven values as the panel's pages read them: 512 samples of 32 to 2048 by doubling, 48 kHz of
// the four rates (not locked), the internal clock of one source, locked, not streaming.
VL::Variant DeviceValue(int id);
void ScriptDevice(const ScriptedHalvern& halvern, const DeviceRecord& record);

const VL::RCPtr<VL::LNotificationCenter>& Center();

struct Change {
  int id;
  VL::Variant value;
};

// Records the (identifier, value) of every "NID_PARAM_MODULE_STATE_CHANGE" of the default center, as the
// panel's main control receives them.
class StateChanges : public VL::LNotificationClient {
 public:
  // Registers at the default center.
  void Subscribe();
  int ReceiveNotification(const VL::ConstRCPtr<VL::LNotificationDistributor>& sender,
                          const VL::ConstRCPtr<VL::LNotification>& notification) override;
  // One pass of the default center's queue: what it delivered.
  std::vector<Change> Drain();

 private:
  ~StateChanges() override = default;

  std::vector<Change> received_;
};

}  // namespace test

VL_CLASS_NAME(test::StateChanges);
