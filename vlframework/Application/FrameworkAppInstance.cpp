// The installed application as the control core reads it: the instance and the main window's class name
// (plain pointers, valid before and after every process-wide object), the application's cursor by name
// and the root-window list's lookups. The core reaches the rest of the application object through its
// virtual operations; the object itself (FrameworkApp.cpp) is built with the controls it registers.
#include <utility>

#include "Application/FrameworkApp.h"

namespace VL {
namespace {

// Constant-initialised: a plain pointer, valid before and after every process-wide object.
constinit LFrameworkApp* g_installed = nullptr;
constinit const WCHAR* g_windowClassName = nullptr;

}  // namespace

LFrameworkApp* LFrameworkApp::GetInstance() { return g_installed; }

LFrameworkApp* LFrameworkApp::SetInstance(LFrameworkApp* application) { return std::exchange(g_installed, application); }

const WCHAR* LFrameworkApp::GetFrameworkWindowClassName() { return g_windowClassName; }

void LFrameworkApp::SetFrameworkWindowClassName(const WCHAR* name) { g_windowClassName = name; }

HCURSOR GetAppCursor(const StringT<WCHAR, char>& name) {
  LFrameworkApp* application = LFrameworkApp::GetInstance();
  return application ? application->GetCursor(name) : nullptr;
}

int LFrameworkApp::IndexOfRootWindow(const LRootWindow* rootWindow) const {
  for (int i = rootWindows_.GetCount() - 1; i >= 0; --i) {
    if (rootWindows_[static_cast<uint32_t>(i)] == rootWindow) return i;
  }
  return -1;
}

LRootWindow* LFrameworkApp::GetRootWindow(int index) const {
  return index >= 0 && index < rootWindows_.GetCount() ? rootWindows_[static_cast<uint32_t>(index)] : nullptr;
}

}  // namespace VL
