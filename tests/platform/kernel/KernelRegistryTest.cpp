/*
 * Exercises the kernel registry calls (Zw key and value calls, RtlQueryRegistryValues,
 * RtlWriteRegistryValue and RtlCheckRegistryKey) against the shared sim::RegistryStore, which
 * user-mode lookups also read. Each test works under a key named after itself below
 * Software\Tests\Kernel, whose parent the fixture's SetUp imports. TearDown compares the store's
 * open-key count and the open-handle count with those taken in SetUp, so every handle a test opens
 * must be closed before it ends. QueryTableTest also imports a Properties key holding a string, a
 * DWORD, a 20-byte binary value and a multi-string for the query-table tests.
 */
#include <km/Verifier.h>
#include <ntddk.h>
#include <sim/HandleTable.h>
#include <sim/RegistryStore.h>
#include <sim/Unicode.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The test's name makes each test's key distinct, so a key one test creates does not show up as an
// existing key in another.
std::u16string TestKey() {
  return u"\\Registry\\Machine\\Software\\Tests\\Kernel\\" +
         sim::Utf8ToUtf16(::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// Kernel calls from a test thread, with the leak checks every test ends with.
class KernelRegistryTest : public ::testing::Test {
 protected:
  // One process-wide store, shared by every test and by the user-mode view.
  sim::RegistryStore& store = sim::RegistryStore::Instance();
  size_t storeKeys = 0, handles = 0;

  void SetUp() override {
    storeKeys = store.OpenKeyCount();
    handles = sim::OpenHandleCount();
    std::string error;
    // Makes the parent key, since Create builds only the last name of a path.
    ASSERT_EQ(store.Import("[HKEY_LOCAL_MACHINE\\Software\\Tests\\Kernel]\n", &error), sim::RegStatus::Ok) << error;
  }
  void TearDown() override {
    EXPECT_EQ(store.OpenKeyCount(), storeKeys) << "a key leaked";
    EXPECT_EQ(sim::OpenHandleCount(), handles) << "a handle leaked";
  }

  NTSTATUS Open(const std::u16string& path, HANDLE& key, HANDLE root = nullptr, ACCESS_MASK access = KEY_READ) {
    // Lengths are in bytes, two per UTF-16 unit, with no terminating NUL counted. With a null
    // `root` the path must be absolute.
    UNICODE_STRING name{static_cast<USHORT>(path.size() * 2), static_cast<USHORT>(path.size() * 2),
                        const_cast<PWSTR>(path.data())};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, root, nullptr);
    return ZwOpenKey(&key, access, &attributes);
  }
  NTSTATUS Create(const std::u16string& path, HANDLE& key, ULONG* disposition = nullptr, HANDLE root = nullptr) {
    UNICODE_STRING name{static_cast<USHORT>(path.size() * 2), static_cast<USHORT>(path.size() * 2),
                        const_cast<PWSTR>(path.data())};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, root, nullptr);
    return ZwCreateKey(&key, KEY_ALL_ACCESS, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, disposition);
  }
  // ASSERT inside a void helper ends only this helper on failure, not the calling test.
  void SetDword(HANDLE key, const char16_t* name, ULONG value) {
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, name);
    ASSERT_EQ(ZwSetValueKey(key, &valueName, 0, REG_DWORD, &value, sizeof value), STATUS_SUCCESS);
  }
};

