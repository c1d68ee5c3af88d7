// The common controls of this machine: the progress bar ("msctls_progress32"), registered by
// InitCommonControls. It paints a bar of the position between its range's ends on its window's surface.
#pragma once

#include <wingdi.h>
#include <winuser.h>

void InitCommonControls(void);

#define PROGRESS_CLASSW u"msctls_progress32"
#define PROGRESS_CLASS PROGRESS_CLASSW

#define PBM_SETRANGE (WM_USER + 1)  // lParam: low word the bottom, high word the top; answers the old pair
#define PBM_SETPOS (WM_USER + 2)    // answers the old position
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
#define PBM_STEPIT (WM_USER + 5)  // past the top it wraps to the bottom
#define PBM_GETPOS (WM_USER + 8)
#define PBM_SETBARCOLOR (WM_USER + 9)  // lParam: the colour, CLR_DEFAULT for the system's

#define CLR_DEFAULT 0xFF000000L
