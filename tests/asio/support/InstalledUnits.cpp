#include "InstalledUnits.h"

namespace asiotest {

void InstalledUnits::Install() {
  test::InstallHalvern(test::kHalvernPath);
  test::SetLibraryRegistryValues(test::kHalvernFolder, u"Halvern.dll");
  halvern.Load();
}

InstalledUnits::~InstalledUnits() {
  halvern.Unload();
  test::RemoveDriverKey();
}

DeviceRecord InstalledUnits::List(const std::u16string& controlPath) {
  DeviceRecord record = test::Record(next_++);
  EXPECT_EQ(halvern.AddDevice(&record), 0);
  if (controlPath.empty()) return record;
  std::u16string key = kDriverRegistryKey;
  constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  for (int i = 0; i < 32; ++i) {
    // Under the driver key, each record byte becomes two hex digits: bytes 0–15 follow a backslash
    // and bytes 16–31 follow \Instances\. For example, 0x3A becomes "3A".
    if (i % 16 == 0) key += i == 0 ? u"\\" : u"\\Instances\\";
    key += kDigits[record.bytes[i] >> 4];
    key += kDigits[record.bytes[i] & 0xF];
  }
  HKEY instance = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr,
                            &instance, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(instance, kLastPathValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(controlPath.c_str()),
                           DWORD((controlPath.size() + 1) * sizeof(char16_t))),
            ERROR_SUCCESS);
  RegCloseKey(instance);
  return record;
}

}  // namespace asiotest
