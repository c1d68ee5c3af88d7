// The panel program run by a test as the program runs: the product and the panel installed on the simulated
// machine, then the panel's application from its wWinMain, with the test's step called on every idle pass
// on the panel's thread (so the program's own loop carries input and the unit's answers meanwhile).
#pragma once

#include <functional>
#include <string>

#include "ControlPath.h"

class LApplication;

namespace paneltest {

// Sarnel, Halvern and the panel's files and values on the machine; false with the reason in error.
bool InstallPanelProduct(std::string* error);
// Runs the program until it ends, calling step on each idle pass; the program's exit code.
int RunPanelProgram(const std::function<void(LApplication&)>& step);
// The same with the renderer given (LRenderer::kGDIPlus, kOpenGL) instead of the application's own choice,
// which it reads once per process: a benchmark runs both renderers in one process. A substitute face, when
// given, stands in for the skin's default face where the machine's fonts lack it (the simulated machine has
// only its DejaVu faces, and the font index of the OpenGL renderer refuses a face it cannot find).
int RunPanelProgram(const std::function<void(LApplication&)>& step, int rendererType,
                    const char16_t* substituteFace = nullptr);

}  // namespace paneltest
