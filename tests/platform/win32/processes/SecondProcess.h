// A second process of the same machine for tests that need two: the test program starts itself again,
// running only the named test, with the machine's root and the given environment; the parent answers its
// own thread's messages while it waits, since the child may send it some.
#pragma once

#include <sys/types.h>
#include <windef.h>

#include <string>
#include <vector>

namespace vltest {

// Starts this test program again with --gtest_filter=<test> and the extra "NAME=value" entries; -1 when
// it cannot be started.
pid_t StartSecondProcess(const std::string& test, const std::vector<std::string>& environment);
// Pumps this thread's messages until the process ends; its exit code taken as a signed byte (-1 for an
// exit with -1), or -1000 when it did not exit normally.
int PumpUntilExit(pid_t process);
// The top-level window of the class, once a process shows it; null only after a minute, when the process
// that should show it hangs (starting one can take seconds on a busy machine).
HWND AwaitWindow(const char16_t* className);

}  // namespace vltest
