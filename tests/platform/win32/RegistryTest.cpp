// advapi32's registry over the machine's store: values of every kind the programs read, the two views
// and the 32-bit-process switch, enumeration, deletion, and no handle left open by any call.
#include <sim/RegistryStore.h>
#include <sim/Win32Process.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Win32TestSupport.h"

namespace {

// Every test leaves the store with the handles it found, and the process 64-bit.
class RegistryTest : public ::testing::Test {
 protected:
  // Records the store's open-key count before each test, so TearDown can require that every handle
  // the test opened was closed again.
  void SetUp() override { openBefore_ = sim::RegistryStore::Instance().OpenKeyCount(); }
  void TearDown() override {
    // The process is switched back to 64-bit before the count is compared, so the next test never
    // starts in the redirected 32-bit view, even when this one stopped midway.
    sim::SetThirtyTwoBitProcess(false);
    EXPECT_EQ(sim::RegistryStore::Instance().OpenKeyCount(), openBefore_);
  }

  // Creates or opens the key with full access plus any view flag in extra. On failure the EXPECT
  // reports the path and the returned key stays null, so the caller goes on with a null handle.
  static HKEY Create(HKEY root, const char16_t* path, REGSAM extra = 0) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS | extra, nullptr, &key, nullptr),
              ERROR_SUCCESS)
        << win32test::Narrow(path);
    return key;
  }
  static void SetDword(HKEY key, const char16_t* name, DWORD value) {
    // REG_DWORD data is passed as the four raw bytes of value, with a size of exactly 4.
    EXPECT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), ERROR_SUCCESS);
  }
  static void SetText(HKEY key, const char16_t* name, std::u16string_view text) {
    // Copies the text into a std::u16string so the data ends in a terminator, which the size
    // counts: "abc" is written as (3 + 1) * 2 = 8 bytes, and the empty string as 2.
    std::u16string terminated(text);
    EXPECT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(terminated.c_str()),
                             static_cast<DWORD>((terminated.size() + 1) * 2)),
              ERROR_SUCCESS);
  }
  // The DWORD under HKLM\<path>, opened with `access`; 0 when it cannot be read.
  static DWORD ReadDword(const char16_t* path, const char16_t* name, REGSAM access) {
    HKEY key;
    // A failed open returns 0 and leaves key untouched, so callers cannot tell a missing key from
    // a stored zero; the view rows use 0 to mean missing.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, access, &key) != ERROR_SUCCESS) return 0;
    DWORD value = 0, size = 4;
    LSTATUS status = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    // The key is closed before the status is looked at, so neither the success path nor the
    // failure path leaves a handle for TearDown to count.
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? value : 0;
  }

  size_t openBefore_ = 0;
};

