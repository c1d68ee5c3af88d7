// The window-surface source in force: the registered one, else the stand-in.
#pragma once

#include <sim/WindowSurface.h>

namespace sim {

WindowSurfaceSource CurrentWindowSurfaceSource();

}  // namespace sim
