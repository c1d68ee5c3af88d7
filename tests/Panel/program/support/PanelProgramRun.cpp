/*
 * Runs the panel program's own wWinMain inside a test and puts the test's step into the
 * application's notification loop. RunPanelProgram stores the step in a file-level function
 * object, calls wWinMain, and clears the step once the program returns. TestedPanelApplication
 * calls that function after each pass of ProcessNotifications. The renderer variants set one of
 * two file-level values before the run and put it back to -1 afterwards, and GetRendererType reads
 * them when asked for the renderer. These values are plain globals, so only one run can use them
 * at a time.
 */
#include "PanelProgramRun.h"

#include <windows.h>

#include <utility>

#include "Application.h"
#include "Application/MFCFrameworkApp.h"
#include "PanelInstall.h"
#include "ProductInstall.h"

namespace {

// Holds the step only while a run lasts; while it is empty, ProcessNotifications calls nothing
// extra.
std::function<void(LApplication&)> g_idleStep;
// -1: the application's own choice.
int g_rendererType = -1;
// -1: the settings file as it is.
int g_rendererSetting = -1;

}  // namespace

// The panel's application with the test's step on its idle pass.
class TestedPanelApplication : public LApplication {
 public:
  static VL::ConstRCPtr<TestedPanelApplication> Create(const VL::RCPtr<VL::LControlFactory>& controlFactory,
                                                       const VL::ConstRCPtr<VL::LStringTable>& frameworkStrings,
                                                       const String& commandLine) {
    return VL::ConstRCPtr<TestedPanelApplication>(
        new TestedPanelApplication(controlFactory, frameworkStrings, commandLine));
  }

  TestedPanelApplication(const VL::RCPtr<VL::LControlFactory>& controlFactory,
                         const VL::ConstRCPtr<VL::LStringTable>& frameworkStrings, const String& commandLine)
      : LApplication(controlFactory, frameworkStrings, commandLine) {}

  bool ProcessNotifications(bool sendIdle) override {
    // The step runs after the base class's pass and does not change its result, so it sees the
    // window as that pass left it.
    const bool more = LApplication::ProcessNotifications(sendIdle);
    if (g_idleStep) g_idleStep(*this);
    return more;
  }

  int GetRendererType() override {
    // A write that fails leaves the file's choice: a test sees it in the window's renderer.
    if (g_rendererSetting >= 0) SetRendererType(std::exchange(g_rendererSetting, -1));
    return g_rendererType >= 0 ? g_rendererType : LApplication::GetRendererType();
  }

};

VL_CLASS_NAME(TestedPanelApplication);
VL_FRAMEWORK_APPLICATION(TestedPanelApplication);

namespace paneltest {

bool InstallPanelProduct(std::string* error) {
  return asiohost::InstallProduct(SARNEL_FILE, HALVERN_FILE, error) && panelrun::InstallPanel(TOLLARD_FILE, error);
}

int RunPanelProgram(const std::function<void(LApplication&)>& step) {
  g_idleStep = step;
  // Passes the current module's handle, no previous instance and an empty command line, so the
  // program starts as if it were launched without options.
  const int exitCode = wWinMain(GetModuleHandleW(nullptr), nullptr, const_cast<LPWSTR>(u""), SW_SHOWNORMAL);
  g_idleStep = nullptr;
  return exitCode;
}

int RunPanelProgram(const std::function<void(LApplication&)>& step, int rendererType) {
  // The override lasts for this run only; putting it back to -1 afterwards lets later runs use the
  // application's own choice again.
  g_rendererType = rendererType;
  const int exitCode = RunPanelProgram(step);
  g_rendererType = -1;
  return exitCode;
}

int RunPanelProgramWithRendererSetting(const std::function<void(LApplication&)>& step, int rendererType) {
  g_rendererSetting = rendererType;
  const int exitCode = RunPanelProgram(step);
  g_rendererSetting = -1;
  return exitCode;
}

}  // namespace paneltest
