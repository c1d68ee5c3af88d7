// The device-interface proxy: where it loads the library from (full paths only), a library that lacks
// an export, and what an unloaded proxy or a vanished device answers.
#include <gtest/gtest.h>
#include <sim/Win32Process.h>

#include <cstring>
#include <string>

#include "HVRN_Halvern.h"
#include "HalvernTestSupport.h"

namespace {

// Checks that the HVRN_Halvern proxy loads the device-interface library only from a full path or,
// given a null path, from the program's own folder; that it refuses a library missing an export;
// and what error codes an unloaded proxy or a removed device gives. SetUp installs copies of the
// library at the test path, in the program folder and in System32, so any load through the search
// order would find a file and show up as a wrong result. TearDown puts back the program path that
// SetUp replaced.
constexpr char16_t kProgramFolder[] = u"C:\\Program Files\\Ostrand\\Panel";

class HalvernProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before SetProgramPath so TearDown can restore it, including after a test changes the
    // path again.
    savedProgram_ = sim::ProgramPath();
    test::InstallHalvern(test::kHalvernPath);
    // Where a bare or relative name would be found by the search order.
    test::InstallHalvern(std::u16string(kProgramFolder) + u"\\Halvern.dll");
    // With a copy in System32, a proxy that fell back to the system search would load in the
    // "Elsewhere" case and fail that expectation.
    test::InstallHalvern(u"C:\\Windows\\System32\\Halvern.dll");
    // ASSERT stops the test if the program path cannot be set, since every null-path expectation
    // depends on it.
    ASSERT_TRUE(sim::SetProgramPath(std::u16string(kProgramFolder) + u"\\panel.exe"));
  }
  void TearDown() override { sim::SetProgramPath(savedProgram_); }

 private:
  std::u16string savedProgram_;
};

TEST_F(HalvernProxyTest, LoadsOnlyByAFullPath) {
  // "C:\\" plus 250 characters plus "\\Halvern.dll" is longer than the 260-character MAX_PATH
  // limit.
  const std::u16string longFolder = u"C:\\" + std::u16string(250, u'x');
  // The file really exists, so the failure below comes from the path's length and not from a
  // missing library.
  test::InstallHalvern(longFolder + u"\\Halvern.dll");
  struct Row {
    const char16_t* path;
    bool loads;
    const char* why;
  };
  // Each row gives a path, whether it must load, and the reason printed when the expectation
  // fails; only the first two are absolute paths.
  const Row rows[] = {
      {test::kHalvernPath, true, "a full path"},
      {u"c:/Program Files/Ostrand/Audio/Halvern.dll", true, "forward slashes name the same file"},
      {u"Halvern.dll", false, "a bare name would be searched for"},
      {u"Ostrand\\Audio\\Halvern.dll", false, "relative to the current folder"},
      {u"C:Halvern.dll", false, "relative to the drive's current folder"},
      {u"\\Program Files\\Ostrand\\Audio\\Halvern.dll", false, "relative to the current drive"},
      {u"", false, "an empty registry value"},
  };
  for (const Row& row : rows) {
    HVRN_Halvern proxy(row.path);
    // Streaming row.why onto the expectation names the failing row in the test output.
    EXPECT_EQ(proxy.IsLoaded(), row.loads) << row.why;
  }
  // 250 + 16 characters: more than a path may hold, though the file is there.
  HVRN_Halvern tooLong((longFolder + u"\\Halvern.dll").c_str());
  EXPECT_FALSE(tooLong.IsLoaded());
}

TEST_F(HalvernProxyTest, WithoutAPathLoadsTheLibraryBesideTheProgramOnly) {
  // The casts choose between the wide and narrow constructors; a bare nullptr would be ambiguous
  // between the two overloads.
  HVRN_Halvern wide(static_cast<const WCHAR*>(nullptr));
  EXPECT_TRUE(wide.IsLoaded());
  HVRN_Halvern narrow(static_cast<const char*>(nullptr));
  EXPECT_TRUE(narrow.IsLoaded());
  // A narrow full path loads too, so both overloads accept absolute paths.
  HVRN_Halvern narrowPath("C:\\Program Files\\Ostrand\\Audio\\Halvern.dll");
  EXPECT_TRUE(narrowPath.IsLoaded());

  // A program folder without the library: System32 has one, but it is not the program's.
  ASSERT_TRUE(sim::SetProgramPath(u"C:\\Program Files\\Elsewhere\\host.exe"));
  HVRN_Halvern elsewhere(static_cast<const WCHAR*>(nullptr));
  // Null must mean the program's own folder and nothing else: the System32 copy from SetUp is not
  // used.
  EXPECT_FALSE(elsewhere.IsLoaded());
}

