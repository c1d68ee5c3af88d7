// Libraries by Windows paths and names: our shared objects installed on the machine, the search for bare
// names, counted loads, DllMain, exports, and the system libraries the layer provides itself.
#include <sim/DebugOutput.h>
#include <sim/Modules.h>
#include <sim/Win32Process.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Win32TestSupport.h"

namespace {

// The bare-name test points the program's path into this folder, so the search finds kModule
// there.
constexpr const char16_t* kFolder = u"C:\\Program Files\\Ostrand Test";
constexpr const char16_t* kModule = u"C:\\Program Files\\Ostrand Test\\TestModule.dll";

// Narrows each captured debug message so the DllMain messages compare as plain strings.
std::vector<std::string> DebugTexts(const sim::DebugOutputCapture& capture) {
  std::vector<std::string> texts;
  for (const sim::DebugMessage& message : capture.Messages()) texts.push_back(win32test::Narrow(message.text));
  return texts;
}

class ModulesTest : public ::testing::Test {
 protected:
  // Runs once, before any test in the suite, so every test can load kModule by its Windows path.
  static void SetUpTestSuite() { ASSERT_TRUE(sim::InstallModule(TEST_MODULE_FILE, kModule)); }
  // The program path is process-wide; tests change it, and TearDown restores the value saved here.
  void SetUp() override { programPath_ = sim::ProgramPath(); }
  void TearDown() override { sim::SetProgramPath(programPath_); }

