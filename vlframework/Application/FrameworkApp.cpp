#include "Application/FrameworkApp.h"

#include <utility>

namespace VL {

namespace {
LFrameworkApp* installed = nullptr;
}  // namespace

LFrameworkApp* LFrameworkApp::GetInstance() { return installed; }

LFrameworkApp* LFrameworkApp::SetInstance(LFrameworkApp* application) { return std::exchange(installed, application); }

}  // namespace VL