TEST_F(KernelRegistryTest, QueryValueAnswersSizeProbes) {
  HANDLE key;
  ASSERT_EQ(Create(TestKey(), key), STATUS_SUCCESS);
  SetDword(key, u"Delay", 5);

  // "Delay" is 10 bytes of name; the DWORD is 4 bytes of data. Fixed parts: basic 12, full 20,
  // partial 12; full data starts 8-aligned after the name, at 32.
  struct Row {
    KEY_VALUE_INFORMATION_CLASS kind;
    ULONG length;
    NTSTATUS status;
    ULONG needed;
  };
  // Below the fixed part: STATUS_BUFFER_TOO_SMALL and nothing written. From the fixed part up to
  // one byte short: STATUS_BUFFER_OVERFLOW with the fixed fields filled. `needed` is always the
  // whole size: 12+4=16 for partial, 12+10=22 for basic, and 20+10=30 rounded up to 32, plus 4 =
  // 36 for full.
  const Row rows[] = {
      {KeyValuePartialInformation, 0, STATUS_BUFFER_TOO_SMALL, 16},
      {KeyValuePartialInformation, 11, STATUS_BUFFER_TOO_SMALL, 16},
      {KeyValuePartialInformation, 12, STATUS_BUFFER_OVERFLOW, 16},  // fixed part only
      {KeyValuePartialInformation, 15, STATUS_BUFFER_OVERFLOW, 16},
      {KeyValuePartialInformation, 16, STATUS_SUCCESS, 16},
      {KeyValueBasicInformation, 11, STATUS_BUFFER_TOO_SMALL, 22},
      {KeyValueBasicInformation, 12, STATUS_BUFFER_OVERFLOW, 22},
      {KeyValueBasicInformation, 22, STATUS_SUCCESS, 22},
      {KeyValueFullInformation, 19, STATUS_BUFFER_TOO_SMALL, 36},
      {KeyValueFullInformation, 20, STATUS_BUFFER_OVERFLOW, 36},
      {KeyValueFullInformation, 35, STATUS_BUFFER_OVERFLOW, 36},
      {KeyValueFullInformation, 36, STATUS_SUCCESS, 36},
  };
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"DELAY");  // names are case-insensitive; records carry the stored case
  for (const Row& row : rows) {
    alignas(8) UCHAR buffer[64];
    // Filled with 0xEE so a row can tell whether the call wrote anything.
    std::memset(buffer, 0xEE, sizeof buffer);
    ULONG needed = 0;
    // A zero length passes a null buffer, which is the probe form a driver uses before allocating.
    EXPECT_EQ(ZwQueryValueKey(key, &name, row.kind, row.length ? buffer : nullptr, row.length, &needed), row.status)
        << row.kind << " " << row.length;
    EXPECT_EQ(needed, row.needed) << row.kind << " " << row.length;
    if (row.status == STATUS_BUFFER_TOO_SMALL) {
      EXPECT_EQ(buffer[0], 0xEE) << "nothing written";
      continue;
    }
    switch (row.kind) {
      case KeyValuePartialInformation: {
        auto* info = reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(buffer);
        EXPECT_EQ(info->Type, ULONG{REG_DWORD});
        EXPECT_EQ(info->DataLength, 4u);
        // On overflow only the fixed fields are filled, so the data is compared only on success.
        if (row.status == STATUS_SUCCESS) {
          EXPECT_EQ(*reinterpret_cast<ULONG*>(info->Data), 5u);
        }
        break;
      }
      case KeyValueBasicInformation: {
        auto* info = reinterpret_cast<KEY_VALUE_BASIC_INFORMATION*>(buffer);
        EXPECT_EQ(info->NameLength, 10u);
        if (row.status == STATUS_SUCCESS) {
          EXPECT_EQ(std::u16string(info->Name, 5), u"Delay");
        }
        break;
      }
      default: {
        auto* info = reinterpret_cast<KEY_VALUE_FULL_INFORMATION*>(buffer);
        // DataOffset is reported even when the buffer stops short of the data.
        EXPECT_EQ(info->DataOffset, 32u);
        EXPECT_EQ(info->DataLength, 4u);
        EXPECT_EQ(info->NameLength, 10u);
        if (row.status == STATUS_SUCCESS) {
          EXPECT_EQ(std::u16string(info->Name, 5), u"Delay");
          EXPECT_EQ(*reinterpret_cast<ULONG*>(buffer + info->DataOffset), 5u);
        }
      }
    }
  }

  ULONG needed;
  UCHAR buffer[16];
  UNICODE_STRING missing;
  RtlInitUnicodeString(&missing, u"Missing");
  EXPECT_EQ(ZwQueryValueKey(key, &missing, KeyValuePartialInformation, buffer, 16, &needed),
            STATUS_OBJECT_NAME_NOT_FOUND);
  // Passing a class outside the three above is refused before anything is written.
  EXPECT_EQ(ZwQueryValueKey(key, &name, static_cast<KEY_VALUE_INFORMATION_CLASS>(7), buffer, 16, &needed),
            STATUS_INVALID_INFO_CLASS);
  EXPECT_EQ(ZwClose(key), STATUS_SUCCESS);
  // Closing ends the handle: a later query and a second close both answer STATUS_INVALID_HANDLE.
  EXPECT_EQ(ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer, 16, &needed), STATUS_INVALID_HANDLE);
  EXPECT_EQ(ZwClose(key), STATUS_INVALID_HANDLE);
}

