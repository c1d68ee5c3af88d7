/*
 * Installs the Halvern library on the simulated machine and scripts it for tests. It copies the
 * library into place, writes or removes the driver's registry key that names it, and loads it to
 * reach its scripting exports. Load must run before any of ScriptedHalvern's function pointers are
 * used; it ends with Reset, so a test starts from the library's scripted state. ScriptDevice then
 * adds a device and gives it every parameter from DeviceValue, plus a latency list. StateChanges
 * collects the default center's module state-change notifications, and Drain returns what one pass
 * delivers.
 */
#include "HalvernTestSupport.h"

#include <sim/Modules.h>

#include <string>

#include "Notification/NotificationNames.h"
#include "Utilities/VariantPair.h"

namespace test {

void InstallHalvern(std::u16string_view windowsPath, const char* hostFile) {
  ASSERT_TRUE(sim::InstallModule(hostFile, windowsPath));
}

void SetLibraryRegistryValues(const char16_t* softwarePath, const char16_t* halvernLib) {
  // Removing the old key first keeps values that are not given here from surviving from an earlier
  // test.
  RemoveDriverKey();
  HKEY key = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDriverRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  const std::pair<const char16_t*, const char16_t*> values[] = {{kSoftwarePathValue, softwarePath},
                                                                {kHalvernLibValue, halvernLib}};
  for (const auto& [name, text] : values) {
    if (!text) continue;
    // The size counts the terminating null, as REG_SZ expects; for "Halvern.dll" (11 characters)
    // that is 12 × 2 = 24 bytes.
    DWORD bytes = static_cast<DWORD>((std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t));
    EXPECT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes), ERROR_SUCCESS);
  }
  RegCloseKey(key);
}

// The result is ignored, so removing a key that is not there does not fail.
void RemoveDriverKey() { RegDeleteKeyW(HKEY_LOCAL_MACHINE, kDriverRegistryKey); }

void ScriptedHalvern::Load(std::u16string_view path) {
  module = LoadLibraryW(std::u16string(path).c_str());
  ASSERT_NE(module, nullptr);
  auto find = [this](auto& function, const char* name) {
    // Each export is cast to the type of the member it fills; a missing export fails with its
    // name.
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(GetProcAddress(module, name));
    ASSERT_NE(function, nullptr) << name;
  };
  find(Reset, "HalvernScriptReset");
  find(AddDevice, "HalvernScriptAddDevice");
  find(RemoveDevice, "HalvernScriptRemoveDevice");
  find(SetValue, "HalvernScriptSetValue");
  find(RefuseWrites, "HalvernScriptRefuseWrites");
  find(Report, "HalvernScriptReport");
  find(HoldCalls, "HalvernScriptHoldCalls");
  find(WaitForHeldCall, "HalvernScriptWaitForHeldCall");
  find(GetLog, "HalvernScriptGetLog");
  find(ClearLog, "HalvernScriptClearLog");
  find(ThreadId, "HalvernScriptThreadId");
  ASSERT_EQ(Reset(), 0);
}

void ScriptedHalvern::Unload() {
  if (module) {
    EXPECT_TRUE(FreeLibrary(module));
  }
  // The handle is cleared whether or not FreeLibrary succeeded, so a second Unload does nothing.
  module = nullptr;
}

std::string ScriptedHalvern::Log() const {
  // The first call, with no buffer, returns the size needed; the second call fills the buffer, and
  // the trailing null is then dropped.
  std::string log(static_cast<size_t>(GetLog(nullptr, 0)), '\0');
  GetLog(log.data(), static_cast<int>(log.size()));
  log.pop_back();
  return log;
}

DeviceRecord Record(uint8_t seed) {
  DeviceRecord record;
  // Byte i is seed + i, wrapping at 256, so seed 3 gives 3, 4, 5 and so on, and records made from
  // different seeds differ.
  for (size_t i = 0; i < sizeof record.bytes; ++i) record.bytes[i] = static_cast<uint8_t>(seed + i);
  return record;
}

VL::Variant List(const VL::PackedListWriter& writer) {
  VL::Variant v;
  writer.StoreTo(v);
  return v;
}

VL::Variant DeviceValue(int id) {
  switch (id) {
    case PARAM_VERSIONS_0:
      return VL::Int32Variant(0x050A0000);
    case PARAM_VERSIONS_1:
      return VL::Int32Variant(6029);
    case PARAM_BUFFER_SIZE_RANGE:
      return List(VL::PackedListWriter().AddInt32(32).AddInt32(2048).AddInt32(-1));
    case PARAM_BUFFER_SIZE:
      return VL::Int32Variant(512);
    case PARAM_SAMPLE_RATE_LIST:
      return List(
          VL::PackedListWriter().AddInt32(1).AddInt32(-1).AddDouble(44100).AddDouble(48000).AddDouble(88200).AddDouble(
              96000));
    case PARAM_SAMPLE_RATE:
      return VL::DoubleVariant(48000);
    case PARAM_CLOCK_SOURCE:
      return VL::Int32Variant(0);
    case PARAM_CLOCK_STATUS:
      return VL::Int32Variant(1);
    case PARAM_CLOCK_SOURCE_LIST:
      return List(VL::PackedListWriter().AddList(VL::PackedListWriter().AddInt32(0).AddInt32(0)));
    case PARAM_STREAMING_STATUS:
      return VL::BoolVariant(false);
    case PARAM_AUDIO_STATUS_1:
      return VL::Int32Variant(0);
    // Any identifier not listed gives an empty Variant; ScriptDevice still sets one for every
    // identifier below kDeviceParamCount.
    default:
      return VL::Variant();
  }
}

void ScriptDevice(const ScriptedHalvern& halvern, const DeviceRecord& record) {
  ASSERT_EQ(halvern.AddDevice(&record), 0);
  for (int id = 0; id < kDeviceParamCount; ++id) {
    VL::Variant value = DeviceValue(id);
    ASSERT_EQ(halvern.SetValue(&record, id, &value), 0);
  }
  // PARAM_LATENCIES is set separately, after the loop over the other identifiers.
  VL::Variant latencies = List(VL::PackedListWriter().AddInt32(160).AddInt32(224));
  ASSERT_EQ(halvern.SetValue(&record, PARAM_LATENCIES, &latencies), 0);
}

const VL::RCPtr<VL::LNotificationCenter>& Center() { return VL::GetDefaultNotificationCenter(); }

void StateChanges::Subscribe() { RegisterNotification(Center(), VL::NID_PARAM_MODULE_STATE_CHANGE, 0); }

int StateChanges::ReceiveNotification(const VL::ConstRCPtr<VL::LNotificationDistributor>&,
                                      const VL::ConstRCPtr<VL::LNotification>& notification) {
  // Only notifications whose parameter is an LVariantPair are recorded; any other kind is skipped,
  // and 0 is returned either way.
  if (const auto* pair = dynamic_cast<const VL::LVariantPair*>(notification->GetParameter().Get())) {
    received_.push_back({static_cast<int>(pair->key), pair->value});
  }
  return 0;
}

std::vector<Change> StateChanges::Drain() {
  // Anything received outside a drain is dropped first, so the result holds only what this one
  // pass of the queue delivered.
  received_.clear();
  Center()->ProcessNotifications(false);
  return std::move(received_);
}

}  // namespace test
