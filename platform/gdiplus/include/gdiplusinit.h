// Starting and stopping GDI+. The layer needs no start-up to work; the calls keep the platform's contract
// (a version-1 input, a token back) so the programs read as they would on the platform.
#pragma once

#include <gdiplustypes.h>

namespace Gdiplus {

enum DebugEventLevel { DebugEventLevelFatal, DebugEventLevelWarning };
typedef VOID (*DebugEventProc)(DebugEventLevel level, CHAR* message);

struct GdiplusStartupInput {
  UINT32 GdiplusVersion = 1;
  DebugEventProc DebugEventCallback = nullptr;
  BOOL SuppressBackgroundThread = FALSE;
  BOOL SuppressExternalCodecs = FALSE;
};

struct GdiplusStartupOutput {
  VOID* NotificationHook;
  VOID* NotificationUnhook;
};

// Any version other than 1 is refused with UnsupportedGdiplusVersion.
extern "C" Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
extern "C" VOID GdiplusShutdown(ULONG_PTR token);

}  // namespace Gdiplus
