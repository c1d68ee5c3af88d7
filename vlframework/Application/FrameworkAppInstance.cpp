// The installed application as the control core reads it: the services the application object installs
// (a plain pointer, valid before and after every process-wide object) and the application's cursor by
// name. The object itself (FrameworkApp.cpp) is built with the controls it registers; the core names only
// the interface it implements.
#include <utility>

#include "Application/ApplicationServices.h"

namespace VL {
namespace {

// Constant-initialised: a plain pointer, valid before and after every process-wide object.
constinit IApplicationServices* g_installed = nullptr;

}  // namespace

IApplicationServices* IApplicationServices::GetInstalled() { return g_installed; }

IApplicationServices* IApplicationServices::SetInstalled(IApplicationServices* services) {
  return std::exchange(g_installed, services);
}

HCURSOR GetAppCursor(const StringT<WCHAR, char>& name) {
  IApplicationServices* application = IApplicationServices::GetInstalled();
  return application ? application->GetCursor(name) : nullptr;
}

}  // namespace VL