TEST_F(HalvernProxyTest, ALibraryLackingAnExportIsNotUsed) {
  test::InstallHalvern(u"C:\\Program Files\\Ostrand\\Incomplete\\Halvern.dll", HALVERN_INCOMPLETE_FILE);
  {
    HVRN_Halvern proxy(u"C:\\Program Files\\Ostrand\\Incomplete\\Halvern.dll");
    // One missing export leaves the proxy unloaded even though every other export resolves.
    EXPECT_FALSE(proxy.IsLoaded());
    VL::Variant devices;
    // A proxy that did not load answers -1, the same as one whose file is missing.
    EXPECT_EQ(proxy.FindDevices(devices), -1);
    EXPECT_FALSE(proxy.IsDeviceConnected());
  }  // the destructor has no HVRN_ReleaseAll to call
  // Once the proxy's scope has ended the library is no longer mapped in the process.
  EXPECT_EQ(GetModuleHandleW(u"C:\\Program Files\\Ostrand\\Incomplete\\Halvern.dll"), nullptr) << "unloaded again";
}

TEST_F(HalvernProxyTest, AnUnloadedProxyAnswersEverythingWithMinusOneAndTouchesNothing) {
  HVRN_Halvern proxy(u"C:\\Program Files\\Ostrand\\Missing\\Halvern.dll");
  ASSERT_FALSE(proxy.IsLoaded());
  VL::Variant value;
  // A byte copy of the record, so the memcmp below catches any write into it by the calls.
  DeviceRecord record = test::Record(1);
  const DeviceRecord before = record;
  EXPECT_EQ(proxy.FindDevices(value), -1);
  EXPECT_EQ(proxy.ConnectDevice(record, nullptr, nullptr), -1);
  EXPECT_EQ(proxy.RequestParamValues(0, 11), -1);
  EXPECT_EQ(proxy.GetParamValue(PARAM_SAMPLE_RATE, value), -1);
  EXPECT_EQ(proxy.SetParamValue(PARAM_SAMPLE_RATE, VL::DoubleVariant(48000)), -1);
  EXPECT_EQ(proxy.DisconnectDevice(), -1);
  EXPECT_FALSE(proxy.IsDeviceConnected());
  EXPECT_EQ(proxy.GetConnectedDevice(record), -1);
  // value went through FindDevices and GetParamValue and must still be empty.
  EXPECT_EQ(value.GetType(), VL::Variant::kEmpty);
  // ConnectDevice and GetConnectedDevice both received record; neither may have changed a byte of
  // it.
  EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
}

TEST_F(HalvernProxyTest, ReportsTheConnectedDeviceUntilItGoesAway) {
  test::ScriptedHalvern halvern;
  // The scripted library is loaded before the proxy so the device scripted next is what the proxy
  // finds.
  halvern.Load();
  DeviceRecord device = test::Record(0x40);
  test::ScriptDevice(halvern, device);
  {
    HVRN_Halvern proxy(test::kHalvernPath);
    VL::Variant devices;
    ASSERT_EQ(proxy.FindDevices(devices), 0);
    int bytes = 0;
    ASSERT_NE(devices.GetRaw(bytes), nullptr);
    // The raw device list from the one scripted device is 32 bytes long.
    EXPECT_EQ(bytes, 32);
    ASSERT_EQ(proxy.ConnectDevice(device, nullptr, nullptr), 0);
    DeviceRecord copy{};
    EXPECT_EQ(proxy.GetConnectedDevice(copy), 0);
    EXPECT_EQ(std::memcmp(&copy, &device, sizeof copy), 0);
    VL::Variant rate;
    proxy.GetParamValue(PARAM_SAMPLE_RATE, rate);
    // The scripted device reports 48000 for the sample rate.
    EXPECT_TRUE(rate == VL::DoubleVariant(48000));

    ASSERT_EQ(halvern.RemoveDevice(&device), 0);
    copy = {};
    // -3 tells a device that went away apart from the -1 of a proxy without a library.
    EXPECT_EQ(proxy.GetConnectedDevice(copy), -3);
    EXPECT_EQ(std::memcmp(&copy, &device, sizeof copy), 0) << "the last record is still copied out";
    VL::Variant attached;
    proxy.GetParamValue(PARAM_ATTACHED_STATE, attached);
    EXPECT_TRUE(attached == VL::BoolVariant(false));
  }
  // "ReleaseAll\n" is 11 characters, so the log's last entry shows the proxy's destruction ended
  // with a call to HVRN_ReleaseAll.
  EXPECT_EQ(halvern.Log().substr(halvern.Log().size() - 11), "ReleaseAll\n");
  halvern.Unload();
}

}  // namespace