// The driver's own read of its delay: probe, allocate what was asked, read, trust the value only when
// the returned length is the allocated one.
TEST_F(KernelRegistryTest, TheDriversProbeThenReadPattern) {
  HANDLE key;
  ASSERT_EQ(Create(TestKey(), key), STATUS_SUCCESS);
  SetDword(key, u"ExpectedCaptureCallbackDelay", 5);
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"ExpectedCaptureCallbackDelay");
  ULONG length = 0;
  // The probe reports 16 here: the 12-byte fixed part of the partial record plus the 4-byte DWORD.
  ASSERT_EQ(ZwQueryValueKey(key, &name, KeyValuePartialInformation, nullptr, 0, &length), STATUS_BUFFER_TOO_SMALL);
  std::vector<UCHAR> buffer(length);
  ULONG returned = 0;
  ASSERT_EQ(ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer.data(), length, &returned), STATUS_SUCCESS);
  // A returned length equal to the allocated one shows the whole value was read.
  EXPECT_EQ(returned, length);
  EXPECT_EQ(*reinterpret_cast<ULONG*>(reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(buffer.data())->Data), 5u);
  ZwClose(key);
}

TEST_F(KernelRegistryTest, OpenAndCreateFollowTheKernelsRules) {
  HANDLE key, child;
  ULONG disposition = 0;
  // Both TestKey and Missing are absent, and only the last name would be created, so the call
  // fails.
  EXPECT_EQ(Create(TestKey() + u"\\Missing\\Child", key), STATUS_OBJECT_NAME_NOT_FOUND) << "only the last name is made";
  ASSERT_EQ(Create(TestKey(), key, &disposition), STATUS_SUCCESS);
  EXPECT_EQ(disposition, ULONG{REG_CREATED_NEW_KEY});
  ASSERT_EQ(Create(u"Child", child, &disposition, key), STATUS_SUCCESS) << "relative to RootDirectory";
  EXPECT_EQ(disposition, ULONG{REG_CREATED_NEW_KEY});
  ZwClose(child);
  // Upcasing the whole path still finds the key made above, so the disposition is "opened".
  ASSERT_EQ(Create(sim::Upcase(TestKey()) + u"\\CHILD", child, &disposition), STATUS_SUCCESS);
  EXPECT_EQ(disposition, ULONG{REG_OPENED_EXISTING_KEY});
  ZwClose(child);

  EXPECT_EQ(Open(u"child", child, key), STATUS_SUCCESS);
  ZwClose(child);
  EXPECT_EQ(Open(u"\\Child", child, key), STATUS_OBJECT_PATH_SYNTAX_BAD) << "relative names have no leading '\\'";
  EXPECT_EQ(Open(u"Registry\\Machine", child), STATUS_OBJECT_PATH_SYNTAX_BAD) << "full names have one";
  EXPECT_EQ(Open(TestKey() + u"\\Nothing", child), STATUS_OBJECT_NAME_NOT_FOUND);
  // A root handle no table entry matches is refused.
  EXPECT_EQ(Open(u"x", child, reinterpret_cast<HANDLE>(0x7FFC)), STATUS_INVALID_HANDLE);
  OBJECT_ATTRIBUTES noName;
  InitializeObjectAttributes(&noName, nullptr, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  // Object attributes with no name are rejected.
  EXPECT_EQ(ZwOpenKey(&child, KEY_READ, &noName), STATUS_INVALID_PARAMETER);

  // A KEY_READ handle cannot write.
  ASSERT_EQ(Open(TestKey(), child), STATUS_SUCCESS);
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"v");
  ULONG one = 1;
  EXPECT_EQ(ZwSetValueKey(child, &name, 0, REG_DWORD, &one, 4), STATUS_ACCESS_DENIED);
  ZwClose(child);
  ZwClose(key);
}

