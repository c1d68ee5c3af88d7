// The device's registry: the expected capture delay, the pin-name categories, the endpoint formats that
// follow the sample rate, and the OS version probe.
#include <DeviceContext.h>
#include <PinNames.h>
#include <PoolTags.h>

#include <km/Verifier.h>
#include <sim/OsVersion.h>
#include <sim/RegistryStore.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DeviceFixture.h"

namespace {

using sim::RegistryStore;
using sim::RegStatus;
using sim::RegView;

// Root of the driver's registry tree. SetUp deletes and recreates it before every test, so each
// test starts with this key present but empty.
const std::u16string kDrivers = u"\\Registry\\Machine\\Software\\Wow6432Node\\Ostrand\\Audio\\Drivers";
// The driver key lives under kDrivers and so is absent at the start of every test.
// ReadCaptureDelay fails while it is missing, and the first WriteCaptureDelay creates it.
const std::u16string kDriverKey = kDrivers + u"\\{6A3F2C81-D4E7-4B19-9C52-8E07F1A6B3D4}";
const std::u16string kMediaCategories = u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\MediaCategories";
// Endpoint tree the format sync walks, laid out as root, then Capture or Render, then the endpoint
// key, then Properties (see Properties()).
const std::u16string kEndpoints = u"\\Registry\\Machine\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio";
// Names of the stored-format, mix-format and device-name values under each endpoint's Properties
// key. Seed writes all three, and the tests read back only the first two.
const std::u16string kFormatValue = u"{e4870e26-3cc5-4cd2-ba46-ca0a9a70ed04},0";
const std::u16string kMixFormatValue = u"{f19f064d-082c-4e27-bc73-6882a1bb8e4c},0";
const std::u16string kDeviceNameValue = u"{b3f8fa53-0004-438e-9003-51a46e139bfc},2";

// Removes a key and everything below it, depth first. A path that cannot be opened ends the call
// quietly, so it is harmless before the key exists.
void DeleteTree(const std::u16string& path) {
  RegistryStore& store = RegistryStore::Instance();
  sim::RegHandle key;
  if (store.OpenKey(0, path, KEY_ALL_ACCESS, RegView::Native, key) != RegStatus::Ok) return;
  // Enumeration always asks for index 0. Each recursive call deletes that child, so the next child
  // moves down to index 0, and the loop ends once EnumKey stops answering Ok.
  std::u16string name;
  while (store.EnumKey(key, 0, name) == RegStatus::Ok) DeleteTree(path + u"\\" + name);
  // The key itself goes only after all of its children, then its handle is closed.
  store.DeleteKey(key);
  store.CloseKey(key);
}

// Returns an open handle that the caller must close. It must also succeed on a key that already
// exists, as the row loops rely on. A failure is recorded as a test failure but does not stop the
// test.
sim::RegHandle CreateKey(const std::u16string& path) {
  sim::RegHandle key;
  EXPECT_EQ(RegistryStore::Instance().CreateKey(0, path, KEY_ALL_ACCESS, RegView::Native, key), RegStatus::Ok);
  return key;
}

// Creates the key path if needed, writes one value and closes the handle before returning.
void SetValue(const std::u16string& path, const std::u16string& name, ULONG type, const void* data, ULONG size) {
  sim::RegHandle key = CreateKey(path);
  EXPECT_EQ(RegistryStore::Instance().SetValue(key, name, type, data, size), RegStatus::Ok);
  RegistryStore::Instance().CloseKey(key);
}

// The value's bytes, or nothing when it is missing.
std::vector<UCHAR> Value(const std::u16string& path, const std::u16string& name, ULONG* type = nullptr) {
  RegistryStore& store = RegistryStore::Instance();
  sim::RegHandle key;
  if (store.OpenKey(0, path, KEY_READ, RegView::Native, key) != RegStatus::Ok) return {};
  sim::RegValueInfo info;
  // The fixed 1024-byte buffer holds every value these tests store; the largest are the 48-byte
  // formats.
  std::vector<UCHAR> data(1024);
  RegStatus status = store.QueryValue(key, name, info, data.data(), static_cast<uint32_t>(data.size()));
  store.CloseKey(key);
  // A missing key or value, or any failed query, gives an empty vector, which tests use to assert
  // absence. The type is written only on success.
  if (status != RegStatus::Ok) return {};
  if (type) *type = info.type;
  // Trims to the reported size, so comparisons see exactly the stored bytes, for example 4 for a
  // dword.
  data.resize(info.size);
  return data;
}

// Each test gets a fresh BareDevice whose context it drives, plus an empty driver tree.
class DeviceRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeleteTree(kDrivers);
    CreateKey(kDrivers);
  }
  BareDevice device_;
  DeviceContext* context() { return device_.context(); }
};

