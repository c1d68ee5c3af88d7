// Basic user-mode types of the platform: calling conventions, module and procedure types, file times,
// security attributes and the export keyword. On this machine there is one calling convention, so the
// convention keywords are empty.
#pragma once

#include <winnt.h>

#define WINAPI
#define WINAPIV
#define APIENTRY
#define CALLBACK
#ifndef __cdecl
#define __cdecl
#endif
#ifndef __stdcall
#define __stdcall
#endif

// __declspec(dllexport) makes a name visible to GetProcAddress; __declspec(dllimport) needs nothing here.
#define __declspec(x) VL_DECLSPEC_##x
#define VL_DECLSPEC_dllexport __attribute__((visibility("default")))
#define VL_DECLSPEC_dllimport

#define MAX_PATH 260

// Programs here are always built for wide text: TCHAR is WCHAR.
typedef WCHAR TCHAR;
typedef LPWSTR LPTSTR;
typedef LPCWSTR LPCTSTR;
#define TEXT(text) u##text
#define _T(text) u##text

typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct HKEY__* HKEY;
typedef struct HWND__* HWND;
// Handles of user32 and gdi32 objects; each is its own type, as on the platform.
typedef struct HDC__* HDC;
typedef struct HBRUSH__* HBRUSH;
typedef struct HICON__* HICON;
typedef HICON HCURSOR;
typedef struct HMENU__* HMENU;
typedef struct HFONT__* HFONT;
typedef struct HBITMAP__* HBITMAP;
typedef struct HPEN__* HPEN;
typedef struct HRGN__* HRGN;
typedef struct HMONITOR__* HMONITOR;
typedef void* HGDIOBJ;
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
typedef WORD ATOM;
typedef DWORD COLORREF;

// Message parameters and results.
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT, *PPOINT, *LPPOINT;

typedef struct tagSIZE {
  LONG cx;
  LONG cy;
} SIZE, *PSIZE, *LPSIZE;

// Edges: right and bottom lie just outside the rectangle.
typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT, *PRECT, *LPRECT;
typedef const RECT* LPCRECT;
typedef HKEY* PHKEY;
typedef LONG LSTATUS;
typedef BOOL* PBOOL;
typedef BOOL* LPBOOL;
typedef WORD* LPWORD;
typedef LONG* LPLONG;

// A procedure found by GetProcAddress. It is cast to its real type before the call; `void (*)(void)` is
// the one function type that such casts may come from without a function-cast warning.
typedef void (*FARPROC)(void);

typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// Asynchronous I/O is not served here: every call that takes an OVERLAPPED wants it null.
typedef struct _OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

#ifndef INVALID_HANDLE_VALUE
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#endif
