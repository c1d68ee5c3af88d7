// Resources embedded at build time, found by module, type and name; and the machine's default locales.
#include <sim/Locale.h>
#include <sim/Modules.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// The Windows path the test library is installed at and then loaded from.
constexpr const char16_t* kModule = u"C:\\Program Files\\Ostrand Test\\ResourceModule.dll";

// Reads a host file whole, in binary, as the expected bytes; an unreadable file gives an empty
// string, which the callers assert against.
std::string HostFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// The bytes of a resource, or nullopt-like "missing" with the error kept.
struct Found {
  // When false, error holds GetLastError from the failed lookup and bytes stays empty.
  bool found = false;
  DWORD error = 0;
  std::string bytes;
};

Found Resource(HMODULE module, LPCWSTR name, LPCWSTR type) {
  Found result;
  // Cleared first, so the error recorded belongs to FindResourceW alone.
  SetLastError(0);
  HRSRC resource = FindResourceW(module, name, type);
  if (resource == nullptr) {
    result.error = GetLastError();
    return result;
  }
  result.found = true;
  DWORD size = SizeofResource(module, resource);
  // The data pointer comes from locking the loaded handle, and SizeofResource bounds the copy into
  // bytes.
  const void* data = LockResource(LoadResource(module, resource));
  EXPECT_NE(data, nullptr);  // also for an empty resource
  result.bytes.assign(static_cast<const char*>(data), size);
  return result;
}

TEST(ResourcesTest, TheProgramFindsItsOwnResourcesByNameAndTypeWithoutCase) {
  std::string expected = HostFile(PROGRAM_DOC_FILE);
  ASSERT_FALSE(expected.empty());
  // A null module and the program's own module handle must both find the program's resources.
  for (HMODULE module : {HMODULE(nullptr), GetModuleHandleW(nullptr)}) {
    Found doc = Resource(module, u"PROGRAM_DOC", u"VLXML");
    ASSERT_TRUE(doc.found) << doc.error;
    EXPECT_EQ(doc.bytes, expected);
    // Both the name and the type are matched without regard to case.
    EXPECT_EQ(Resource(module, u"program_doc", u"vlxml").bytes, expected);
  }
}

TEST(ResourcesTest, AnEmptyResourceIsFoundWithSizeZero) {
  Found empty = Resource(nullptr, u"EMPTY_DOC", u"VLXML");
  ASSERT_TRUE(empty.found) << empty.error;
  EXPECT_EQ(empty.bytes.size(), 0u);
}

TEST(ResourcesTest, NumberedTypesAndNamesMatchTheirTextForms) {
  std::string expected = HostFile(NUMBERED_FILE);
  ASSERT_EQ(expected.size(), 11u);
  struct Row {
    LPCWSTR name;
    LPCWSTR type;
  } rows[] = {
      {MAKEINTRESOURCEW(1), RT_VERSION},
      {u"#1", u"#16"},
      {u"#0001", RT_VERSION},
      {MAKEINTRESOURCEW(1), u"#016"},
  };
  // A number given through MAKEINTRESOURCEW and a "#" text of the same decimal value name the same
  // resource, leading zeros included; RT_VERSION is type 16, so "#16" and "#016" match it.
  for (const Row& row : rows) EXPECT_EQ(Resource(nullptr, row.name, row.type).bytes, expected);
  EXPECT_EQ(Resource(nullptr, MAKEINTRESOURCEW(2), RT_VERSION).error, DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
  // Without the '#', "1" is a name string, and no resource has that name.
  EXPECT_EQ(Resource(nullptr, u"1", RT_VERSION).error, DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));  // a text, not a number
}

TEST(ResourcesTest, MissingResourcesSayWhatIsMissing) {
  EXPECT_EQ(Resource(nullptr, u"NO_SUCH_DOC", u"VLXML").error, DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
  // An existing name under an unknown type reports the type as missing; a module with no resources
  // at all reports the data as missing.
  EXPECT_EQ(Resource(nullptr, u"PROGRAM_DOC", u"GDIPLUS").error, DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND));
  EXPECT_EQ(Resource(GetModuleHandleW(u"kernel32.dll"), u"PROGRAM_DOC", u"VLXML").error,
            DWORD(ERROR_RESOURCE_DATA_NOT_FOUND));  // a library of the layer's own has none
  EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
  EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
}

TEST(ResourcesTest, ALoadedLibraryHasItsOwnResourcesUntilItIsUnloaded) {
  // The built library is copied to the Windows path first, since LoadLibraryW looks for it there.
  ASSERT_TRUE(sim::InstallModule(RESOURCE_MODULE_FILE, kModule));
  HMODULE module = LoadLibraryW(kModule);
  ASSERT_NE(module, nullptr) << GetLastError();
  Found doc = Resource(module, u"MODULE_DOC", u"VLXML");
  ASSERT_TRUE(doc.found) << doc.error;
  EXPECT_EQ(doc.bytes, "<Doc>module</Doc>");
  // Neither sees the other's resources.
  EXPECT_EQ(Resource(module, u"PROGRAM_DOC", u"VLXML").error, DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(Resource(nullptr, u"MODULE_DOC", u"VLXML").error, DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));

  ASSERT_TRUE(FreeLibrary(module));
  // Once freed, the handle finds no resources at all, the same answer as for a module without any.
  EXPECT_EQ(Resource(module, u"MODULE_DOC", u"VLXML").error, DWORD(ERROR_RESOURCE_DATA_NOT_FOUND));
  // Loaded again, it registers again.
  module = LoadLibraryW(kModule);
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(Resource(module, u"MODULE_DOC", u"VLXML").found);
  FreeLibrary(module);
}

TEST(LocaleTest, TheDefaultLocalesAreEnglishUntilATestSetsOthers) {
  EXPECT_EQ(GetUserDefaultLCID(), 0x0409u);
  EXPECT_EQ(GetSystemDefaultLangID(), 0x0409);
  sim::SetUserDefaultLocale(0x0C04);
  // GetSystemDefaultLangID keeps the low 16 bits of the locale, turning 0x10407 into 0x0407, and
  // PRIMARYLANGID keeps the low 10 bits of that, 0x07.
  sim::SetSystemDefaultLocale(0x10407);  // a sort order above the language identifier
  EXPECT_EQ(GetUserDefaultLCID(), 0x0C04u);
  EXPECT_EQ(GetUserDefaultLangID(), 0x0C04);
  EXPECT_EQ(GetSystemDefaultLCID(), 0x10407u);
  EXPECT_EQ(GetSystemDefaultLangID(), 0x0407);
  EXPECT_EQ(PRIMARYLANGID(GetSystemDefaultLangID()), 0x07);
  // Restores the defaults that the first two checks expect, so later tests start from them.
  sim::SetUserDefaultLocale(sim::kDefaultLocale);
  sim::SetSystemDefaultLocale(sim::kDefaultLocale);
}

}  // namespace
