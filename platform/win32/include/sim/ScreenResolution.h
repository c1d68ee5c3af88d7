// The screen's logical resolution that GetDeviceCaps reports (<wingdi.h>): 96 dots per inch until a test
// sets another, as a display scaled to 125 % reports 120.
#pragma once

namespace sim {

void SetScreenDpi(int dotsPerInch);
int ScreenDpi();

}  // namespace sim
