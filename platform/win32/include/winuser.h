// user32's message boxes and its search of top-level windows. This machine has no one to press a button: a box is answered at once with its
// default button (the first one), its caption and text go to the debugger's output, and tests that install
// a capture (<sim/MessageBoxes.h>) see every box and choose the answer.
#pragma once

#include <windef.h>

// Buttons (the low four bits of the type).
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
// Icons.
#define MB_ICONHAND 0x00000010L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONINFORMATION MB_ICONASTERISK

// Answers.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// Narrow text is UTF-8. A null caption reads "Error", as on the platform.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// Show commands.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5

// Top-level windows: whatever layer makes a program's windows lists them with <sim/TopLevelWindows.h>; this
// machine has no other programs' windows. FindWindow matches the class name (null: any) and the title
// (null: any), both without regard to case, and answers the window listed first, or null.
HWND FindWindowA(LPCSTR className, LPCSTR windowName);
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
// Answers whether the window was visible before. SW_HIDE hides; every other command shows.
BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window);
// FALSE for a window that is not listed.
BOOL SetForegroundWindow(HWND window);
HWND GetForegroundWindow(void);
