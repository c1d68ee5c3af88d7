// gdi32's colour values as user32 and the common controls use them, and the device capabilities the
// framework asks of the screen (its logical resolution). Drawing itself is GDI+ (<gdiplus.h>) on the
// window's surface (<sim/UserSurface.h>).
#pragma once

#include <windef.h>

// COLORREF is 0x00BBGGRR.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)(((WORD)(c)) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))

#define LOGPIXELSX 88
#define LOGPIXELSY 90

// LOGPIXELSX and LOGPIXELSY answer the screen's dots per inch (sim/ScreenResolution.h, 96 unless a test
// sets another) for any context; other indexes answer 0.
int GetDeviceCaps(HDC dc, int index);
