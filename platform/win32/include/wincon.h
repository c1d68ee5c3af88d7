// The process's console: its three standard handles are the host's standard input, output and error,
// and its one screen buffer only keeps its size (the host's terminal draws the text). Text written with
// WriteConsoleW reaches the host as UTF-8.
#pragma once

#include <windef.h>
#include <winerror.h>

#define STD_INPUT_HANDLE ((DWORD)-10)
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define STD_ERROR_HANDLE ((DWORD)-12)

typedef struct _COORD {
  SHORT X;
  SHORT Y;
} COORD, *PCOORD;

typedef struct _SMALL_RECT {
  SHORT Left;
  SHORT Top;
  SHORT Right;
  SHORT Bottom;
} SMALL_RECT, *PSMALL_RECT;

typedef struct _CONSOLE_SCREEN_BUFFER_INFO {
  COORD dwSize;
  COORD dwCursorPosition;
  WORD wAttributes;
  SMALL_RECT srWindow;
  COORD dwMaximumWindowSize;
} CONSOLE_SCREEN_BUFFER_INFO, *PCONSOLE_SCREEN_BUFFER_INFO;

// Gives the process a console; FALSE with ERROR_ACCESS_DENIED when it has one already.
BOOL AllocConsole(void);
// Releases the console; FALSE with ERROR_INVALID_PARAMETER when the process has none.
BOOL FreeConsole(void);
// The standard handle, or INVALID_HANDLE_VALUE with ERROR_INVALID_HANDLE for another number.
HANDLE GetStdHandle(DWORD stdHandle);
// The screen buffer starts 80 x 300 with an 80 x 25 window; a new size may not be smaller than the window
// nor larger than 32766 either way (ERROR_INVALID_PARAMETER). Output handles only.
BOOL GetConsoleScreenBufferInfo(HANDLE consoleOutput, PCONSOLE_SCREEN_BUFFER_INFO info);
BOOL SetConsoleScreenBufferSize(HANDLE consoleOutput, COORD size);
BOOL WriteConsoleW(HANDLE consoleOutput, const VOID* buffer, DWORD numberOfCharsToWrite,
                   LPDWORD numberOfCharsWritten, LPVOID reserved);