TEST_F(KernelRegistryTest, TheDriverKeyIsThe32BitViewOfUserMode) {
  // The driver writes through the explicit Wow6432Node path ...
  HANDLE drivers, key;
  ASSERT_EQ(Create(u"\\Registry\\Machine\\Software\\Wow6432Node\\KernelTest", drivers), STATUS_SUCCESS);
  ASSERT_EQ(Create(u"{6A3F2C81-D4E7-4B19-9C52-8E07F1A6B3D4}", key, nullptr, drivers), STATUS_SUCCESS);
  SetDword(key, u"ExpectedCaptureCallbackDelay", 7);
  ZwClose(key);
  ZwClose(drivers);
  // ... which a 32-bit program reads under HKEY_LOCAL_MACHINE\Software, and a 64-bit one does not.
  const std::u16string path = u"\\Registry\\Machine\\Software\\KernelTest\\{6A3F2C81-D4E7-4B19-9C52-8E07F1A6B3D4}";
  sim::RegHandle user;
  // The Wow32 view maps Software\KernelTest onto the Wow6432Node key the driver wrote.
  ASSERT_EQ(store.OpenKey(0, path, KEY_READ, sim::RegView::Wow32, user), sim::RegStatus::Ok);
  ULONG delay = 0;
  sim::RegValueInfo info;
  // The value name is given in lower case; lookups ignore case.
  EXPECT_EQ(store.QueryValue(user, u"expectedcapturecallbackdelay", info, &delay, 4), sim::RegStatus::Ok);
  EXPECT_EQ(delay, 7u);
  store.CloseKey(user);
  // Only the Wow6432Node key exists, so the native view finds nothing. No handle is opened, so
  // nothing needs closing.
  EXPECT_EQ(store.OpenKey(0, path, KEY_READ, sim::RegView::Native, user), sim::RegStatus::NotFound);
}

TEST_F(KernelRegistryTest, EnumerateAndDeleteKeys) {
  HANDLE key;
  ASSERT_EQ(Create(TestKey(), key), STATUS_SUCCESS);
  for (const char16_t* name : {u"Render", u"capture", u"Blue"}) {
    HANDLE sub;
    ASSERT_EQ(Create(name, sub, nullptr, key), STATUS_SUCCESS);
    ZwClose(sub);
  }
  std::vector<std::u16string> names;
  alignas(8) UCHAR buffer[536];
  ULONG needed;
  for (ULONG index = 0;; ++index) {
    NTSTATUS status = ZwEnumerateKey(key, index, KeyBasicInformation, buffer, sizeof buffer, &needed);
    if (status == STATUS_NO_MORE_ENTRIES) break;
    ASSERT_EQ(status, STATUS_SUCCESS);
    auto* info = reinterpret_cast<KEY_BASIC_INFORMATION*>(buffer);
    // KEY_BASIC_INFORMATION has a 16-byte fixed part ahead of the name.
    EXPECT_EQ(needed, 16 + info->NameLength);
    names.emplace_back(info->Name, info->NameLength / 2);
  }
  // Subkeys come back ordered by name without regard to case, not in creation order.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Blue", u"capture", u"Render"}));
  // Index 0 is "Blue": 16 + 8 = 24 bytes needed. Fifteen bytes fall short of the fixed part; 16
  // bytes hold it, with NameLength 8 and no room for the name.
  EXPECT_EQ(ZwEnumerateKey(key, 0, KeyBasicInformation, buffer, 15, &needed), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(needed, 24u);
  EXPECT_EQ(ZwEnumerateKey(key, 0, KeyBasicInformation, buffer, 16, &needed), STATUS_BUFFER_OVERFLOW);
  EXPECT_EQ(reinterpret_cast<KEY_BASIC_INFORMATION*>(buffer)->NameLength, 8u);

  // The key still has subkeys, so it cannot be deleted.
  EXPECT_EQ(ZwDeleteKey(key), STATUS_CANNOT_DELETE);
  HANDLE blue;
  ASSERT_EQ(Open(u"blue", blue, key, KEY_ALL_ACCESS), STATUS_SUCCESS);
  EXPECT_EQ(ZwDeleteKey(blue), STATUS_SUCCESS);
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"v");
  ULONG one = 1;
  // After the delete the handle stays open, but writes through it answer STATUS_KEY_DELETED;
  // closing it still succeeds.
  EXPECT_EQ(ZwSetValueKey(blue, &name, 0, REG_DWORD, &one, 4), STATUS_KEY_DELETED);
  EXPECT_EQ(ZwClose(blue), STATUS_SUCCESS);
  // Two subkeys are left, so index 2 is past the end.
  EXPECT_EQ(ZwEnumerateKey(key, 2, KeyBasicInformation, buffer, sizeof buffer, &needed), STATUS_NO_MORE_ENTRIES);
  ZwClose(key);
}

