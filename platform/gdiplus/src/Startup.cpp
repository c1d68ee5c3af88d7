/*
 * Starts the library for callers that ask for version 1 only: it clears any notification hooks in
 * the output and hands back a fixed token, which GdiplusShutdown ignores.
 */
#include <gdiplus.h>

namespace Gdiplus {

extern "C" Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output) {
  if (token == nullptr || input == nullptr) return InvalidParameter;
  if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
  if (output != nullptr) {
    output->NotificationHook = nullptr;
    output->NotificationUnhook = nullptr;
  }
  *token = 1;
  return Ok;
}

extern "C" VOID GdiplusShutdown(ULONG_PTR) {}

}  // namespace Gdiplus
