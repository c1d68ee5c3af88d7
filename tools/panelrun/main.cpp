// The main job's control panel: the simulated machine with the product installed and the emulated
// interface plugged in, and the panel run on it from its wWinMain, as the program runs. A script on the
// panel's own thread waits for the unit's values, writes the window's picture, then chooses a sample rate,
// a buffer size and a clock source as a user would and checks that each reached the unit and came back;
// then it closes the window through its system menu. Headless the window lives in memory; with a display
// (DISPLAY set) it is shown.
#include <sim/Modules.h>
#include <sim/UserSurface.h>
#include <sim/Win32Process.h>
#include <windows.h>

#include <HalvernInterface.h>

#include <cstdio>
#include <string>

#include "Application.h"
#include "Application/MFCFrameworkApp.h"
#include "ProductInstall.h"
#include "SimulatedMachine.h"
#include "PanelScript.h"

namespace {

constexpr char16_t kPanelFolder[] = u"C:\\Program Files\\Ostrand\\Panel";
constexpr char16_t kPanelProgram[] = u"C:\\Program Files\\Ostrand\\Panel\\panel.exe";
constexpr char16_t kProductCode[] = u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";

bool WriteText(HKEY root, const std::u16string& path, const char16_t* name, const std::u16string& text, REGSAM view) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const bool written = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                      DWORD((text.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
  RegCloseKey(key);
  return written;
}

// What the installer adds for the panel: the program and its ini-file library, the driver key's program value,
// the product code and the uninstall entry's version.
bool InstallPanel(std::string* error) {
  if (!sim::InstallModule(TOLLARD_FILE, std::u16string(kPanelFolder) + u"\\Tollard.dll"))
    return *error = "cannot install the ini-file library", false;
  if (!WriteText(HKEY_LOCAL_MACHINE, kDriverRegistryKey, u"ControlPanelApp", u"panel.exe", KEY_WOW64_32KEY) ||
      !WriteText(HKEY_LOCAL_MACHINE, kDriverRegistryKey, u"ProductCode", kProductCode, 0) ||
      !WriteText(HKEY_LOCAL_MACHINE,
                 std::u16string(u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + kProductCode,
                 u"DisplayVersion", u"5.10.6029", 0))
    return *error = "cannot write the panel's registry values", false;
  return sim::SetProgramPath(kPanelProgram) ? true : (*error = "cannot name the program", false);
}

}  // namespace

// The panel's application with the script on its idle pass.
class MainJobApplication : public LApplication {
 public:
  static VL::ConstRCPtr<MainJobApplication> Create(const VL::RCPtr<VL::LControlFactory>& controlFactory,
                                                   const VL::ConstRCPtr<VL::LStringTable>& frameworkStrings,
                                                   const String& commandLine) {
    return VL::ConstRCPtr<MainJobApplication>(new MainJobApplication(controlFactory, frameworkStrings, commandLine));
  }

  bool ProcessNotifications(bool sendIdle) override {
    const bool more = LApplication::ProcessNotifications(sendIdle);
    if (panelrun::Script* script = panelrun::Script::Current()) script->Step(*this);
    return more;
  }

 private:
  using LApplication::LApplication;
};

VL_CLASS_NAME(MainJobApplication);
VL_FRAMEWORK_APPLICATION(MainJobApplication);

int main(int argc, char** argv) {
  std::string picture = argc > 1 ? argv[1] : "panel.png";
  machine::SimulatedMachine machine;
  if (!machine.Ready()) {
    std::fprintf(stderr, "panelrun: the driver did not start the emulated interface\n");
    return 1;
  }
  std::string error;
  if (!asiohost::InstallProduct(SARNEL_FILE, HALVERN_FILE, &error) || !InstallPanel(&error)) {
    std::fprintf(stderr, "panelrun: %s\n", error.c_str());
    return 1;
  }
  panelrun::Script script(machine.Interface(), picture);
  const int exitCode = wWinMain(GetModuleHandleW(nullptr), nullptr, const_cast<LPWSTR>(u""), SW_SHOWNORMAL);
  const bool passed = script.Report(exitCode);
  machine.Unload();
  return passed ? 0 : 1;
}
