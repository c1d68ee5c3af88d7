// What the multimedia class scheduler (<avrt.h>) recorded for a thread, for tests.
#pragma once

#include <windef.h>

#include <string>

namespace sim {

struct ThreadCharacteristics {
  std::string task;  // as given (UTF-8)
  int priority = 0;  // 0 until AvSetMmThreadPriority
};

// False when the thread (by GetCurrentThreadId's number) has joined no task, or has left it.
bool ThreadCharacteristicsOf(DWORD threadId, ThreadCharacteristics& characteristics);

}  // namespace sim
