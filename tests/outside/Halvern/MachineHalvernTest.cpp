// The Halvern stand-in in machine-backed mode, under the panel engine, on the driver plugged into the
// emulated interface: the library finds the unit by its control filter's interface, writes the unit's
// "LastPath", reads and writes the parameters with the filter's property requests and turns the filter's
// events into callbacks; a unit pulled out is reported detached, and once plugged back in attached and
// served again.
// The driver's side (kernel headers) before the program's (<windows.h>).
#include "PluggedDevice.h"

#include <gtest/gtest.h>
#include <km/PnpManager.h>
#include <km/Verifier.h>
#include <ksmedia.h>
#include <sim/Activity.h>
#include <sim/Clock.h>
#include <sim/MachineThread.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "ControlFilterRecords.h"
#include "HVRN_Halvern.h"
#include "HalvernTestSupport.h"
#include "RootModuleEngine.h"

namespace {

using test::Change;
using test::List;
using VL::BoolVariant;
using VL::DoubleVariant;
using VL::Int32Variant;

constexpr uint32_t kRates[] = {44100, 48000, 88200, 96000};

// The buffer sizes of the selected rate: from its smallest by its step up to 4096 samples.
VL::Variant BufferSizeRange(int32_t minimum, int32_t step) {
  return List(VL::PackedListWriter().AddInt32(minimum).AddInt32(4096).AddInt32(step));
}

// The rate list of a unit that streams nothing: the selected rate's index, then "not locked".
VL::Variant RateList(int32_t selected) {
  VL::PackedListWriter list;
  list.AddInt32(selected).AddInt32(static_cast<int32_t>(SAMPLE_RATE_NOT_ACTIVE));
  for (uint32_t rate : kRates) list.AddDouble(rate);
  return List(list);
}

class MachineHalvernTest : public PluggedDeviceTest {
 protected:
  void SetUp() override {
    PluggedDeviceTest::SetUp();
    path_ = ControlPath();
    ASSERT_FALSE(path_.empty());
    test::InstallHalvern(test::kHalvernPath);
    test::SetLibraryRegistryValues(test::kHalvernFolder, u"Halvern.dll");
    changes_->Subscribe();
    engine_ = LRootModuleEngine::Create();
    ASSERT_EQ(engine_->Initialize(0), 0);
  }
  void TearDown() override {
    // The driver-wide values outlive every handle: put them back for the next test.
    if (Node().State() == kernel::DeviceNodeState::Started) {
      HANDLE handle = OpenExclusively();
      Write(handle, KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE, 44100);
      Write(handle, KSPROPERTY_DRIVERCONTROL_BUFFER_SIZE, 512);
      CloseHandle(handle);
      engine_ = nullptr;
      EXPECT_EQ(Context()->controlFilters, nullptr) << "the library closed the filter with the last connection";
    }
    engine_ = nullptr;
    changes_->UnregisterAll();
    test::Center()->Flush();
    PluggedDeviceTest::TearDown();
  }

