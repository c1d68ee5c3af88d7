// The ini-file library proxy with the real library and its broken builds, loaded as the panel loads them:
// from the program's folder, by full path.
#include "Utilities/Tollard.h"

#include <sim/Modules.h>
#include <sim/Win32Process.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "MachineFiles.h"
#include "Utilities/ProcessObjects.h"
#include "Utilities/TollardProxy.h"

namespace {

using VL::LTollard;
using VL::RCPtr;
using WideString = VL::StringT<WCHAR, char>;

// SetUpTestSuite makes this the running program's path. Its folder, kProgramFolder, is where Load
// looks when given an empty folder, so the two constants must stay in step.
constexpr const char16_t* kProgram = u"C:\\Program Files\\Ostrand\\Panel\\Panel.exe";
constexpr const char16_t* kProgramFolder = u"C:\\Program Files\\Ostrand\\Panel";
// Created once for the suite; Open keeps one settings file per test here, named after the test.
constexpr const char16_t* kSettingsFolder = u"C:\\ProgramData\\Ostrand\\TollardProxyTest";

WideString Text(const char16_t* text) { return WideString(text); }
// count goes through size_t, so it must not be negative. For example, Repeat(u'a', 1023) gives
// 1023 'a's, which is 1023 bytes in UTF-8.
WideString Repeat(char16_t c, int count) { return WideString(std::u16string(static_cast<size_t>(count), c).c_str()); }

// Gives the full path of the loaded module with that name, which tells which copy Load took.
std::u16string ModulePath(const char16_t* windowsPath) {
  WCHAR path[MAX_PATH] = {};
  GetModuleFileNameW(GetModuleHandleW(windowsPath), path, MAX_PATH);
  return path;
}

class TollardProxyTest : public ::testing::Test {
 protected:
  // Runs once before any test of the suite, so the program path is set before any Load resolves
  // the program's folder.
  static void SetUpTestSuite() {
    ASSERT_TRUE(sim::SetProgramPath(kProgram));
    vltest::MakeFolder(kSettingsFolder);
  }
  // Each test gets a fresh proxy, so a library one test loaded is not seen as loaded already by
  // the next.
  void SetUp() override { tollard_ = LTollard::Create(); }
  // The proxy is dropped before its library file is deleted. Only the copy in the program's folder
  // is removed here; copies installed in other folders stay unless a test deletes them itself.
  void TearDown() override {
    tollard_ = nullptr;
    DeleteFileW((std::u16string(kProgramFolder) + u"\\Tollard.dll").c_str());
  }

  // Copies the built library hostFile into folder as Tollard.dll. The ASSERT stops only this
  // helper, not the calling test.
  static void Install(const char* hostFile, const std::u16string& folder) {
    ASSERT_TRUE(sim::InstallModule(hostFile, folder + u"\\Tollard.dll"));
  }
  // Opens a settings file of this test's own.
  int Open() {
    // The path is kSettingsFolder\<test name>.ini, so tests do not share settings, and a reopen in
    // the same test finds what was set before.
    std::u16string path = std::u16string(kSettingsFolder) + u"\\" +
                          WideString(::testing::UnitTest::GetInstance()->current_test_info()->name()).GetText() +
                          u".ini";
    int handle = -1;
    // A failed open writes 0 into handle, as the test without the library shows, and the check
    // below rejects that.
    EXPECT_EQ(tollard_->OpenIniFile(WideString(path.c_str()), Text(u"1_0_0"), Text(u"Panel"), &handle), 0);
    EXPECT_NE(handle, 0);
    return handle;
  }

