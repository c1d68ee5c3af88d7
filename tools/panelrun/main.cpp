// The main job's control panel: the simulated machine with the product installed and the emulated
// interface plugged in, and the panel run on it from its wWinMain, as the program runs. A script on the
// panel's own thread waits for the unit's values, writes the window's picture, then chooses a sample rate,
// a buffer size and a clock source as a user would and checks that each reached the unit and came back;
// then it closes the window through its system menu. Headless the window lives in memory; with a display
// (DISPLAY set) it is shown. With --keep-open no script runs: the panel stays on the display, for the user
// to try, until the user closes it.
#include <sim/Modules.h>
#include <sim/UserSurface.h>
#include <sim/Win32Process.h>
#include <windows.h>

#include <HalvernInterface.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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

namespace {

constexpr char kUsage[] =
    "usage: panelrun [PICTURE.png]   the panel's scripted run on the machine; its window's picture to PICTURE.png\n"
    "                                (panel.png when none is given)\n"
    "       panelrun --keep-open     the panel on the display (DISPLAY) until you close it\n"
    "       panelrun --help          this text\n";

struct Options {
  std::string picture = "panel.png";
  bool keepOpen = false;
};

// Exit code 0 to go on; otherwise the program ends with it (usage printed).
int ParseOptions(int argc, char** argv, Options* options) {
  bool pictureGiven = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
      std::fputs(kUsage, stdout);
      return -1;
    }
    if (std::strcmp(argument, "--keep-open") == 0) {
      options->keepOpen = true;
    } else if (argument[0] == '-' || pictureGiven) {
      std::fprintf(stderr, "panelrun: %s: not an option of panelrun\n%s", argument, kUsage);
      return 2;
    } else {
      options->picture = argument;
      pictureGiven = true;
    }
  }
  if (options->keepOpen && pictureGiven) {
    std::fprintf(stderr, "panelrun: --keep-open runs no script and writes no picture\n%s", kUsage);
    return 2;
  }
  const char* display = std::getenv("DISPLAY");
  if (options->keepOpen && (display == nullptr || display[0] == '\0')) {
    std::fprintf(stderr, "panelrun: --keep-open needs a display: set DISPLAY\n");
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const int stop = ParseOptions(argc, argv, &options)) return stop < 0 ? 0 : stop;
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
  std::unique_ptr<panelrun::Script> script;
  if (!options.keepOpen) script = std::make_unique<panelrun::Script>(machine.Interface(), options.picture);
  const int exitCode = wWinMain(GetModuleHandleW(nullptr), nullptr, const_cast<LPWSTR>(u""), SW_SHOWNORMAL);
  // The panel's own exit code is 1 when it was closed as it should be.
  const bool passed = script ? script->Report(exitCode) : exitCode == 1;
  if (!script) std::printf("panel: closed with exit code %d\n", exitCode);
  script.reset();
  machine.Unload();
  return passed ? 0 : 1;
}
