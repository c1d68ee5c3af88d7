// The user-mode platform of this machine: kernel32 (<winbase.h>, <fileapi.h>, <handleapi.h>, <ioapiset.h>,
// <synchapi.h>, <processthreadsapi.h>, <interlockedapi.h>, <sysinfoapi.h>, <profileapi.h>, <wincon.h>,
// <stringapiset.h>, resources in <libloaderapi.h>, locales in <winnls.h>), advapi32's registry
// (<winreg.h>), winmm's timer calls (<timeapi.h>) and user32 (<winuser.h>, <wingdi.h>'s colours and screen
// resolution). Narrow text is
// UTF-8 throughout. Winsock is <winsock2.h>, the C run-time's descriptor calls are <io.h>.
#pragma once

#include <wincrt.h>
#include <windef.h>
#include <winerror.h>
#include <winnt.h>

#include <winbase.h>
#include <libloaderapi.h>
#include <winnls.h>
#include <fileapi.h>
#include <handleapi.h>
#include <interlockedapi.h>
#include <ioapiset.h>
#include <processthreadsapi.h>
#include <profileapi.h>
#include <synchapi.h>
#include <sysinfoapi.h>
#include <timeapi.h>
#include <wincon.h>
#include <winreg.h>
#include <stringapiset.h>
#include <wingdi.h>
#include <winuser.h>
#include <winver.h>
