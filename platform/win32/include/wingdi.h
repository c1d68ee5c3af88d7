// gdi32's colour values as user32 and the common controls use them. Drawing itself is GDI+ (<gdiplus.h>)
// on the window's surface (<sim/UserSurface.h>).
#pragma once

#include <windef.h>

// COLORREF is 0x00BBGGRR.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)(((WORD)(c)) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))
