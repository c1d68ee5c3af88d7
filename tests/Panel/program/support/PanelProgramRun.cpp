#include "PanelProgramRun.h"

#include <windows.h>

#include "Application.h"
#include "Application/MFCFrameworkApp.h"
#include "PanelInstall.h"
#include "Renderer/FontRenderer/DefaultFontSource.h"
#include "Renderer/Font.h"
#include "ProductInstall.h"

namespace {

std::function<void(LApplication&)> g_idleStep;
// -1: the application's own choice.
int g_rendererType = -1;
const char16_t* g_substituteFace = nullptr;

// The application's default font in the substitute face, at its size and style.
VL::ConstRCPtr<VL::LFont> SubstitutedDefaultFont() {
  VL::LFrameworkApp* application = VL::LFrameworkApp::GetInstance();
  const VL::ConstRCPtr<VL::LFont> font = application ? application->GetDefaultFontObject() : nullptr;
  if (!font) return font;
  return VL::LFont::GetFont(VL::StringT<WCHAR, char>(g_substituteFace), font->GetSize(), font->GetStyle());
}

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
      : LApplication(controlFactory, frameworkStrings, commandLine) {
    // Installed after the framework's own source, which then leaves it in place.
    if (g_substituteFace != nullptr) VL::SetDefaultFontSource(&SubstitutedDefaultFont);
  }

  bool ProcessNotifications(bool sendIdle) override {
    const bool more = LApplication::ProcessNotifications(sendIdle);
    if (g_idleStep) g_idleStep(*this);
    return more;
  }

  int GetRendererType() override { return g_rendererType >= 0 ? g_rendererType : LApplication::GetRendererType(); }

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

int RunPanelProgram(const std::function<void(LApplication&)>& step, int rendererType, const char16_t* substituteFace) {
  g_rendererType = rendererType;
  g_substituteFace = substituteFace;
  const int exitCode = RunPanelProgram(step);
  if (substituteFace != nullptr) VL::SetDefaultFontSource(nullptr);
  g_substituteFace = nullptr;
  g_rendererType = -1;
  return exitCode;
}

}  // namespace paneltest