TEST_F(KernelRegistryTest, RegistryCallsRunAtPassiveLevelOnly) {
  kernel::VerifierCapture capture;
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  HANDLE key;
  // TestKey is never created in this test, so not-found is the expected answer either way. What
  // matters is that the call at DISPATCH_LEVEL gives exactly one verifier failure naming
  // ZwOpenKey.
  EXPECT_EQ(Open(TestKey(), key), STATUS_OBJECT_NAME_NOT_FOUND);
  KeLowerIrql(old);
  std::vector<std::string> failures = capture.Take();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].rfind("ZwOpenKey", 0), 0u) << failures[0];
}

// --- RtlQueryRegistryValues and friends

class QueryTableTest : public KernelRegistryTest {
 protected:
  void SetUp() override {
    KernelRegistryTest::SetUp();
    std::string error;
    // "Count" is 0x2a, which is 42, and "Format" is 20 bytes of REG_BINARY. The doubled
    // backslashes in the import text stand for one backslash in the stored name.
    ASSERT_EQ(store.Import("[HKEY_LOCAL_MACHINE\\Software\\Tests\\Kernel\\Query\\Properties]\n"
                           "\"Name\"=\"USB\\\\VID_1234&PID_0001\"\n"
                           "\"Count\"=dword:2a\n"
                           "\"Format\"=hex:01,00,00,00,28,00,00,00,fe,ff,02,00,80,bb,00,00,00,ee,02,00\n"
                           "\"List\"=multi:\"a\",\"b\"\n",
                           &error),
              sim::RegStatus::Ok)
        << error;
  }
  static constexpr const char16_t* kPath = u"\\Registry\\Machine\\Software\\Tests\\Kernel\\Query\\Properties";
};

TEST_F(QueryTableTest, DirectEntriesFillTheirTargets) {
  WCHAR nameBuffer[64];
  // MaximumLength is 128 bytes, enough room for the 21-character name and its NUL.
  UNICODE_STRING name{0, sizeof nameBuffer, nameBuffer};
  UNICODE_STRING list{};  // no buffer: the query allocates one
  ULONG count = 0, fallback = 0, untouched = 0xDEAD;
  LONG positive[16] = {64};  // a length, a type, then the data
  LONG negative[8] = {-32};  // the data alone
  WCHAR defaultText[] = u"fallback";
  UNICODE_STRING defaulted{};
  ULONG defaultValue = 9;
  // "count" is matched without regard to case and is marked required. The three "Absent" entries
  // show a DWORD default, a string default given length 0, and no default. The empty entry ends
  // the table.
  RTL_QUERY_REGISTRY_TABLE table[] = {
      {nullptr, RTL_QUERY_REGISTRY_DIRECT, const_cast<PWSTR>(u"Name"), &name, REG_NONE, nullptr, 0},
      {nullptr, RTL_QUERY_REGISTRY_DIRECT, const_cast<PWSTR>(u"List"), &list, REG_NONE, nullptr, 0},
      {nullptr, RTL_QUERY_REGISTRY_DIRECT | RTL_QUERY_REGISTRY_REQUIRED, const_cast<PWSTR>(u"count"), &count,
       REG_NONE, nullptr, 0},
      {nullptr, RTL_QUERY_REGISTRY_DIRECT, const_cast<PWSTR>(u"Format"), positive, REG_NONE, nullptr, 0},
      {nullptr, RTL_QUERY_REGISTRY_DIRECT, const_cast<PWSTR>(u"Format"), negative, REG_NONE, nullptr, 0},
      {nullptr, RTL_QUERY_REGISTRY_DIRECT, const_cast<PWSTR>(u"Absent"), &fallback, REG_DWORD, &defaultValue, 4},
      {nullptr, RTL_QUERY_REGISTRY_DIRECT, const_cast<PWSTR>(u"Absent"), &defaulted, REG_SZ, defaultText, 0},
      {nullptr, RTL_QUERY_REGISTRY_DIRECT, const_cast<PWSTR>(u"Absent"), &untouched, REG_NONE, nullptr, 0},
      {},
  };
  ASSERT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, kPath, table, nullptr, nullptr), STATUS_SUCCESS);

  EXPECT_EQ(std::u16string(name.Buffer, name.Length / 2), u"USB\\VID_1234&PID_0001");
  // A NUL is written right after Length.
  EXPECT_EQ(name.Buffer[name.Length / 2], 0);
  // Each string keeps its NUL; the list's closing NUL follows Length.
  EXPECT_EQ(std::u16string(list.Buffer, list.Length / 2 + 1), std::u16string(u"a\0b\0", 5));
  RtlFreeUnicodeString(&list);
  EXPECT_EQ(count, 42u);
  // A positive size gets the data length (20), then the type, then the data from the third LONG. A
  // negative size gets the data from the first LONG.
  EXPECT_EQ(positive[0], 20);
  EXPECT_EQ(positive[1], REG_BINARY);
  EXPECT_EQ(positive[2], 1);
  EXPECT_EQ(positive[3], 40);
  EXPECT_EQ(negative[0], 1) << "a negative size stores the data alone";
  EXPECT_EQ(negative[3], 48000);
  EXPECT_EQ(fallback, 9u) << "the default of a missing value";
  // A string default given length 0 is measured up to its NUL, so the copy holds "fallback".
  EXPECT_EQ(std::u16string(defaulted.Buffer, defaulted.Length / 2), u"fallback") << "a string default is measured";
  RtlFreeUnicodeString(&defaulted);
  EXPECT_EQ(untouched, 0xDEADu) << "no value, no default: the target is left alone";
}

