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
#include "PanelInstall.h"
#include "PanelScript.h"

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
    std::fprintf(stderr, "panelrun: %s\n", machine::SimulatedMachine::StartFailure().c_str());
    return 1;
  }
  std::string error;
  if (!asiohost::InstallProduct(SARNEL_FILE, HALVERN_FILE, &error) || !panelrun::InstallPanel(TOLLARD_FILE, &error)) {
    std::fprintf(stderr, "panelrun: %s\n", error.c_str());
    return 1;
  }
  panelrun::Script script(machine.Interface(), picture);
  const int exitCode = wWinMain(GetModuleHandleW(nullptr), nullptr, const_cast<LPWSTR>(u""), SW_SHOWNORMAL);
  const bool passed = script.Report(exitCode);
  machine.Unload();
  return passed ? 0 : 1;
}
