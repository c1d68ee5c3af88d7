// DbgPrint: the kernel debugger's output. Each call is one line on the process's standard error, and a
// capture keeps the lines for tests that check what a driver told the debugger. Any IRQL; the text is the
// platform's printf form.
#pragma once

#include <km/KernelTypes.h>

#include <string>
#include <vector>

extern "C" ULONG DbgPrint(PCSTR format, ...) __attribute__((format(printf, 1, 2)));

namespace kernel {

// Every DbgPrint line since the process started or the last ClearDebugPrint, in the order written.
std::vector<std::string> DebugPrintLines();
void ClearDebugPrint();

}  // namespace kernel
