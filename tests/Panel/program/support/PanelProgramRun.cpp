#include "PanelProgramRun.h"

#include <windows.h>

#include "Application.h"
#include "Application/MFCFrameworkApp.h"
#include "PanelInstall.h"
#include "ProductInstall.h"

namespace {

std::function<void(LApplication&)> g_idleStep;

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

  bool ProcessNotifications(bool sendIdle) override {
    const bool more = LApplication::ProcessNotifications(sendIdle);
    if (g_idleStep) g_idleStep(*this);
    return more;
  }

 private:
  using LApplication::LApplication;
};

VL_CLASS_NAME(TestedPanelApplication);
VL_FRAMEWORK_APPLICATION(TestedPanelApplication);

namespace paneltest {

bool InstallPanelProduct(std::string* error) {
  return asiohost::InstallProduct(SARNEL_FILE, HALVERN_FILE, error) && panelrun::InstallPanel(TOLLARD_FILE, error);
}

int RunPanelProgram(const std::function<void(LApplication&)>& step) {
  g_idleStep = step;
  const int exitCode = wWinMain(GetModuleHandleW(nullptr), nullptr, const_cast<LPWSTR>(u""), SW_SHOWNORMAL);
  g_idleStep = nullptr;
  return exitCode;
}

VL::RCPtr<VL::LControl> FindControl(const VL::ConstRCPtr<VL::LControl>& root, const std::string& path) {
  VL::ConstRCPtr<VL::LControl> at = root;
  size_t start = 0;
  while (at) {
    const size_t slash = path.find('/', start);
    const std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    at = at->FindChildByName(VL::StringT<WCHAR, char>(VL::StringT<char, WCHAR>(name.c_str())));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return VL::RCPtr<VL::LControl>(at);
}

}  // namespace paneltest