TEST_F(DeviceRegistryTest, CaptureDelayWithoutTheDriverKey) {
  // Starts at 9, so the next check shows that a failed read still overwrites the output with 1.
  ULONG delay = 9;
  EXPECT_FALSE(NT_SUCCESS(context()->ReadCaptureDelay(&delay)));
  EXPECT_EQ(delay, 1u) << "callers fall back to 3 on the failure";

  EXPECT_EQ(context()->WriteCaptureDelay(4), STATUS_SUCCESS) << "the first write creates the driver key";
  ULONG type = 0;
  // A dword is stored little-endian, so 4 reads back as {4, 0, 0, 0}.
  EXPECT_EQ(Value(kDriverKey, u"ExpectedCaptureCallbackDelay", &type), std::vector<UCHAR>({4, 0, 0, 0}));
  EXPECT_EQ(type, static_cast<ULONG>(REG_DWORD));
  EXPECT_EQ(context()->ReadCaptureDelay(&delay), STATUS_SUCCESS);
  EXPECT_EQ(delay, 4u);
  // Neither the write nor the read leaves a block of the device-work pool tag allocated.
  EXPECT_EQ(kernel::PoolUsageOfTag(POOL_TAG_DEVICE_WORK).blocks, 0u);
}

TEST_F(DeviceRegistryTest, CaptureDelayValuesOfOtherShapes) {
  struct Row {
    const char* what;
    ULONG type;
    std::vector<UCHAR> data;
    bool readable;
    ULONG delay;
  } rows[] = {
      {"a stored dword", REG_DWORD, {5, 0, 0, 0}, true, 5},
      {"a longer binary value gives its first four bytes", REG_BINARY, {6, 0, 0, 0, 9, 9}, true, 6},
      {"a value shorter than four bytes is none", REG_BINARY, {7, 0}, false, 1},
      {"an empty value is none", REG_BINARY, {}, false, 1},
  };
  // Every row overwrites the same value in place, so each row sees only its own shape.
  for (const Row& row : rows) {
    SetValue(kDriverKey, u"ExpectedCaptureCallbackDelay", row.type, row.data.data(),
             static_cast<ULONG>(row.data.size()));
    // Starts at 0, so rows expecting 1 prove the fallback is written even when the read fails.
    ULONG delay = 0;
    EXPECT_EQ(NT_SUCCESS(context()->ReadCaptureDelay(&delay)), row.readable) << row.what;
    EXPECT_EQ(delay, row.delay) << row.what;
  }
}

TEST_F(DeviceRegistryTest, PinNamesAreWrittenOncePerSystem) {
  // Emptied first, so the subkey count checked below counts only what RegisterPinNames wrote.
  DeleteTree(kMediaCategories);
  CreateKey(kMediaCategories);
  const std::u16string lineIn = kMediaCategories + u"\\{4C1D93B5-27A0-4B52-9F16-D3A0857E2C69}";
  const std::u16string line34 = kMediaCategories + u"\\{4C1D93B2-07A9-4B52-9F16-D3A0857E2C69}";

  EXPECT_EQ(context()->RegisterPinNames(), STATUS_SUCCESS);
  ULONG type = 0;
  std::vector<UCHAR> name = Value(line34, u"Name", &type);
  EXPECT_EQ(type, static_cast<ULONG>(REG_SZ));
  // The value is read as UTF-16: 18 bytes give 9 code units, the last of them the NUL.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name.data()), name.size() / 2),
            std::u16string(u"Line 3/4\0", 9))
      << "the length counts the terminating NUL";
  // Display is stored as four zero bytes of REG_BINARY.
  EXPECT_EQ(Value(lineIn, u"Display", &type), std::vector<UCHAR>(4, 0));
  EXPECT_EQ(type, static_cast<ULONG>(REG_BINARY));
  sim::RegKeyInfo info;
  // CreateKey is used here only to get a handle on the existing key for QueryKey.
  sim::RegHandle key = CreateKey(kMediaCategories);
  RegistryStore::Instance().QueryKey(key, info);
  RegistryStore::Instance().CloseKey(key);
  // One subkey per registered pin name.
  EXPECT_EQ(info.subKeys, 21u);

  DeleteTree(line34);
  EXPECT_EQ(context()->RegisterPinNames(), STATUS_SUCCESS);
  EXPECT_TRUE(Value(line34, u"Name").empty()) << "with \"Line In\" registered nothing is written again";
}

