// controlPanel: a running panel, found by its window's class, comes to the front; otherwise the program the
// installation names is started, and without one nothing is. The real panel program: ControlPanelProgramTest.
#include <sim/Modules.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>

#include "AggregateAsioDevice.h"

namespace {

constexpr char16_t kMark[] = u"C:\\ProgramData\\panel-started.txt";
constexpr char16_t kDriverKey[] = u"Software\\Ostrand\\Audio\\Drivers\\{6A3F2C81-D4E7-4B19-9C52-8E07F1A6B3D4}";

void SetPanelValues(const char16_t* folder, const char16_t* program) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDriverKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  for (auto [name, text] : {std::pair{u"SoftwarePath", folder}, std::pair{u"ControlPanelApp", program}})
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   DWORD((std::char_traits<char16_t>::length(text) + 1) * 2));
  RegCloseKey(key);
}

// A hidden top-level window of a class of its own, as a running program would have.
HWND MakeWindow(const char16_t* className, const char16_t* title) {
  WNDCLASSW windowClass{0, DefWindowProcW, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, className};
  RegisterClassW(&windowClass);
  return CreateWindowExW(0, className, title, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
}

// The stand-in program runs as a process of its own: wait for its mark. Starting a process can take seconds
// on a busy machine; only a hang runs out of the minute.
bool PanelStarted() {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    if (GetFileAttributesW(kMark) != INVALID_FILE_ATTRIBUTES) return true;
    if (std::chrono::steady_clock::now() > giveUp) return false;
    Sleep(10);
  }
}

TEST(ControlPanelTest, BringsTheRunningPanelForwardElseStartsTheInstalledOne) {
  DeleteFileW(kMark);
  AggregateAsioDevice* device = new AggregateAsioDevice(nullptr, nullptr);
  device->NonDelegatingAddRef();

  // Nothing installed, nothing running: nothing happens, and the host is not troubled.
  EXPECT_EQ(device->controlPanel(), ASE_OK);

  // Installed: started with no panel window around.
  ASSERT_TRUE(sim::InstallModule(PANEL_STANDIN_FILE, u"C:\\Program Files\\Ostrand\\Panel\\Panel.exe"));
  SetPanelValues(u"C:\\Program Files\\Ostrand\\Panel", u"Panel.exe");
  EXPECT_EQ(device->controlPanel(), ASE_OK);
  EXPECT_TRUE(PanelStarted());
  DeleteFileW(kMark);

  // Running: its window is shown and brought to the front; nothing new starts.
  HWND other = MakeWindow(u"SomeOtherClass", u"Panel");
  HWND panel = MakeWindow(u"{6A3F2C81-D4E7-4B19-9C52-8E07F1A6B3D4}_ControlPanel", u"Panel");
  SetForegroundWindow(other);
  EXPECT_EQ(device->controlPanel(), ASE_OK);
  EXPECT_EQ(GetForegroundWindow(), panel);
  EXPECT_TRUE(IsWindowVisible(panel));
  EXPECT_FALSE(IsWindowVisible(other));
  Sleep(200);  // a program that was started by mistake would have left its mark by now
  EXPECT_EQ(GetFileAttributesW(kMark), INVALID_FILE_ATTRIBUTES);

  DestroyWindow(panel);
  DestroyWindow(other);
  device->NonDelegatingRelease();
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kDriverKey);
}

}  // namespace
