// The user-mode platform of this machine: kernel32 (<winbase.h>, <fileapi.h>, <handleapi.h>, <ioapiset.h>,
// <synchapi.h>, <sysinfoapi.h>, <profileapi.h>, <wincon.h>, <stringapiset.h>) and advapi32's registry
// (<winreg.h>). Narrow text is UTF-8 throughout. Winsock is <winsock2.h>, the C run-time's descriptor calls
// are <io.h>.
#pragma once

#include <wincrt.h>
#include <windef.h>
#include <winerror.h>
#include <winnt.h>

#include <winbase.h>
#include <fileapi.h>
#include <handleapi.h>
#include <ioapiset.h>
#include <profileapi.h>
#include <synchapi.h>
#include <sysinfoapi.h>
#include <wincon.h>
#include <winreg.h>
#include <stringapiset.h>
