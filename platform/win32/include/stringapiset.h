// Conversion between narrow and wide text. The machine's narrow text is UTF-8 whatever the code page
// says: CP_ACP, CP_OEMCP, CP_THREAD_ACP and CP_UTF8 are all UTF-8; other code pages give
// ERROR_INVALID_PARAMETER.
#pragma once

#include <windef.h>
#include <winerror.h>

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_UTF8 65001

#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_ERR_INVALID_CHARS 0x00000080

// A length of -1 converts up to and with the terminator. An output size of 0 asks for the size needed
// (in output units). Results are output units written; 0 with ERROR_INSUFFICIENT_BUFFER when the output
// is too small, with ERROR_NO_UNICODE_TRANSLATION for malformed input when the *_ERR_INVALID_CHARS flag
// is given (otherwise malformed input becomes U+FFFD), with ERROR_INVALID_PARAMETER for bad arguments.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength, LPWSTR wideChar,
                        int wideCharLength);
// `defaultChar` and `usedDefaultChar` must be null: UTF-8 has no default character.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideChar, int wideCharLength, LPSTR multiByte,
                        int multiByteLength, LPCSTR defaultChar, LPBOOL usedDefaultChar);
