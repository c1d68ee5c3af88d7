// The Halvern stand-in in machine-backed mode, under the panel engine: it finds the unit by its control
// filter's interface, writes the unit's "LastPath", reads and writes the parameters with the filter's
// property requests and turns the filter's events into callbacks. The filter is a test driver that answers
// as the driver's control filter does (FakeControlFilter).
#include <gtest/gtest.h>
#include <km/PnpManager.h>
#include <ksmedia.h>
#include <ntddk.h>
#include <sim/Activity.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "ControlFilterRecords.h"
#include "FakeControlFilter.h"
#include "HVRN_Halvern.h"
#include "HalvernTestSupport.h"
#include "IoTestDriver.h"
#include "RootModuleEngine.h"

namespace {

using test::Bool;
using test::Change;
using test::Double;
using test::Int32;
using test::List;

VL::Variant RateList(int32_t current) {
  VL::PackedListWriter list;
  list.AddInt32(current).AddInt32(-1);  // nothing streams: not locked
  for (uint32_t rate : FakeControlFilter::kRates) list.AddDouble(rate);
  return List(list);
}

class MachineHalvernTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver.interfaceClass = KSCATEGORY_TOPOLOGY;
    driver.referenceString = u"{6A3F2C81-D4E7-4B19-9C52-8E07F1A6B3D4}";
    driver.onDeviceControl = [this](PIRP irp, PIO_STACK_LOCATION stack) { return filter.Dispatch(irp, stack); };
    ASSERT_EQ(kernel::LoadDriver(IoTestDriver::DriverEntry, u"FakeControl", &driverObject), STATUS_SUCCESS);
    kernel::DeviceDescription description;
    description.instanceId = u"USB\\VID_2A1C&PID_0101\\5";
    description.hardwareIds = {u"USB\\VID_2A1C&PID_0101"};
    description.enumeratorName = u"USB";
    node = std::make_unique<kernel::DeviceNode>(description);
    ASSERT_EQ(node->AddDevice(driverObject), STATUS_SUCCESS);
    ASSERT_EQ(node->Start(), STATUS_SUCCESS);
    ASSERT_EQ(kernel::DeviceInterfacePaths(KSCATEGORY_TOPOLOGY).size(), 1u);
    path = kernel::DeviceInterfacePaths(KSCATEGORY_TOPOLOGY)[0];

    test::InstallHalvern(test::kHalvernPath);
    test::SetLibraryRegistryValues(test::kHalvernFolder, u"Halvern.dll");
    changes->Subscribe();
    engine = LRootModuleEngine::Create();
    ASSERT_EQ(engine->Initialize(0), 0);
  }
  void TearDown() override {
    engine = nullptr;
    EXPECT_EQ(filter.enabledEvents, 0) << "the library lets go of the filter's event with the last connection";
    changes->UnregisterAll();
    test::Center()->Flush();
    node.reset();
    if (driverObject) {
      EXPECT_TRUE(kernel::UnloadDriver(driverObject));
    }
  }

  VL::Variant Read(int id) {
    VL::Variant value;
    EXPECT_EQ(engine->GetParamValue(id, value), 0);
    return value;
  }
  // What the library's thread reported once the machine has settled.
  std::vector<Change> Reported() {
    sim::Settle();
    return changes->Drain();
  }
  // Another client of the unit, as the ASIO driver opens it: exclusively.
  HANDLE OpenExclusively() {
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }

  IoTestDriver driver;
  FakeControlFilter filter;
  PDRIVER_OBJECT driverObject = nullptr;
  std::unique_ptr<kernel::DeviceNode> node;
  std::u16string path;
  VL::RCPtr<test::StateChanges> changes{new test::StateChanges};
  VL::RCPtr<LRootModuleEngine> engine;
};

TEST_F(MachineHalvernTest, TheEngineShowsTheAttachedUnitAndItsSettings) {
  ASSERT_FALSE(LRootModule::GetRootModule()->IsNoLoad());
  EXPECT_TRUE(Read(PARAM_ATTACHED_STATE) == Bool(true));
  EXPECT_TRUE(Read(PARAM_SAMPLE_RATE) == Double(48000));
  EXPECT_TRUE(Read(PARAM_SAMPLE_RATE_LIST) == RateList(1));
  EXPECT_TRUE(Read(PARAM_BUFFER_SIZE_RANGE) == List(VL::PackedListWriter().AddInt32(32).AddInt32(4096).AddInt32(-1)));
  EXPECT_TRUE(Read(PARAM_BUFFER_SIZE) == Int32(512));
  EXPECT_TRUE(Read(PARAM_CLOCK_SOURCE) == Int32(0));
  EXPECT_TRUE(Read(PARAM_CLOCK_STATUS) == Int32(1));
  EXPECT_TRUE(Read(PARAM_CLOCK_SOURCE_LIST) ==
              List(VL::PackedListWriter().AddList(VL::PackedListWriter().AddInt32(0).AddInt32(0))));
  EXPECT_TRUE(Read(PARAM_STREAMING_STATUS) == Bool(false));
  EXPECT_TRUE(Read(PARAM_LATENCIES) == List(VL::PackedListWriter().AddInt32(544).AddInt32(576)));
  EXPECT_EQ(filter.enabledEvents, 1);

  // Another client opens the unit exclusively while the library is connected to it.
  HANDLE exclusive = OpenExclusively();
  EXPECT_NE(exclusive, INVALID_HANDLE_VALUE);
  CloseHandle(exclusive);
}

