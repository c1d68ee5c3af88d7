// Device contexts and surfaces inside user32. Internal to platform_win32.
#pragma once

#include <sim/UserSurface.h>

#include "UserState.h"

namespace sim {

// Fills a rectangle of the device context's client coordinates, within its clip.
void FillSurfaceRect(HDC dc, const RECT& rect, COLORREF color);

}  // namespace sim