  RCPtr<LTollard> tollard_;
};

// Before any Load succeeds, every call fails, yet each still fills its output: the int and text
// getters give the default, the key name comes back empty and the handle is 0.
TEST_F(TollardProxyTest, WithoutTheLibraryEveryOperationHasItsAnswer) {
  // The empty folder means the program's folder, where nothing is installed in this test.
  EXPECT_EQ(tollard_->Load(VL::GetEmptyWideString()), E_FAIL);
  int value = -1;
  EXPECT_EQ(tollard_->GetIniValueInt(1, Text(u"RendererType"), 1, &value), E_FAIL);
  EXPECT_EQ(value, 1);
  EXPECT_FALSE(tollard_->DoesNodeExist(1, Text(u"RendererType")));
  WideString text(u"stale");
  EXPECT_EQ(tollard_->GetIniValueStr(1, Text(u"Skin"), Text(u"Default"), text), E_FAIL);
  EXPECT_EQ(text, Text(u"Default"));
  EXPECT_EQ(tollard_->GetKeyNameAt(1, WideString(), 0, text), E_FAIL);
  EXPECT_TRUE(text.IsEmpty());
  int handle = -1;
  EXPECT_EQ(tollard_->OpenIniFile(Text(u"C:\\x.ini"), Text(u"1_0_0"), Text(u"Panel"), &handle), E_FAIL);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(tollard_->SetIniValueInt(1, Text(u"RendererType"), 2), E_FAIL);
  // Unload with nothing loaded answers 1, not a failure.
  EXPECT_EQ(tollard_->Unload(), 1);
}

TEST_F(TollardProxyTest, EmptyFolderIsTheProgramsFolderNeverTheSearchOrder) {
  // A library the search order would find: the proxy does not take it.
  Install(TOLLARD_FILE, u"C:\\Windows\\System32");
  // The empty folder means the program's folder, which holds no copy yet, so this fails even
  // though System32 holds one.
  EXPECT_EQ(tollard_->Load(WideString()), E_FAIL);

  Install(TOLLARD_FILE, kProgramFolder);
  EXPECT_EQ(tollard_->Load(WideString()), S_OK);
  // The module loaded is the program-folder copy, matched by its full path.
  EXPECT_EQ(ModulePath(u"Tollard.dll"), std::u16string(kProgramFolder) + u"\\Tollard.dll");
  EXPECT_EQ(tollard_->Load(WideString()), 1);  // loaded already: nothing done
  EXPECT_EQ(tollard_->Unload(), S_OK);
  EXPECT_EQ(tollard_->Unload(), 1);
  // TearDown removes only the program-folder copy, so the System32 copy is deleted here.
  DeleteFileW(u"C:\\Windows\\System32\\Tollard.dll");
}

TEST_F(TollardProxyTest, FolderWithOrWithoutTrailingSeparator) {
  Install(TOLLARD_FILE, u"C:\\Tollard\\Plain");
  // Both spellings load, so the proxy must join folder and file name the same way with or without
  // the trailing backslash.
  for (const char16_t* folder : {u"C:\\Tollard\\Plain", u"C:\\Tollard\\Plain\\"}) {
    EXPECT_EQ(tollard_->Load(Text(folder)), S_OK);
    EXPECT_EQ(tollard_->Unload(), S_OK);
  }
}

TEST_F(TollardProxyTest, MissingExportAnswersAsNotLoaded) {
  Install(TOLLARD_MISSING_EXPORT_FILE, u"C:\\Tollard\\MissingExport");
  // Load reports E_FAIL for this build, yet the next Load answers 1, so the module stays loaded
  // and the calls below still reach it.
  EXPECT_EQ(tollard_->Load(Text(u"C:\\Tollard\\MissingExport")), E_FAIL);
  EXPECT_EQ(tollard_->Load(Text(u"C:\\Tollard\\MissingExport")), 1);  // loaded all the same
  int handle = Open();
  EXPECT_EQ(tollard_->SetArrayItemAt(handle, Text(u"List"), 0, Text(u"one")), 0);
  // The removal fails with E_FAIL and leaves the item in place, as the count of 1 below shows.
  EXPECT_EQ(tollard_->RemoveArrayItemAt(handle, Text(u"List"), 0), E_FAIL);
  int count = -1;
  EXPECT_EQ(tollard_->GetArrayCount(handle, Text(u"List"), &count), 0);
  EXPECT_EQ(count, 1);
}

TEST_F(TollardProxyTest, TextsOfAnyLengthAndNonAsciiRoundTrip) {
  Install(TOLLARD_FILE, kProgramFolder);
  ASSERT_EQ(tollard_->Load(WideString()), S_OK);
  int handle = Open();
  // 1023 bytes and the terminator fit the first buffer; longer texts come back through the second call.
  struct Row {
    const char* what;
    WideString key;
    WideString value;
  };
  const Row rows[] = {
      {"1023 bytes", Text(u"Short"), Repeat(u'a', 1023)},
      {"1024 bytes", Text(u"Edge"), Repeat(u'b', 1024)},
      {"5000 bytes", Text(u"Long"), Repeat(u'c', 5000)},
      {"non-ASCII key and value", Text(u"Gr\u00FC\u00DFe\\\u65E5\u672C"), Text(u"\u20AC \U0001D11E \u00E9")},
      {"non-ASCII past the first buffer", Text(u"LongWide"), Repeat(u'\u00E9', 2000)},  // 4000 bytes of UTF-8
      {"empty", Text(u"Empty"), WideString()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(tollard_->SetIniValueStr(handle, row.key, row.value), 0);
    WideString out;
    EXPECT_EQ(tollard_->GetIniValueStr(handle, row.key, Text(u"default"), out), 0);
    EXPECT_EQ(out, row.value);
  }
  WideString out;
  // A missing key returns nonzero and gives the default, unlike the empty row, which found its
  // empty value.
  EXPECT_NE(tollard_->GetIniValueStr(handle, Text(u"Missing"), Text(u"default"), out), 0);
  EXPECT_EQ(out, Text(u"default"));

  // The other two text getters share the protocol.
  WideString longName = Repeat(u'k', 1500);
  // The backslash puts longName as a key under node Names, so GetKeyNameAt must bring back 1500
  // characters, past the first buffer.
  ASSERT_EQ(tollard_->SetIniValueInt(handle, Text(u"Names\\") + longName, 5), 0);
  EXPECT_EQ(tollard_->GetKeyNameAt(handle, Text(u"Names"), 0, out), 0);
  EXPECT_EQ(out, longName);
  ASSERT_EQ(tollard_->SetArrayItemAt(handle, Text(u"Items"), 0, Repeat(u'i', 3000)), 0);
  EXPECT_EQ(tollard_->GetArrayItemAt(handle, Text(u"Items"), 0, out), 0);
  EXPECT_EQ(out, Repeat(u'i', 3000));
  EXPECT_TRUE(tollard_->DoesNodeExist(handle, Text(u"Items")));
}

TEST_F(TollardProxyTest, ValueSetIsFoundAfterReload) {
  Install(TOLLARD_FILE, kProgramFolder);
  ASSERT_EQ(tollard_->Load(WideString()), S_OK);
  int handle = Open();
  int value = -1;
  // GetIniValueInt answers 1 when it falls back to the default and 0 when the key is found, as the
  // read after the reload shows.
  EXPECT_EQ(tollard_->GetIniValueInt(handle, Text(u"CurrentSkinIndex"), 0, &value), 1);  // default used
  EXPECT_EQ(value, 0);
  ASSERT_EQ(tollard_->SetIniValueInt(handle, Text(u"CurrentSkinIndex"), 3), 0);
  ASSERT_EQ(tollard_->Unload(), S_OK);  // never written nor closed: unloading keeps it

  ASSERT_EQ(tollard_->Load(WideString()), S_OK);
  handle = Open();
  EXPECT_EQ(tollard_->GetIniValueInt(handle, Text(u"CurrentSkinIndex"), 0, &value), 0);
  EXPECT_EQ(value, 3);
}

TEST_F(TollardProxyTest, NeededSizeIsNotTrustedBlindly) {
  const std::u16string folder = u"C:\\Tollard\\BadNeededSize";
  Install(TOLLARD_BAD_NEEDED_SIZE_FILE, folder);
  ASSERT_EQ(tollard_->Load(WideString(folder.c_str())), S_OK);
  // The test build exports a hook taking (int, int). GetModuleHandleW with the full path finds the
  // copy just loaded from folder.
  auto report = reinterpret_cast<void (*)(int, int)>(
      GetProcAddress(GetModuleHandleW((folder + u"\\Tollard.dll").c_str()), "TollardTestReportNeededSize"));
  ASSERT_NE(report, nullptr);
  int handle = Open();
  // The value is 5000 bytes, past the first buffer, so each read below depends on the needed size
  // the library reports.
  WideString value = Repeat(u'v', 5000);
  ASSERT_EQ(tollard_->SetIniValueStr(handle, Text(u"Long"), value), 0);

  struct Row {
    const char* what;
    int needed;
    bool taken;
  };
  // Only a size above the first buffer, no more than kMaxTextSize and large enough for the 5000
  // bytes is used. For each refused size the read fails and the output is the default.
  const Row rows[] = {
      {"zero", 0, false},
      {"negative", -1, false},
      {"most negative", INT_MIN, false},
      {"no more than the first buffer", CTollardProxy::kFirstBufferSize, false},
      {"absurd", INT_MAX, false},
      {"just past the cap", CTollardProxy::kMaxTextSize + 1, false},
      {"more than needed is fine", 8000, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    report(1, row.needed);
    WideString out;
    int result = tollard_->GetIniValueStr(handle, Text(u"Long"), Text(u"default"), out);
    if (row.taken) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(out, value);
    } else {
      EXPECT_EQ(result, E_FAIL);
      EXPECT_EQ(out, Text(u"default"));
    }
  }
  report(0, 0);
}

}  // namespace