// The ASIO driver's way to the unit: the record from the library, "LastPath" under the record's halves.
TEST_F(MachineHalvernTest, FindingTheUnitWritesItsLastPath) {
  HVRN_Halvern proxy(test::kHalvernPath);
  VL::Variant devices;
  ASSERT_EQ(proxy.FindDevices(devices), 0);
  int bytes = 0;
  const auto* records = static_cast<const uint8_t*>(devices.GetRaw(bytes));
  ASSERT_EQ(bytes, 32);
  auto hex = [](const uint8_t* at) {
    std::u16string text;
    for (int i = 0; i < 16; ++i) {
      text.push_back(u"0123456789ABCDEF"[at[i] >> 4]);
      text.push_back(u"0123456789ABCDEF"[at[i] & 0xF]);
    }
    return text;
  };
  EXPECT_EQ(hex(records), u"812C3F6AE7D4194B9C528E07F1A6B3D4") << "the product's GUID as it lies in memory";
  std::u16string key = std::u16string(kDriverRegistryKey) + u"\\" + hex(records) + u"\\Instances\\" + hex(records + 16);
  HKEY handle = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &handle),
            ERROR_SUCCESS);
  WCHAR lastPath[MAX_PATH] = {};
  DWORD size = sizeof lastPath;
  DWORD type = 0;
  EXPECT_EQ(RegQueryValueExW(handle, kLastPathValue, nullptr, &type, reinterpret_cast<BYTE*>(lastPath), &size),
            ERROR_SUCCESS);
  RegCloseKey(handle);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::u16string(lastPath), path);
}

TEST_F(MachineHalvernTest, ARateSetThroughTheEngineChangesTheDevicesRate) {
  EXPECT_EQ(engine->SetParamValue(PARAM_SAMPLE_RATE, Double(96000)), 0);
  {
    std::lock_guard lock(filter.mutex);
    EXPECT_EQ(filter.rate, 96000u);
  }
  // The write's own notification and the driver's event (the rate list moved) race: the library's thread
  // may report the new rate before the write stores it. Either way the rate is notified once only.
  std::vector<Change> reported = Reported();
  std::sort(reported.begin(), reported.end(), [](const Change& a, const Change& b) { return a.id < b.id; });
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported[0].id, PARAM_SAMPLE_RATE_LIST);
  EXPECT_TRUE(reported[0].value == RateList(3));
  EXPECT_EQ(reported[1].id, PARAM_SAMPLE_RATE);
  EXPECT_TRUE(reported[1].value == Double(96000));

  EXPECT_EQ(engine->SetParamValue(PARAM_SAMPLE_RATE, Double(32000)), -1) << "not a rate of the unit";
  EXPECT_TRUE(Reported().empty());
  EXPECT_TRUE(Read(PARAM_SAMPLE_RATE) == Double(96000));
}

TEST_F(MachineHalvernTest, AChangeByAnotherClientArrivesAsANotification) {
  HANDLE other = OpenExclusively();
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  auto write = [other](uint32_t id, uint32_t word) {
    ControlPropertyHeader request{KSPROPSETID_DriverControl, id, KSPROPERTY_TYPE_SET};
    DWORD returned = 0;
    return DeviceIoControl(other, IOCTL_KS_PROPERTY, &request, sizeof request, &word, sizeof word, &returned, nullptr);
  };
  // Each event is answered with one pass over the parameters, in identifier order.
  ASSERT_TRUE(write(KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE, 88200));
  std::vector<Change> reported = Reported();
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported[0].id, PARAM_SAMPLE_RATE_LIST);
  EXPECT_TRUE(reported[0].value == RateList(2));
  EXPECT_EQ(reported[1].id, PARAM_SAMPLE_RATE);
  EXPECT_TRUE(reported[1].value == Double(88200));
  EXPECT_TRUE(Read(PARAM_SAMPLE_RATE) == Double(88200));

  ASSERT_TRUE(write(KSPROPERTY_DRIVERCONTROL_BUFFER_SIZE, 1024));
  reported = Reported();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].id, PARAM_BUFFER_SIZE);
  EXPECT_TRUE(reported[0].value == Int32(1024));
  CloseHandle(other);
}

TEST_F(MachineHalvernTest, AStoppedUnitIsReportedDetached) {
  filter.Stop();
  std::vector<Change> reported = Reported();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].id, PARAM_ATTACHED_STATE);
  EXPECT_TRUE(reported[0].value == Bool(false));
  EXPECT_EQ(filter.enabledEvents, 0);
}

}  // namespace