  VL::Variant Read(int id) {
    VL::Variant value;
    EXPECT_EQ(engine_->GetParamValue(id, value), 0);
    return value;
  }
  // What the library's thread reported once the machine has settled.
  std::vector<Change> Reported() {
    sim::Settle();
    return changes_->Drain();
  }
  // Another client of the unit, as the ASIO driver opens it: exclusively.
  HANDLE OpenExclusively() {
    return CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  static bool Write(HANDLE handle, uint32_t id, uint32_t word) {
    ControlPropertyHeader request{KSPROPSETID_DriverControl, id, KSPROPERTY_TYPE_SET};
    DWORD returned = 0;
    return DeviceIoControl(handle, IOCTL_KS_PROPERTY, &request, sizeof request, &word, sizeof word, &returned,
                           nullptr);
  }

  std::u16string path_;
  VL::RCPtr<test::StateChanges> changes_{new test::StateChanges};
  VL::RCPtr<LRootModuleEngine> engine_;
};

TEST_F(MachineHalvernTest, TheEngineShowsTheAttachedUnitAndItsSettings) {
  ASSERT_FALSE(LRootModule::GetRootModule()->IsNoLoad());
  EXPECT_TRUE(Read(PARAM_ATTACHED_STATE) == BoolVariant(true));
  EXPECT_TRUE(Read(PARAM_SAMPLE_RATE) == DoubleVariant(44100));
  EXPECT_TRUE(Read(PARAM_SAMPLE_RATE_LIST) == RateList(0));
  EXPECT_TRUE(Read(PARAM_BUFFER_SIZE_RANGE) == BufferSizeRange(64, 32));
  EXPECT_TRUE(Read(PARAM_BUFFER_SIZE) == Int32Variant(512));
  EXPECT_TRUE(Read(PARAM_CLOCK_SOURCE) == Int32Variant(0));
  EXPECT_TRUE(Read(PARAM_CLOCK_SOURCE_LIST) ==
              List(VL::PackedListWriter().AddList(VL::PackedListWriter().AddInt32(0).AddInt32(0))));
  EXPECT_TRUE(Read(PARAM_STREAMING_STATUS) == BoolVariant(false));
  EXPECT_TRUE(Read(PARAM_LATENCIES) == List(VL::PackedListWriter().AddInt32(721).AddInt32(629)));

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
  EXPECT_EQ(std::u16string(lastPath), path_);
}

TEST_F(MachineHalvernTest, ARateSetThroughTheEngineChangesTheDevicesClock) {
  ASSERT_EQ(interface_->SampleRate(), 44100u);
  EXPECT_EQ(engine_->SetParamValue(PARAM_SAMPLE_RATE, DoubleVariant(96000)), 0);
  // The engine sends the clock requests from a work item.
  kernel::Drain();
  EXPECT_EQ(interface_->SampleRate(), 96000u) << "the interface's clock source was set";
  ULONG sequence = 0, index = 0;
  Context()->model->ModelGetEngine()->ring.GetCurrentClockInfo(&sequence, &index);
  EXPECT_EQ(index, 3u) << "the device's clock runs at the fourth rate";
  // The write's own notification and the driver's event (the buffer sizes and the rate list moved) race:
  // the library's thread may report the new rate before the write stores it. Either way the rate is
  // notified once only.
  std::vector<Change> reported = Reported();
  std::sort(reported.begin(), reported.end(), [](const Change& a, const Change& b) { return a.id < b.id; });
  ASSERT_EQ(reported.size(), 3u);
  EXPECT_EQ(reported[0].id, PARAM_BUFFER_SIZE_RANGE);
  EXPECT_TRUE(reported[0].value == BufferSizeRange(128, 64));
  EXPECT_EQ(reported[1].id, PARAM_SAMPLE_RATE_LIST);
  EXPECT_TRUE(reported[1].value == RateList(3));
  EXPECT_EQ(reported[2].id, PARAM_SAMPLE_RATE);
  EXPECT_TRUE(reported[2].value == DoubleVariant(96000));

  EXPECT_EQ(engine_->SetParamValue(PARAM_SAMPLE_RATE, DoubleVariant(32000)), -1) << "not a rate of the unit";
  EXPECT_TRUE(Reported().empty());
  EXPECT_TRUE(Read(PARAM_SAMPLE_RATE) == DoubleVariant(96000));
  EXPECT_EQ(interface_->SampleRate(), 96000u);
}

TEST_F(MachineHalvernTest, AChangeByAnotherClientArrivesAsANotification) {
  HANDLE other = OpenExclusively();
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  // Each event is answered with one pass over the parameters, in identifier order.
  ASSERT_TRUE(Write(other, KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE, 88200));
  std::vector<Change> reported = Reported();
  ASSERT_EQ(reported.size(), 3u);
  EXPECT_EQ(reported[0].id, PARAM_BUFFER_SIZE_RANGE);
  EXPECT_TRUE(reported[0].value == BufferSizeRange(128, 64));
  EXPECT_EQ(reported[1].id, PARAM_SAMPLE_RATE_LIST);
  EXPECT_TRUE(reported[1].value == RateList(2));
  EXPECT_EQ(reported[2].id, PARAM_SAMPLE_RATE);
  EXPECT_TRUE(reported[2].value == DoubleVariant(88200));
  EXPECT_TRUE(Read(PARAM_SAMPLE_RATE) == DoubleVariant(88200));

  ASSERT_TRUE(Write(other, KSPROPERTY_DRIVERCONTROL_BUFFER_SIZE, 1024));
  reported = Reported();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].id, PARAM_BUFFER_SIZE);
  EXPECT_TRUE(reported[0].value == Int32Variant(1024));
  CloseHandle(other);
}

