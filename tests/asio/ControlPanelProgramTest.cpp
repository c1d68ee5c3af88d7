// controlPanel with the real panel program, which runs as a process of its own on the test's machine: not
// running, it is started from the installation's folder; running, its window comes forward. Then this process
// closes it through its system menu's command, as another program may. A test program of its own, so that
// what the started panel leaves on the machine reaches no other test.
#include <sim/Modules.h>
#include <signal.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "AggregateAsioDevice.h"

namespace {

constexpr char16_t kDriverKey[] = u"Software\\Ostrand\\Audio\\Drivers\\{6A3F2C81-D4E7-4B19-9C52-8E07F1A6B3D4}";

void SetDriverValues(REGSAM view, std::initializer_list<std::pair<const char16_t*, const char16_t*>> values) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDriverKey, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  for (auto [name, text] : values)
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   DWORD((std::char_traits<char16_t>::length(text) + 1) * 2));
  RegCloseKey(key);
}

constexpr char16_t kPanelClass[] = u"{6A3F2C81-D4E7-4B19-9C52-8E07F1A6B3D4}_ControlPanel";

// Whether the condition came true within a minute of real time: a program starting or ending can take
// seconds on a busy machine, so only a hang runs out of it.
bool Eventually(const std::function<bool()>& condition) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > giveUp) return false;
    Sleep(10);
  }
}

// The installed panel's window once it shows; null when none does (or, with gone, the window when it is
// still there after the wait).
HWND WaitForPanelWindow(bool gone = false) {
  Eventually([gone] { return (FindWindowW(kPanelClass, nullptr) != nullptr) != gone; });
  return FindWindowW(kPanelClass, nullptr);
}

// The panel's stored window placement: "WP" in its window class's section of its profile under the company's
// key, written as its main window closes in order.
bool PanelPlacementStored() {
  HKEY company = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Vorlane", 0, KEY_READ, &company) != ERROR_SUCCESS) return false;
  bool stored = false;
  char16_t profile[256];
  DWORD length = 256;
  for (DWORD i = 0; !stored && RegEnumKeyExW(company, i, profile, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
       ++i, length = 256) {
    HKEY section = nullptr;
    const std::u16string path = std::u16string(profile) + u"\\" + kPanelClass;
    if (RegOpenKeyExW(company, path.c_str(), 0, KEY_READ, &section) != ERROR_SUCCESS) continue;
    DWORD bytes = 0;
    stored = RegQueryValueExW(section, u"WP", nullptr, nullptr, nullptr, &bytes) == ERROR_SUCCESS &&
             bytes == sizeof(WINDOWPLACEMENT);
    RegCloseKey(section);
  }
  RegCloseKey(company);
  return stored;
}

bool ProcessEnded(pid_t process) {
  return Eventually([process] { return kill(process, 0) != 0; });
}

TEST(ControlPanelProgramTest, StartsTheRealPanelBringsItForwardWhileItRunsAndClosesItFromAnotherProcess) {
  ASSERT_EQ(WaitForPanelWindow(true), nullptr) << "a panel of another test still runs";
  const std::u16string folder = u"C:\\Program Files\\Ostrand\\Panel";
  ASSERT_TRUE(sim::InstallModule(PANEL_FILE, folder + u"\\panel.exe"));
  ASSERT_TRUE(sim::InstallModule(TOLLARD_FILE, folder + u"\\Tollard.dll"));
  // The device-interface library beside it: the panel then runs without a unit and shows no error box.
  ASSERT_TRUE(sim::InstallModule(HALVERN_FILE, folder + u"\\Halvern.dll"));
  // Sarnel finds the program in the 32-bit view; the panel its library in its own.
  SetDriverValues(KEY_WOW64_32KEY, {{u"SoftwarePath", folder.c_str()}, {u"ControlPanelApp", u"panel.exe"}});
  SetDriverValues(0, {{u"SoftwarePath", folder.c_str()}, {u"HalvernLib", u"Halvern.dll"}});
  AggregateAsioDevice* device = new AggregateAsioDevice(nullptr, nullptr);
  device->NonDelegatingAddRef();

  // Not running: started from the installation's folder.
  EXPECT_EQ(device->controlPanel(), ASE_OK);
  HWND panel = WaitForPanelWindow();
  ASSERT_NE(panel, nullptr) << "the panel's window did not show";
  // The program that runs it: a window's handle carries its process id.
  const pid_t program = static_cast<pid_t>(reinterpret_cast<uintptr_t>(panel) >> 24);
  EXPECT_TRUE(Eventually([panel] { return IsWindowVisible(panel) != FALSE; }));
  char16_t title[64] = {};
  GetWindowTextW(panel, title, 64);
  EXPECT_EQ(std::u16string(title), u"Vorlane Tarvix");

  // Running: the same window comes forward; no second one.
  ShowWindow(panel, SW_HIDE);
  EXPECT_EQ(device->controlPanel(), ASE_OK);
  EXPECT_TRUE(IsWindowVisible(panel));
  EXPECT_EQ(FindWindowW(kPanelClass, nullptr), panel);

  // Closed from this process by its system menu's command: the panel ends in order, its placement saved.
  EXPECT_FALSE(PanelPlacementStored());
  EXPECT_EQ(SendMessageW(panel, WM_SYSCOMMAND, SC_CLOSE, 0), 0);
  EXPECT_EQ(WaitForPanelWindow(true), nullptr) << "the panel's window did not close";
  const bool ended = ProcessEnded(program);
  EXPECT_TRUE(ended) << "the panel's program did not end";
  if (!ended) kill(program, SIGTERM);
  EXPECT_TRUE(PanelPlacementStored());
  device->NonDelegatingRelease();
}

}  // namespace
