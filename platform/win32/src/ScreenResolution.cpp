/*
 * Holds the screen's dots per inch, 96 until SetScreenDpi changes it, and reports it through
 * GetDeviceCaps for both pixel axes.
 */
#include <sim/ScreenResolution.h>
#include <wingdi.h>

#include <atomic>

namespace sim {
namespace {
std::atomic<int> g_dpi{96};
}  // namespace

void SetScreenDpi(int dotsPerInch) { g_dpi.store(dotsPerInch, std::memory_order_relaxed); }
int ScreenDpi() { return g_dpi.load(std::memory_order_relaxed); }

}  // namespace sim

int GetDeviceCaps(HDC, int index) {
  return index == LOGPIXELSX || index == LOGPIXELSY ? sim::ScreenDpi() : 0;
}