// ---- endpoint formats ----

// A stored endpoint format: the property header, then an extensible wave format.
std::vector<UCHAR> Format(USHORT channels, ULONG rate, USHORT bits, USHORT validBits) {
  // 48 bytes in total: an 8-byte header, then the 40-byte WAVEFORMATEXTENSIBLE. The SubFormat
  // bytes, 32 to 47, stay zero.
  std::vector<UCHAR> v(48, 0);
  // Little-endian stores; put32 writes the low half first, then the high half.
  auto put16 = [&v](size_t at, ULONG x) { v[at] = UCHAR(x), v[at + 1] = UCHAR(x >> 8); };
  auto put32 = [&](size_t at, ULONG x) { put16(at, x), put16(at + 2, x >> 16); };
  put16(0, 0x41);  // blob
  // Size of the payload that follows the header, the 40-byte extensible format.
  put32(4, 40);
  // WAVE_FORMAT_EXTENSIBLE tag, then channels and rate.
  put16(8, 0xFFFE);
  put16(10, channels);
  put32(12, rate);
  // Average bytes per second is the block align times the rate. With 2 channels of 16 bits at
  // 48000 Hz that is 4 × 48000 = 192000.
  put32(16, channels * bits / 8 * rate);
  put16(20, channels * bits / 8);
  put16(22, bits);
  // cbSize of 22 covers valid bits, channel mask and SubFormat.
  put16(24, 22);
  put16(26, validBits);
  // Channel mask 3 is front left plus front right.
  put32(28, 3);
  return v;
}

struct Endpoint {
  const char16_t* root;  // "Capture" or "Render"
  const char16_t* key;
  const char16_t* deviceName;  // null: no device-name value
  ULONG rate;
  USHORT bits;
};

// Starts each test with no endpoint tree and a hardware-id prefix on the context, which
// SyncEndpointFormats matches against each endpoint's device name.
class EndpointFormatTest : public DeviceRegistryTest {
 protected:
  void SetUp() override {
    DeviceRegistryTest::SetUp();
    DeleteTree(kEndpoints);
    // Static, so the array outlives SetUp while the context keeps pointing at it.
    static WCHAR prefix[] = u"USB\\VID_3A7C&PID_0201";
    context()->hardwareIdPrefix = prefix;
  }
  std::u16string Properties(const Endpoint& e) {
    return kEndpoints + u"\\" + e.root + u"\\" + e.key + u"\\Properties";
  }
  void Seed(const Endpoint& e) {
    // A 32-bit seed stores 24 valid bits; any other width stores as many valid bits as container
    // bits.
    std::vector<UCHAR> format = Format(2, e.rate, e.bits, e.bits == 32 ? 24 : e.bits);
    SetValue(Properties(e), kFormatValue, REG_BINARY, format.data(), 48);
    SetValue(Properties(e), kMixFormatValue, REG_BINARY, format.data(), 48);
    if (e.deviceName) {
      std::u16string name = e.deviceName;
      // The size counts the terminating NUL: (length + 1) × 2 bytes.
      SetValue(Properties(e), kDeviceNameValue, REG_SZ, name.c_str(), static_cast<ULONG>((name.size() + 1) * 2));
    }
  }
};

