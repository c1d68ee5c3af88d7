// OpenGL as the system's code sees it: the fixed-function pipeline of Mesa (a compatibility-profile
// context) and, as gdi32 and opengl32 offer them, pixel formats per window and WGL contexts.
//
// Pixel formats: every device context of a window offers the same list (sim/Wgl.h; a test may replace it),
// numbered from 1. A window keeps the first format set on it; setting another one fails.
// Contexts: a WGL context is a Mesa context on a headless EGL display. Made current on a window's device
// context it draws into that window's back buffer, an off-screen image the size of the client area, which
// keeps its pixels from one frame to the next while the size stays. The window's surface (sim/UserSurface.h)
// shows the back buffer when wglSwapLayerBuffers or SwapBuffers copies it there, and when the context leaves
// the window without a swap (what a single-buffered format, or a program copying its back buffer to the
// front, shows). A swap copies the whole back buffer, or only the rectangles given since the last swap with
// GL_WIN_swap_hint's glAddSwapHintRectWIN. A new back buffer starts transparent black.
// A context is current on at most one thread, and one context may be made current on several windows in
// turn.
//
// Failures set the thread's last error: ERROR_INVALID_HANDLE (a device context of no window),
// ERROR_INVALID_PIXEL_FORMAT (no or another format on the window), ERROR_BUSY (current on another thread),
// ERROR_INVALID_PARAMETER, or what a test's fault says (sim/Wgl.h).
//
// Threads: any; a context is used by the thread it is current on.
#pragma once

#include <windows.h>

#include <GL/gl.h>
#include <GL/glext.h>

typedef struct HGLRC__* HGLRC;
// Without a result, so that a cast to the function's own type is the generic one the compiler accepts.
typedef void(WINAPI* PROC)(void);

typedef struct tagPIXELFORMATDESCRIPTOR {
  WORD nSize;
  WORD nVersion;
  DWORD dwFlags;
  BYTE iPixelType;
  BYTE cColorBits;
  BYTE cRedBits;
  BYTE cRedShift;
  BYTE cGreenBits;
  BYTE cGreenShift;
  BYTE cBlueBits;
  BYTE cBlueShift;
  BYTE cAlphaBits;
  BYTE cAlphaShift;
  BYTE cAccumBits;
  BYTE cAccumRedBits;
  BYTE cAccumGreenBits;
  BYTE cAccumBlueBits;
  BYTE cAccumAlphaBits;
  BYTE cDepthBits;
  BYTE cStencilBits;
  BYTE cAuxBuffers;
  BYTE iLayerType;
  BYTE bReserved;
  DWORD dwLayerMask;
  DWORD dwVisibleMask;
  DWORD dwDamageMask;
} PIXELFORMATDESCRIPTOR, *PPIXELFORMATDESCRIPTOR, *LPPIXELFORMATDESCRIPTOR;

#define PFD_TYPE_RGBA 0
#define PFD_TYPE_COLORINDEX 1
#define PFD_MAIN_PLANE 0
#define PFD_DOUBLEBUFFER 0x00000001
#define PFD_STEREO 0x00000002
#define PFD_DRAW_TO_WINDOW 0x00000004
#define PFD_DRAW_TO_BITMAP 0x00000008
#define PFD_SUPPORT_GDI 0x00000010
#define PFD_SUPPORT_OPENGL 0x00000020
#define PFD_GENERIC_FORMAT 0x00000040
#define PFD_NEED_PALETTE 0x00000080
#define PFD_SWAP_EXCHANGE 0x00000200
#define PFD_SWAP_COPY 0x00000400
#define PFD_GENERIC_ACCELERATED 0x00001000
#define PFD_SUPPORT_COMPOSITION 0x00008000
#define PFD_DOUBLEBUFFER_DONTCARE 0x40000000

#define WGL_SWAP_MAIN_PLANE 0x00000001

// gdi32. ChoosePixelFormat answers the first format with every requested flag among PFD_DRAW_TO_WINDOW,
// PFD_DRAW_TO_BITMAP, PFD_SUPPORT_GDI, PFD_SUPPORT_OPENGL, PFD_STEREO and PFD_DOUBLEBUFFER (unless
// PFD_DOUBLEBUFFER_DONTCARE), the pixel type and at least the colour bits asked; among those the first
// that is not PFD_GENERIC_FORMAT and presents as PFD_SWAP_COPY or PFD_SWAP_EXCHANGE ask, the driver's own
// formats before the swap method. 0 when none fits.
int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* descriptor);
BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* descriptor);
// The window's format, 0 when none is set.
int GetPixelFormat(HDC dc);
// The number of formats; the descriptor of `format` when one is given (0 for a format out of range).
int DescribePixelFormat(HDC dc, int format, UINT bytes, LPPIXELFORMATDESCRIPTOR descriptor);
BOOL SwapBuffers(HDC dc);

// opengl32.
HGLRC wglCreateContext(HDC dc);
BOOL wglDeleteContext(HGLRC context);
// A null context makes none current (the device context is not looked at).
BOOL wglMakeCurrent(HDC dc, HGLRC context);
HGLRC wglGetCurrentContext(void);
HDC wglGetCurrentDC(void);
// Null without a current context. The WGL extensions' functions are found while the extension string
// names them, glAddSwapHintRectWIN always; every other name is looked up in Mesa.
PROC wglGetProcAddress(LPCSTR name);
BOOL wglSwapLayerBuffers(HDC dc, UINT planes);

// WGL_ARB_extensions_string and WGL_ARB_pixel_format.
#define WGL_DRAW_TO_WINDOW_ARB 0x2001
#define WGL_SWAP_METHOD_ARB 0x2007
#define WGL_SUPPORT_OPENGL_ARB 0x2010
#define WGL_DOUBLE_BUFFER_ARB 0x2011
#define WGL_PIXEL_TYPE_ARB 0x2013
#define WGL_COLOR_BITS_ARB 0x2014
#define WGL_SWAP_EXCHANGE_ARB 0x2028
#define WGL_SWAP_COPY_ARB 0x2029
#define WGL_SWAP_UNDEFINED_ARB 0x202A
#define WGL_TYPE_RGBA_ARB 0x202B
#define WGL_TYPE_COLORINDEX_ARB 0x202C

typedef const char*(WINAPI* PFNWGLGETEXTENSIONSSTRINGARBPROC)(HDC dc);

// GL_WIN_swap_hint: a rectangle of the current context's back buffer, in GL's window coordinates (origin
// at the bottom left), that the next swap copies; the rectangles add up until that swap, which forgets
// them. A rectangle with no area is ignored; one reaching past the buffer is cut to it.
typedef void(WINAPI* PFNGLADDSWAPHINTRECTWINPROC)(GLint x, GLint y, GLsizei width, GLsizei height);

// The formats whose attributes all match the (attribute, value) pairs up to a 0 attribute, at most `max`
// of them, in list order. Float attributes are not looked at; an unknown attribute fails
// (ERROR_INVALID_PARAMETER).
typedef BOOL(WINAPI* PFNWGLCHOOSEPIXELFORMATARBPROC)(HDC dc, const int* intAttributes, const FLOAT* floatAttributes,
                                                     UINT max, int* formats, UINT* count);