TEST_F(MachineHalvernTest, AnUnpluggedUnitIsReportedDetached) {
  bus_->Unplug();
  kernel::Drain();
  std::vector<Change> reported = Reported();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].id, PARAM_ATTACHED_STATE);
  EXPECT_TRUE(reported[0].value == BoolVariant(false));
  EXPECT_TRUE(Read(PARAM_ATTACHED_STATE) == BoolVariant(false));
}

TEST_F(MachineHalvernTest, AUnitPluggedBackInIsReportedAttachedAndServedAgainUnderTheSameRecord) {
  // A rate chosen before the unit goes is the rate it comes back at, and the one it reports.
  ASSERT_EQ(engine_->SetParamValue(PARAM_SAMPLE_RATE, DoubleVariant(88200)), 0);
  kernel::Drain();
  ASSERT_EQ(interface_->SampleRate(), 88200u);
  const VL::Variant latencies = Read(PARAM_LATENCIES);
  Reported();
  bus_->Unplug();
  kernel::Drain();
  std::vector<Change> reported = Reported();
  ASSERT_EQ(reported.size(), 1u);
  ASSERT_TRUE(reported[0].value == BoolVariant(false));
  EXPECT_EQ(engine_->SetParamValue(PARAM_SAMPLE_RATE, DoubleVariant(96000)), -1) << "no unit to take it";

  // The replug waits for the removal, which on the manual clock needs time to move.
  std::atomic<bool> replugged{false}, done{false};
  {
    sim::MachineThread replug("replug", [&] {
      replugged = machine_->Replug();
      done = true;
    });
    for (int step = 0; step < 6000 && !done; ++step) sim::AdvanceClock(10 * sim::kTicksPerMillisecond);
  }
  ASSERT_TRUE(replugged);
  EXPECT_EQ(ControlPath(), path_) << "the same port gives the unit the same device path";

  // The library looks for the unit every 250 ms: it comes back under the record the engine holds.
  std::vector<Change> back;
  const auto attached = [&back] {
    return std::any_of(back.begin(), back.end(), [](const Change& c) {
      return c.id == PARAM_ATTACHED_STATE && c.value == BoolVariant(true);
    });
  };
  for (int step = 0; step < 100 && !attached(); ++step) {
    sim::AdvanceClock(50 * sim::kTicksPerMillisecond);
    std::vector<Change> more = Reported();
    back.insert(back.end(), more.begin(), more.end());
  }
  ASSERT_TRUE(attached()) << "never reported attached again";
  EXPECT_TRUE(Read(PARAM_ATTACHED_STATE) == BoolVariant(true));
  EXPECT_EQ(interface_->SampleRate(), 88200u) << "the unit runs at the rate chosen before it went";
  EXPECT_TRUE(Read(PARAM_SAMPLE_RATE) == DoubleVariant(88200));
  EXPECT_TRUE(Read(PARAM_SAMPLE_RATE_LIST) == RateList(2));
  EXPECT_TRUE(Read(PARAM_LATENCIES) == latencies);
  EXPECT_EQ(engine_->SetParamValue(PARAM_SAMPLE_RATE, DoubleVariant(96000)), 0);
  kernel::Drain();
  EXPECT_EQ(interface_->SampleRate(), 96000u) << "a write reaches the unit plugged back in";
  // And its own changes are reported again.
  EXPECT_FALSE(Reported().empty());
}

}  // namespace
