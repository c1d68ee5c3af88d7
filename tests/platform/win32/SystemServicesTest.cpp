// The small services of user32, shell32 and ole32 that a windowed program asks for at start-up.
#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>
#include <sim/ShellExecutes.h>
#include <sim/UserSurface.h>
#include <sim/Win32Process.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SystemServicesTest, TheWorkAreaAndTheIconTitleFontAreTheMachines) {
  RECT work;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  // The work area spans the full screen width but is shorter than the screen.
  EXPECT_EQ(work.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_LT(work.bottom, GetSystemMetrics(SM_CYSCREEN));
  LOGFONTW font;
  // The font query checks its size argument against the record size; the static_assert ties that
  // size to 92, so a call with 60 must fail.
  static_assert(sizeof(LOGFONTW) == 92);
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof font, &font, 0));
  EXPECT_EQ(font.lfHeight, -12);
  EXPECT_EQ(std::u16string(font.lfFaceName), u"DejaVu Sans");
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETICONTITLELOGFONT, 60, &font, 0)) << "a record of another size";
  // An action code the service does not know fails.
  EXPECT_FALSE(SystemParametersInfoW(0x9999, 0, &work, 0));
}

TEST(SystemServicesTest, KnownFoldersAreMappedAndOthersRefused) {
  struct Row {
    int csidl;
    const char16_t* path;
  };
  const Row rows[] = {
      {CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, u"C:\\ProgramData"},
      {CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, u"C:\\Users\\User\\AppData\\Local"},
      {CSIDL_PERSONAL, u"C:\\Users\\User\\Documents"},
  };
  for (const Row& row : rows) {
    WCHAR path[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, row.csidl, nullptr, SHGFP_TYPE_CURRENT, path), S_OK) << row.csidl;
    EXPECT_EQ(std::u16string(path), row.path);
    EXPECT_NE(GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES);
  }
  WCHAR path[MAX_PATH];
  // A folder id outside the mapped set is refused with E_INVALIDARG.
  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x3F, nullptr, 0, path), E_INVALIDARG);
}

TEST(SystemServicesTest, TheCommandLineStartsWithTheQuotedProgramAndCanBeSet) {
  std::u16string line = GetCommandLineW();
  // rfind at position 0 tests for a prefix: the line must begin with the program's path in quotes.
  EXPECT_EQ(line.rfind(u"\"" + sim::ProgramPath() + u"\"", 0), 0u) << std::string(GetCommandLineA());
  sim::SetCommandLine(u"\"C:\\Panel.exe\" -DEBUG_CONSOLE \u00e4");
  EXPECT_EQ(std::u16string(GetCommandLineW()), u"\"C:\\Panel.exe\" -DEBUG_CONSOLE \u00e4");
  // The narrow form is UTF-8, so ä becomes the two bytes C3 A4.
  EXPECT_STREQ(GetCommandLineA(), "\"C:\\Panel.exe\" -DEBUG_CONSOLE \xC3\xA4");
}

TEST(SystemServicesTest, ShellExecuteOfALinkOpensNothingAndACaptureRecordsEveryCall) {
  // Without a capture, opening a link launches nothing and reports SE_ERR_NOASSOC.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(ShellExecuteW(nullptr, u"open", u"https://example.invalid/support", nullptr,
                                                      nullptr, SW_SHOWNORMAL)),
            uintptr_t(SE_ERR_NOASSOC));
  // While the capture lives, each call is recorded and succeeds, returning more than 32, the
  // threshold above which ShellExecute reports success.
  sim::ShellExecuteCapture capture;
  EXPECT_GT(reinterpret_cast<uintptr_t>(ShellExecuteA(nullptr, "open", "https://example.invalid/a", nullptr, nullptr,
                                                      SW_SHOWNORMAL)),
            32u);
  auto calls = capture.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].operation, u"open");
  EXPECT_EQ(calls[0].file, u"https://example.invalid/a");
  EXPECT_EQ(calls[0].showCommand, SW_SHOWNORMAL);
}

TEST(SystemServicesTest, OleStartsOncePerThreadAndCountsLaterStarts) {
  EXPECT_EQ(OleInitialize(nullptr), S_OK);
  // A second start on the same thread returns S_FALSE, and each successful start needs its own
  // OleUninitialize, so there are two.
  EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
  OleUninitialize();
  OleUninitialize();
}

TEST(SystemServicesTest, TheProgressBarPaintsItsPositionWithinItsRange) {
  InitCommonControls();
  WNDCLASSW host{0, DefWindowProcW, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, u"ProgressHost"};
  RegisterClassW(&host);
  HWND parent = CreateWindowExW(0, u"ProgressHost", u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 50, nullptr, nullptr, nullptr, nullptr);
  HWND bar = CreateWindowExW(0, PROGRESS_CLASSW, u"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 10, parent, nullptr, nullptr, nullptr);
  ASSERT_NE(bar, nullptr);
  // With a range of 0 to 4 on a bar 100 pixels wide, position 1 fills the first quarter, so pixel
  // 10 shows the bar colour and pixel 30 the background.
  SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 4));
  // PBM_SETPOS returns the previous position, 0.
  EXPECT_EQ(SendMessageW(bar, PBM_SETPOS, 1, 0), 0);
  SendMessageW(bar, PBM_SETBARCOLOR, 0, RGB(255, 0, 0));
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 1);
  UpdateWindow(bar);
  EXPECT_EQ(sim::ReadWindowPixel(bar, 10, 5), 0xFFFF0000u);
  EXPECT_EQ(sim::ReadWindowPixel(bar, 30, 5), 0xFFE6E6E6u);
  // A step of 3 from position 1 gives 4, the top of the range.
  SendMessageW(bar, PBM_SETSTEP, 3, 0);
  SendMessageW(bar, PBM_STEPIT, 0, 0);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 4);
  // Destroying the parent takes the child bar with it.
  DestroyWindow(parent);
  UnregisterClassW(u"ProgressHost", nullptr);
}

}  // namespace
