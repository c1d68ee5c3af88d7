// The panel program run by a test as the program runs: the product and the panel installed on the simulated
// machine, then the panel's application from its wWinMain, with the test's step called on every idle pass
// on the panel's thread (so the program's own loop carries input and the unit's answers meanwhile).
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "ControlPath.h"

class LApplication;

namespace paneltest {

// How long a test waits for the program to get somewhere before it takes the program for hung: in the
// sanitizer build on a busy machine, what takes a few seconds can take many times that.
constexpr std::chrono::seconds kProgramHang{120};

// Sarnel, Halvern and the panel's files and values on the machine; false with the reason in error.
bool InstallPanelProduct(std::string* error);
// Runs the program until it ends, calling step on each idle pass; the program's exit code.
int RunPanelProgram(const std::function<void(LApplication&)>& step);
// The same with the renderer given (LRenderer::kGDIPlus, kOpenGL) instead of the application's own choice,
// which it reads once per process: a benchmark runs both renderers in one process.
int RunPanelProgram(const std::function<void(LApplication&)>& step, int rendererType);
// The same with "RendererType" written into the program's "AppSettings.ini" through the application's own
// setting just before the application first reads it, so the program chooses by its setting as an
// installed panel does. The application reads the setting once per process: only a process's first run
// of the program can choose so.
int RunPanelProgramWithRendererSetting(const std::function<void(LApplication&)>& step, int rendererType);

}  // namespace paneltest