TEST_F(QueryTableTest, DirectEntriesRefuseWhatDoesNotFit) {
  struct Row {
    const char16_t* value;
    ULONG flags;
    size_t targetBytes;
    LONG size;  // first LONG of a sized target
    NTSTATUS status;
  };
  // A sized target holds |size| bytes. With a positive size it needs 8 bytes of length and type
  // plus the 20 bytes of data, so 27 fails and 28 fits. With a negative size it needs only the
  // data, so -19 fails and -20 fits.
  const Row rows[] = {
      {u"Name", 0, 0, 0, STATUS_BUFFER_TOO_SMALL},              // 21 characters and a NUL in 42 bytes
      {u"Format", 0, 0, 27, STATUS_BUFFER_TOO_SMALL},           // 8 + 20 bytes needed
      {u"Format", 0, 0, -19, STATUS_BUFFER_TOO_SMALL},
      {u"Format", 0, 0, 28, STATUS_SUCCESS},
      {u"Format", 0, 0, -20, STATUS_SUCCESS},
      {u"Absent", RTL_QUERY_REGISTRY_REQUIRED, 0, 0, STATUS_OBJECT_NAME_NOT_FOUND},
  };
  for (const Row& row : rows) {
    alignas(8) UCHAR target[64] = {};
    WCHAR text[21];
    UNICODE_STRING string{0, sizeof text, text};
    void* context = target;
    // The "Name" row fills a UNICODE_STRING target; the other rows use a raw buffer whose first
    // LONG carries the size.
    if (std::u16string(row.value) == u"Name") context = &string;
    std::memcpy(target, &row.size, sizeof row.size);
    RTL_QUERY_REGISTRY_TABLE table[] = {
        {nullptr, RTL_QUERY_REGISTRY_DIRECT | row.flags, const_cast<PWSTR>(row.value), context, REG_NONE, nullptr, 0},
        {},
    };
    EXPECT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, kPath, table, nullptr, nullptr), row.status)
        << sim::Utf16ToUtf8(row.value) << " " << row.size;
  }

  RTL_QUERY_REGISTRY_TABLE callback[] = {
      {[](PWSTR, ULONG, PVOID, ULONG, PVOID, PVOID) -> NTSTATUS { return STATUS_SUCCESS; }, 0,
       const_cast<PWSTR>(u"Name"), nullptr, REG_NONE, nullptr, 0},
      {},
  };
  // A table entry with a query routine instead of RTL_QUERY_REGISTRY_DIRECT is answered with
  // STATUS_NOT_IMPLEMENTED.
  EXPECT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, kPath, callback, nullptr, nullptr), STATUS_NOT_IMPLEMENTED);
  ULONG count;
  RTL_QUERY_REGISTRY_TABLE direct[] = {
      {nullptr, RTL_QUERY_REGISTRY_DIRECT, const_cast<PWSTR>(u"Count"), &count, REG_NONE, nullptr, 0}, {}};
  EXPECT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, u"\\Registry\\Machine\\Software\\Tests\\Nothing", direct,
                                   nullptr, nullptr),
            STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST_F(QueryTableTest, RelativeFormsWriteAndCheck) {
  // The pin-name categories: keys under the control set's MediaCategories, made by the first write.
  const WCHAR category[] = u"\\MediaCategories\\{4C1D93B0-07A9-4B52-9F16-D3A0857E2C69}";
  // The category key does not exist yet; the first write below creates it.
  EXPECT_EQ(RtlCheckRegistryKey(RTL_REGISTRY_CONTROL, const_cast<PWSTR>(category)), STATUS_OBJECT_NAME_NOT_FOUND);
  const WCHAR text[] = u"Multichannel";
  ASSERT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_CONTROL, category, u"Name", REG_SZ, const_cast<WCHAR*>(text),
                                  sizeof text),
            STATUS_SUCCESS);
  ULONG zero = 0;
  ASSERT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_CONTROL, category, u"Display", REG_BINARY, &zero, 4), STATUS_SUCCESS);
  EXPECT_EQ(RtlCheckRegistryKey(RTL_REGISTRY_CONTROL, const_cast<PWSTR>(category)), STATUS_SUCCESS);
  // Neither Missing nor Deeper exists, and the write does not make intermediate keys, so it fails.
  EXPECT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_CONTROL, u"MediaCategories\\Missing\\Deeper", u"Name", REG_SZ,
                                  const_cast<WCHAR*>(text), sizeof text),
            STATUS_OBJECT_NAME_NOT_FOUND);

  WCHAR buffer[16];
  UNICODE_STRING name{0, sizeof buffer, buffer};
  RTL_QUERY_REGISTRY_TABLE table[] = {
      {nullptr, RTL_QUERY_REGISTRY_DIRECT, const_cast<PWSTR>(u"Name"), &name, REG_NONE, nullptr, 0}, {}};
  // `category + 1` skips the leading backslash; the relative path works either way.
  ASSERT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_CONTROL, category + 1, table, nullptr, nullptr), STATUS_SUCCESS)
      << "with or without the leading '\\'";
  EXPECT_EQ(std::u16string(name.Buffer, name.Length / 2), u"Multichannel");
  sim::RegHandle control;
  ASSERT_EQ(store.OpenKey(0, u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\MediaCategories", KEY_READ,
                          sim::RegView::Native, control),
            sim::RegStatus::Ok);
  std::u16string first;
  // Index 0 names the category just written.
  EXPECT_EQ(store.EnumKey(control, 0, first), sim::RegStatus::Ok);
  EXPECT_EQ(first, u"{4C1D93B0-07A9-4B52-9F16-D3A0857E2C69}");
  store.CloseKey(control);
  sim::RegHandle written;
  ASSERT_EQ(store.OpenKey(0, std::u16string(u"\\Registry\\Machine\\System\\CurrentControlSet\\Control") + category,
                          KEY_ALL_ACCESS, sim::RegView::Native, written),
            sim::RegStatus::Ok);
  // Deletes the written category key so the shared store keeps nothing from this test under the
  // control set.
  EXPECT_EQ(store.DeleteKey(written), sim::RegStatus::Ok);
  store.CloseKey(written);

  // A key handle serves as the base too.
  HANDLE key;
  ASSERT_EQ(Open(kPath, key), STATUS_SUCCESS);
  ULONG count = 0;
  RTL_QUERY_REGISTRY_TABLE byHandle[] = {
      {nullptr, RTL_QUERY_REGISTRY_DIRECT, const_cast<PWSTR>(u"Count"), &count, REG_NONE, nullptr, 0}, {}};
  // With RTL_REGISTRY_HANDLE the open handle is passed in place of a path.
  EXPECT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_HANDLE, static_cast<PCWSTR>(key), byHandle, nullptr, nullptr),
            STATUS_SUCCESS);
  EXPECT_EQ(count, 42u);
  ZwClose(key);
}

}  // namespace