TEST_F(EndpointFormatTest, RewritesTheFormatsOfThisDevicesEndpointsOnly) {
  struct Row {
    Endpoint endpoint;
    bool rewritten;
  } rows[] = {
      // ours, the hardware id in other letter case
      {{u"Capture", u"{0.0.1.00000000}.{a}", u"{1}.usb\\vid_3a7c&pid_0201&mi_00\\7&1", 48000, 32}, true},
      {{u"Render", u"{0.0.0.00000000}.{b}", u"{1}.USB\\VID_3A7C&PID_0201\\TX0001", 48000, 16}, true},
      // already at the rate with 32 bits
      {{u"Render", u"{0.0.0.00000000}.{c}", u"{1}.USB\\VID_3A7C&PID_0201\\TX0001", 44100, 32}, false},
      // a stored rate of 0 is not written
      {{u"Capture", u"{0.0.1.00000000}.{d}", u"{1}.USB\\VID_3A7C&PID_0201\\TX0001", 0, 32}, false},
      // another device
      {{u"Capture", u"{0.0.1.00000000}.{e}", u"{1}.USB\\VID_1234&PID_0201\\X", 48000, 32}, false},
      // a name that ends inside the hardware id, and none at all, name no device
      {{u"Render", u"{0.0.0.00000000}.{f}", u"{1}.USB\\VID_3A7C", 48000, 32}, false},
      {{u"Render", u"{0.0.0.00000000}.{g}", nullptr, 48000, 32}, false},
  };
  for (const Row& row : rows) Seed(row.endpoint);

  // Seeding all rows first means one sync pass has to tell them apart.
  EXPECT_EQ(context()->SyncEndpointFormats(44100), STATUS_NO_MORE_ENTRIES) << "the last enumeration's status";

  for (const Row& row : rows) {
    const Endpoint& e = row.endpoint;
    const std::u16string where = std::u16string(e.root) + u"\\" + e.key;
    // By default the expected bytes are the seeded ones, left untouched.
    std::vector<UCHAR> stored = Format(2, e.rate, e.bits, e.bits == 32 ? 24 : e.bits);
    std::vector<UCHAR> format = stored, mix = stored;
    if (row.rewritten) {
      format = Format(2, 44100, 32, 32);  // block align 8, 352800 bytes a second
      // The mix format is rewritten with 24 valid bits, while the format gets 32.
      mix = Format(2, 44100, 32, 24);
    }
    EXPECT_EQ(Value(Properties(e), kFormatValue), format) << std::string(where.begin(), where.end());
    EXPECT_EQ(Value(Properties(e), kMixFormatValue), mix) << std::string(where.begin(), where.end());
  }
  // No registry-string or device-work pool blocks remain after the walk.
  EXPECT_EQ(kernel::PoolUsageOfTag(POOL_TAG_REGISTRY_STRING).blocks, 0u);
  EXPECT_EQ(kernel::PoolUsageOfTag(POOL_TAG_DEVICE_WORK).blocks, 0u);
}

// Values of another type than the driver reads are ignored: the endpoint they sit on is skipped (a binary
// name of 16 bytes would overflow the name's record, a text format would leave a pool block behind), and
// the endpoints around it are rewritten as ever.
TEST_F(EndpointFormatTest, ValuesOfTheWrongTypeAreIgnored) {
  const Endpoint good = {u"Capture", u"{0.0.1.00000000}.{a}", u"{1}.USB\\VID_3A7C&PID_0201\\A", 48000, 32};
  struct Row {
    const char* what;
    const std::u16string* value;
    ULONG type;
    std::vector<UCHAR> data;
  };
  const std::u16string text = u"{1}.USB\\VID_3A7C&PID_0201\\X";
  // The bytes include the terminating NUL.
  const std::vector<UCHAR> textBytes(reinterpret_cast<const UCHAR*>(text.c_str()),
                                     reinterpret_cast<const UCHAR*>(text.c_str() + text.size() + 1));
  const Row rows[] = {
      {"device name as 16 bytes of binary", &kDeviceNameValue, REG_BINARY, std::vector<UCHAR>(16, 0x41)},
      {"device name as a number", &kDeviceNameValue, REG_DWORD, {1, 0, 0, 0}},
      {"format as text", &kFormatValue, REG_SZ, textBytes},
      {"format as a list of texts", &kFormatValue, REG_MULTI_SZ, textBytes},
      {"mix format as text", &kMixFormatValue, REG_EXPAND_SZ, textBytes},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Every row starts from an empty endpoint tree, so only this row's odd value is present.
    DeleteTree(kEndpoints);
    Seed(good);
    const Endpoint odd = {u"Render", u"{0.0.0.00000000}.{b}", u"{1}.USB\\VID_3A7C&PID_0201\\B", 48000, 32};
    Seed(odd);
    // Overwrites one of the values just seeded with a value of the wrong type.
    SetValue(Properties(odd), *row.value, row.type, row.data.data(), static_cast<ULONG>(row.data.size()));
    EXPECT_EQ(context()->SyncEndpointFormats(44100), STATUS_NO_MORE_ENTRIES);
    // The good endpoint is rewritten whatever sits on the odd one.
    EXPECT_EQ(Value(Properties(good), kFormatValue), Format(2, 44100, 32, 32));
    // When the odd value is the format itself it is text, so there is no Format to compare it
    // with.
    if (row.value != &kFormatValue) {
      EXPECT_EQ(Value(Properties(odd), kFormatValue), Format(2, 48000, 32, 24)) << "the odd endpoint is skipped";
    }
    EXPECT_EQ(kernel::PoolUsageOfTag(0x67657255).blocks, 0u) << "no query buffer left";  // "Ureg"
    EXPECT_EQ(kernel::PoolUsageOfTag(POOL_TAG_DEVICE_WORK).blocks, 0u);
  }
}