TEST_F(RegistryTest, ValuesRoundTrip) {
  // This handle stays open through all the reads below and is closed only after the narrow-form
  // checks.
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Ostrand\\Values");
  DWORD disposition = 0;
  HKEY again;
  // Creating a key that already exists opens it, and the disposition must say so; the extra handle
  // is closed at once.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Ostrand\\Values", 0, nullptr, 0, KEY_READ, nullptr, &again,
                            &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
  RegCloseKey(again);

  // The last character is above the Basic Multilingual Plane and takes a surrogate pair, so the
  // text is 10 UTF-16 units and is stored as (10 + 1) * 2 = 22 bytes.
  const std::u16string text = u"Gr\u00fc\u00dfe \u20ac \U0001F3B5";
  SetText(key, u"Text", text);
  // An empty REG_SZ still stores its terminator, the 2 bytes the query reads back below.
  SetText(key, u"Empty", u"");
  SetDword(key, u"Count", 5);
  // Seven bytes is an odd length that no whole number of UTF-16 units fills; the bytes must come
  // back one for one with their own size.
  const BYTE record[] = {9, 0, 0, 0, 1, 2, 3};
  ASSERT_EQ(RegSetValueExW(key, u"Record", 0, REG_BINARY, record, sizeof record), ERROR_SUCCESS);

  // Size first, then the data, as the programs read.
  DWORD type = 0, size = 0;
  // A null data pointer asks only for the type and the size, in bytes, including the terminator.
  ASSERT_EQ(RegQueryValueExW(key, u"Text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_SZ));
  EXPECT_EQ(size, (text.size() + 1) * 2);
  std::vector<BYTE> data(size);
  // The name is matched without regard to case, and size still holds 22 from the first call,
  // exactly enough room.
  ASSERT_EQ(RegQueryValueExW(key, u"TEXT", nullptr, &type, data.data(), &size), ERROR_SUCCESS);  // any case
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(data.data())), text);

  // Four bytes cannot hold 22, so the call fails with ERROR_MORE_DATA and writes the needed 22
  // back into size.
  size = 4;  // too small: the size needed comes back
  EXPECT_EQ(RegQueryValueExW(key, u"Text", nullptr, nullptr, data.data(), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, (text.size() + 1) * 2);

  size = 100;
  // The size that comes back is the 2 bytes stored, whatever size held on entry.
  ASSERT_EQ(RegQueryValueExW(key, u"Empty", nullptr, &type, data.data(), &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 2u);
  // data has 22 bytes, enough for the 7-byte record; the returned size of 7 bounds the comparison.
  size = static_cast<DWORD>(data.size());
  ASSERT_EQ(RegQueryValueExW(key, u"Record", nullptr, &type, data.data(), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_BINARY));
  EXPECT_EQ(std::vector<BYTE>(data.begin(), data.begin() + size), std::vector<BYTE>(record, record + sizeof record));

  // A missing value fails with ERROR_FILE_NOT_FOUND even when only its size is asked for.
  EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // A data buffer without a size to bound it is refused.
  EXPECT_EQ(RegQueryValueExW(key, u"Text", nullptr, nullptr, data.data(), nullptr), ERROR_INVALID_PARAMETER);

  // The narrow form: a UTF-8 name in, text as UTF-8 out, sized in its own bytes.
  char narrow[64];
  // The narrow form sizes text in UTF-8 bytes. The ü and ß take 2 bytes each, the € 3 and the last
  // character 4, so the text is 16 bytes, plus 1 for the terminator: 17, which fits in 64.
  size = sizeof narrow;
  ASSERT_EQ(RegQueryValueExA(key, "Text", nullptr, &type, reinterpret_cast<BYTE*>(narrow), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::string(narrow), win32test::Narrow(text));
  EXPECT_EQ(size, win32test::Narrow(text).size() + 1);
  // Three bytes are short of 17, so ERROR_MORE_DATA returns the UTF-8 size, not the UTF-16 size of
  // 22.
  size = 3;
  EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, nullptr, reinterpret_cast<BYTE*>(narrow), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, win32test::Narrow(text).size() + 1);
  DWORD count = 0;
  // A REG_DWORD read through the narrow form comes back as its 4 bytes; only text is converted.
  size = 4;
  ASSERT_EQ(RegQueryValueExA(key, "Count", nullptr, &type, reinterpret_cast<BYTE*>(&count), &size), ERROR_SUCCESS);
  EXPECT_EQ(count, 5u);
  RegCloseKey(key);

  // A predefined root may be queried directly.
  HKEY ostrand = nullptr;
  // Path lookup ignores case, so the upper-case spelling opens the key that was created in mixed
  // case.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\OSTRAND\\VALUES", 0, KEY_READ, &ostrand), ERROR_SUCCESS);
  RegCloseKey(ostrand);
}

TEST_F(RegistryTest, ViewsAndThe32BitProcess) {
  // Both calls name the same path, but KEY_WOW64_64KEY and KEY_WOW64_32KEY place the keys in
  // separate views, so each holds its own Bits value.
  HKEY native = Create(HKEY_LOCAL_MACHINE, u"Software\\Ostrand\\View", KEY_WOW64_64KEY);
  HKEY wow = Create(HKEY_LOCAL_MACHINE, u"Software\\Ostrand\\View", KEY_WOW64_32KEY);
  SetDword(native, u"Bits", 64);
  SetDword(wow, u"Bits", 32);
  // Sub is created through the 64-bit handle without a flag, so it exists only in the 64-bit view,
  // which the last row relies on.
  HKEY nativeSub = Create(native, u"Sub");
  SetDword(nativeSub, u"Bits", 64);
  RegCloseKey(nativeSub);
  RegCloseKey(native);
  RegCloseKey(wow);

  // Each row sets the process's bitness, opens path with KEY_READ plus flags and expects that Bits
  // value, or 0 when the key cannot be opened or read.
  struct Row {
    bool thirtyTwoBit;
    REGSAM flags;
    const char16_t* path;
    DWORD expected;
  };
  // An explicit view flag wins over the process's bitness. With no flag, a 64-bit process sees the
  // 64-bit view and a 32-bit process is redirected.
  const Row rows[] = {
      {false, 0, u"Software\\Ostrand\\View", 64},
      {false, KEY_WOW64_64KEY, u"Software\\Ostrand\\View", 64},
      {false, KEY_WOW64_32KEY, u"Software\\Ostrand\\View", 32},
      {true, 0, u"Software\\Ostrand\\View", 32},  // redirected to Wow6432Node
      {true, KEY_WOW64_64KEY, u"Software\\Ostrand\\View", 64},
      {true, KEY_WOW64_32KEY, u"Software\\Ostrand\\View", 32},
      // The 32-bit values are reached natively by their real path.
      {false, 0, u"Software\\Wow6432Node\\Ostrand\\View", 32},
      {true, 0, u"Software\\Ostrand\\View\\Sub", 0},  // the sub-key exists in the 64-bit view only
  };
  for (const Row& row : rows) {
    sim::SetThirtyTwoBitProcess(row.thirtyTwoBit);
    // The message names the path, the bitness and the flags, so a failing row can be told from the
    // others.
    EXPECT_EQ(ReadDword(row.path, u"Bits", KEY_READ | row.flags), row.expected)
        << win32test::Narrow(row.path) << (row.thirtyTwoBit ? " 32-bit" : " 64-bit") << " flags " << row.flags;
  }

  // A sub-key opened without a flag stays in its parent's view.
  sim::SetThirtyTwoBitProcess(true);
  HKEY parent, sub;
  // The 32-bit process reaches the 64-bit parent through the flag. The unflagged open of Sub below
  // succeeds only because it inherits that view, while the path-based row above found no Sub.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Ostrand\\View", 0, KEY_READ | KEY_WOW64_64KEY, &parent),
            ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExW(parent, u"Sub", 0, KEY_READ, &sub), ERROR_SUCCESS);
  RegCloseKey(sub);
  RegCloseKey(parent);

  BOOL wow64 = FALSE;
  // IsWow64Process reflects the switch set by SetThirtyTwoBitProcess(true).
  ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
  EXPECT_TRUE(wow64);
  // The same answer through kernel32 by name, as programs ask when they may run on older systems.
  auto isWow64 = reinterpret_cast<BOOL (*)(HANDLE, PBOOL)>(GetProcAddress(GetModuleHandleW(u"kernel32"), "IsWow64Process"));
  ASSERT_NE(isWow64, nullptr);
  sim::SetThirtyTwoBitProcess(false);
  ASSERT_TRUE(isWow64(GetCurrentProcess(), &wow64));
  EXPECT_FALSE(wow64);

  HKEY key;
  // Asking for both views at once is refused with ERROR_INVALID_PARAMETER.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ | KEY_WOW64_32KEY | KEY_WOW64_64KEY, &key),
            ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, SubKeysEnumerateInNameOrderWithTheirStoredCase) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Ostrand\\List");
  // Names of 4, 5 and 15 characters are created out of sorted order; each sub-key handle is closed
  // at once, since only the names matter.
  for (const char16_t* name : {u"beta", u"Alpha", u"gamma-long-name"}) RegCloseKey(Create(key, name));
  SetDword(key, u"Value", 1);

  // classLength starts at 7 and keyClass holds "x", so the test can see both overwritten: the key
  // has no class, giving length 0 and an empty string.
  DWORD subKeys = 0, maxSubKey = 0, values = 0, maxValueName = 0, maxValue = 0, classLength = 7;
  WCHAR keyClass[8] = u"x";
  FILETIME written{1, 1};
  ASSERT_EQ(RegQueryInfoKeyW(key, keyClass, &classLength, nullptr, &subKeys, &maxSubKey, nullptr, &values,
                             &maxValueName, &maxValue, nullptr, &written),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 3u);
  // The lengths leave out the terminator: the longest sub-key name, "gamma-long-name", is 15, the
  // only value name, "Value", is 5, and its DWORD data is 4 bytes.
  EXPECT_EQ(maxSubKey, 15u);
  EXPECT_EQ(values, 1u);
  EXPECT_EQ(maxValueName, 5u);
  EXPECT_EQ(maxValue, 4u);
  EXPECT_EQ(classLength, 0u);
  EXPECT_EQ(keyClass[0], 0);

  std::vector<std::string> names;
  WCHAR name[256];
  for (DWORD index = 0;; ++index) {
    // length goes in as the buffer's capacity in characters and comes out as the name's length
    // without its terminator, so it is reset on each pass.
    DWORD length = 256;
    LSTATUS status = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(status, ERROR_SUCCESS);
    EXPECT_EQ(length, std::u16string(name).size());
    names.push_back(win32test::Narrow(name));
  }
  // The sort ignores case, which puts "Alpha" before "beta", and each name keeps the case it was
  // created with.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma-long-name"}));
  DWORD small = 5;  // "Alpha" needs 6 with its terminator
  EXPECT_EQ(RegEnumKeyExW(key, 0, name, &small, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  RegCloseKey(key);
}

TEST_F(RegistryTest, DeletingKeys) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Ostrand\\Doomed");
  RegCloseKey(Create(key, u"Leaf"));
  // A key that still has a sub-key cannot be deleted: the call is refused with ERROR_ACCESS_DENIED
  // rather than deleting the whole tree.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Ostrand\\Doomed"), ERROR_ACCESS_DENIED);  // has a sub-key
  // The sub-key is found without regard to case; a second delete of it finds nothing.
  EXPECT_EQ(RegDeleteKeyW(key, u"LEAF"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(key, u"Leaf"), ERROR_FILE_NOT_FOUND);
  // With Leaf gone, the empty key can be deleted even though key is still open on it.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Ostrand\\Doomed"), ERROR_SUCCESS);
  // The open handle outlives its key.
  DWORD size = 0;
  // Queries through the surviving handle fail with ERROR_KEY_DELETED, not with a missing-value
  // error.
  EXPECT_EQ(RegQueryValueExW(key, u"x", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  // Closing the surviving handle still succeeds and keeps TearDown's count level; a second close
  // finds no handle.
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  // Closing a predefined root succeeds and has no effect.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);  // predefined keys need no closing
}

TEST_F(RegistryTest, MissingKeysAndBadArguments) {
  // A sentinel value shows that a failed open leaves the output as it was.
  HKEY key = reinterpret_cast<HKEY>(-1);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\No\\Such\\Key", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, reinterpret_cast<HKEY>(-1));  // untouched
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
  // The fifth argument is the options word; 1 asks for a volatile key, which the store refuses.
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Volatile", 0, nullptr, 1, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_INVALID_PARAMETER);
  DWORD size = 0;
  // A value queried directly on the root follows the same not-found rule as on an opened key.
  EXPECT_EQ(RegQueryValueExW(HKEY_LOCAL_MACHINE, u"NoValue", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // Writing needs a handle opened for it.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD one = 1;
  // The handle was opened with KEY_READ only, so a write through it is refused.
  EXPECT_EQ(RegSetValueExW(key, u"x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_ACCESS_DENIED);
  RegCloseKey(key);
}

}  // namespace