  std::u16string programPath_;
};

TEST_F(ModulesTest, LoadByPathCountsLoadsAndCallsDllMain) {
  sim::DebugOutputCapture capture;
  HMODULE module = LoadLibraryW(kModule);
  ASSERT_NE(module, nullptr) << GetLastError();
  // DllMain runs on the first load only; the second load below adds no message.
  EXPECT_EQ(DebugTexts(capture), std::vector<std::string>{"TestModule: attach"});

  auto add = reinterpret_cast<int (*)(int, int)>(GetProcAddress(module, "TestModuleAdd"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 3), 5);
  auto instance = reinterpret_cast<HINSTANCE (*)()>(GetProcAddress(module, "TestModuleInstance"));
  EXPECT_EQ(instance(), module);  // DllMain was given the library's own handle

  EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
  // A name of a library it depends on is not its export.
  EXPECT_EQ(GetProcAddress(module, "GetLastError"), nullptr);

  WCHAR path[MAX_PATH];
  // The returned length excludes the terminator, so it equals the path's size.
  EXPECT_EQ(GetModuleFileNameW(module, path, MAX_PATH), std::u16string(kModule).size());
  EXPECT_EQ(std::u16string(path), kModule);
  EXPECT_EQ(GetModuleHandleW(u"TestModule.dll"), module);
  EXPECT_EQ(GetModuleHandleW(u"TESTMODULE"), module);  // ".dll" is implied, case is not
  // Forward slashes and any letter case name the same loaded library.
  EXPECT_EQ(GetModuleHandleW(u"c:/program files/ostrand test/testmodule.dll"), module);

  // A second load, by its bare name, is the same library, counted.
  EXPECT_EQ(LoadLibraryA("testmodule.dll"), module);
  // Two loads need two frees; after the first, the library still works and no detach message
  // appears.
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(add(1, 1), 2);  // still loaded
  EXPECT_EQ(DebugTexts(capture).size(), 1u);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(DebugTexts(capture), (std::vector<std::string>{"TestModule: attach", "TestModule: detach"}));
  EXPECT_EQ(GetModuleHandleW(u"TestModule.dll"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
  // After the last free, the handle no longer names a library.
  EXPECT_FALSE(FreeLibrary(module));
}

TEST_F(ModulesTest, BareNamesAreFoundInTheProgramsFolder) {
  ASSERT_TRUE(sim::SetProgramPath(std::u16string(kFolder) + u"\\Panel.exe"));
  HMODULE module = LoadLibraryW(u"TestModule");
  ASSERT_NE(module, nullptr) << GetLastError();

  // The library and the program share one process state: the program's path and the last error.
  auto programPath = reinterpret_cast<DWORD (*)(LPWSTR, DWORD)>(GetProcAddress(module, "TestModuleProgramPath"));
  WCHAR path[MAX_PATH];
  ASSERT_GT(programPath(path, MAX_PATH), 0u);
  EXPECT_EQ(std::u16string(path), std::u16string(kFolder) + u"\\Panel.exe");
  auto setLastError = reinterpret_cast<void (*)(DWORD)>(GetProcAddress(module, "TestModuleSetLastError"));
  setLastError(4242);
  EXPECT_EQ(GetLastError(), 4242u);
  FreeLibrary(module);

  ASSERT_TRUE(sim::SetProgramPath(u"C:\\Elsewhere\\Panel.exe"));
  // With the program elsewhere, the library's folder is no longer searched, so the bare name is
  // not found.
  EXPECT_EQ(LoadLibraryW(u"TestModule.dll"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
  EXPECT_FALSE(sim::SetProgramPath(u"Panel.exe"));  // not a full path
}

TEST_F(ModulesTest, ModuleFileNamesAreCutToTheBuffer) {
  ASSERT_TRUE(sim::SetProgramPath(u"C:\\Apps\\Panel.exe"));
  WCHAR path[8];
  // An 8-character buffer takes 7 characters plus the terminator, "C:\Apps". The call returns the
  // buffer size 8 and sets ERROR_INSUFFICIENT_BUFFER to mark the cut.
  EXPECT_EQ(GetModuleFileNameW(nullptr, path, 8), 8u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::u16string(path), u"C:\\Apps");
  char narrow[MAX_PATH];
  // The full path "C:\Apps\Panel.exe" is 17 characters; the terminator is not counted.
  EXPECT_EQ(GetModuleFileNameA(nullptr, narrow, MAX_PATH), 17u);
  EXPECT_EQ(std::string(narrow), "C:\\Apps\\Panel.exe");
  // A null name gives the program's own handle, the same on each call.
  EXPECT_EQ(GetModuleHandleW(nullptr), GetModuleHandleW(nullptr));
  EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
}

TEST_F(ModulesTest, FailedLoadsSayWhy) {
  EXPECT_EQ(LoadLibraryW(u"C:\\Program Files\\Ostrand Test\\Missing.dll"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));

  // A file that exists but is not a library fails differently from a missing one.
  win32test::MakeFile(u"C:\\Program Files\\Ostrand Test\\Text.dll", "not a library");
  {
    sim::DebugOutputCapture capture;
    EXPECT_EQ(LoadLibraryW(u"C:\\Program Files\\Ostrand Test\\Text.dll"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_EXE_FORMAT));
    ASSERT_EQ(capture.Messages().size(), 1u);  // the host loader's reason
    EXPECT_NE(win32test::Narrow(capture.Messages()[0].text).find("Text.dll"), std::string::npos);
  }

  // With this variable set, the load fails in DllMain, as the attach-then-detach messages and
  // ERROR_DLL_INIT_FAILED show. It is removed right after the load so later loads attach normally.
  setenv("TEST_MODULE_REFUSE_ATTACH", "1", 1);
  sim::DebugOutputCapture capture;
  EXPECT_EQ(LoadLibraryW(kModule), nullptr);
  unsetenv("TEST_MODULE_REFUSE_ATTACH");
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DLL_INIT_FAILED));
  // A refused attach still gets its detach call, and the library does not stay loaded.
  EXPECT_EQ(DebugTexts(capture), (std::vector<std::string>{"TestModule: attach", "TestModule: detach"}));
  EXPECT_EQ(GetModuleHandleW(u"TestModule.dll"), nullptr);
}

TEST_F(ModulesTest, InstallingOverALoadedLibraryLeavesItIntact) {
  HMODULE module = LoadLibraryW(kModule);
  ASSERT_NE(module, nullptr);
  // The loaded copy keeps working after the file at kModule is installed again.
  ASSERT_TRUE(sim::InstallModule(TEST_MODULE_FILE, kModule));
  auto add = reinterpret_cast<int (*)(int, int)>(GetProcAddress(module, "TestModuleAdd"));
  EXPECT_EQ(add(20, 22), 42);
  FreeLibrary(module);
  // A host file that does not exist makes the install fail.
  EXPECT_FALSE(sim::InstallModule("/no/such/file.so", kModule));
}

TEST_F(ModulesTest, SystemLibrariesOfTheLayer) {
  HMODULE kernel32 = LoadLibraryW(u"KERNEL32.DLL");
  ASSERT_NE(kernel32, nullptr);
  // A full System32 path, the bare name and the name without ".dll" all give one handle.
  EXPECT_EQ(LoadLibraryW(u"C:\\Windows\\System32\\kernel32.dll"), kernel32);
  EXPECT_EQ(GetModuleHandleW(u"kernel32"), kernel32);
  EXPECT_NE(GetProcAddress(kernel32, "IsWow64Process"), nullptr);
  EXPECT_EQ(GetProcAddress(kernel32, "NoSuchCall"), nullptr);
  WCHAR path[MAX_PATH];
  GetModuleFileNameW(kernel32, path, MAX_PATH);
  EXPECT_EQ(std::u16string(path), u"C:\\Windows\\System32\\kernel32.dll");
  // The two frees match the two loads, yet the library stays loaded.
  EXPECT_TRUE(FreeLibrary(kernel32));
  EXPECT_TRUE(FreeLibrary(kernel32));
  EXPECT_EQ(GetModuleHandleW(u"kernel32.dll"), kernel32);  // never unloaded

  // The unary plus turns the lambda, which has no captures, into a plain function pointer that can
  // be cast to FARPROC.
  static const sim::BuiltinExport exports[] = {{"Answer", reinterpret_cast<FARPROC>(+[]() { return 42; })}};
  sim::RegisterBuiltinLibrary(u"testsys.dll", exports, 1);
  // A registered library loads by bare name without ".dll", like the system ones.
  HMODULE testsys = LoadLibraryW(u"testsys");
  ASSERT_NE(testsys, nullptr);
  EXPECT_EQ(reinterpret_cast<int (*)()>(GetProcAddress(testsys, "Answer"))(), 42);
}

}  // namespace