TEST_F(EndpointFormatTest, WithoutAHardwareIdNothingRuns) {
  context()->hardwareIdPrefix = nullptr;
  // A null prefix makes the call fail before any endpoint is visited.
  EXPECT_EQ(context()->SyncEndpointFormats(44100), STATUS_UNSUCCESSFUL);
}

TEST_F(EndpointFormatTest, AtRaisedLevelAWorkItemRewritesWhileTheDeviceIsStarted) {
  Endpoint ours{u"Render", u"{0.0.0.00000000}.{a}", u"{1}.USB\\VID_3A7C&PID_0201\\TX0001", 48000, 32};
  Seed(ours);
  for (LONG state : {DeviceStateStopped, DeviceStateStarted}) {
    device_.SetState(state);
    // At DPC level the call succeeds at once and leaves the rewrite to a work item, which runs
    // only in kernel::Drain.
    KIRQL old = KeRaiseIrqlToDpcLevel();
    EXPECT_EQ(context()->SyncEndpointFormats(96000), STATUS_SUCCESS);
    KeLowerIrql(old);
    kernel::Drain();
    // The work item rewrites only when the device is started. A stopped device keeps the seeded
    // 48000 Hz format with 24 valid bits.
    const ULONG expected = state == DeviceStateStarted ? 96000 : 48000;
    EXPECT_EQ(Value(Properties(ours), kFormatValue), Format(2, expected, 32, expected == 96000 ? 32 : 24));
    // The work item releases the remove lock in both states.
    EXPECT_EQ(device_.RemoveLockHeld(), 0);
  }
}

// Only the systems that store endpoint formats this way (Vista and 7) have them follow the device's rate.
TEST_F(EndpointFormatTest, RateChangesRewriteOnlyOnTheSystemsThatStoreTheFormats) {
  Endpoint ours{u"Render", u"{0.0.0.00000000}.{a}", u"{1}.USB\\VID_3A7C&PID_0201\\TX0001", 48000, 32};
  struct Row {
    ULONG system;
    bool rewrites;
  } rows[] = {
      {0x05010000, false}, {0x05020000, false}, {0x06000000, true},
      {0x06000100, true},  {0x06010000, true},  {0x06020000, false},
  };
  for (const Row& row : rows) {
    // Reseeding every row keeps one row's rewrite from carrying into the next.
    Seed(ours);
    // Setting osVersion directly means OnRateChanged uses the cached value and does not probe.
    context()->osVersion = row.system;
    context()->OnRateChanged(44100);
    const std::vector<UCHAR> expected = row.rewrites ? Format(2, 44100, 32, 32) : Format(2, 48000, 32, 24);
    EXPECT_EQ(Value(Properties(ours), kFormatValue), expected) << std::hex << row.system;
  }
}

TEST(OsVersion, TheNewestProbeTheSystemAnswersIsCached) {
  struct Row {
    ULONG system, answer;
  } rows[] = {
      {0x0A000000, 0x06020000}, {0x06020000, 0x06020000}, {0x06010000, 0x06010000}, {0x06000100, 0x06000100},
      {0x06000000, 0x06000000}, {0x05020000, 0x05020000}, {0x05010000, 0x05010000}, {0x04000000, 0x05000000},
  };
  // The simulated version is global, so it is saved here and restored at the end.
  const ULONG original = sim::NtDdiVersion();
  BareDevice device;
  for (const Row& row : rows) {
    sim::SetNtDdiVersion(row.system);
    // Clears the cache so GetOsVersion probes again for this row.
    device.context()->osVersion = OS_VERSION_UNKNOWN;
    EXPECT_EQ(GetOsVersion(device.context()), row.answer) << std::hex << row.system;
    // A different system version after the probe must not change the answer, which shows it is
    // cached.
    sim::SetNtDdiVersion(0x0A000000);
    EXPECT_EQ(GetOsVersion(device.context()), row.answer) << "cached";
  }
  sim::SetNtDdiVersion(original);
}

}  // namespace
