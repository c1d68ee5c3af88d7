// avrt.dll: the multimedia class scheduler as a record of which thread joined which task.
#include <avrt.h>
#include <sim/Modules.h>
#include <sim/ThreadCharacteristics.h>
#include <sim/Unicode.h>
#include <windows.h>

#include <map>
#include <memory>
#include <mutex>

#include "LastError.h"

namespace sim {
namespace {

struct Task {
  DWORD thread;
  ThreadCharacteristics characteristics;
};

std::mutex g_lock;
std::map<HANDLE, std::unique_ptr<Task>> g_tasks;  // by handle: the task record's address
DWORD g_lastIndex = 0;

// Leaves what the thread joined when it ends, as the platform does.
struct ThreadExit {
  ~ThreadExit() {
    std::lock_guard<std::mutex> guard(g_lock);
    for (auto it = g_tasks.begin(); it != g_tasks.end();)
      it = it->second->thread == thread ? g_tasks.erase(it) : std::next(it);
  }
  DWORD thread = 0;
};
thread_local ThreadExit t_exit;

HANDLE Join(const std::string& taskName, LPDWORD taskIndex) {
  if (taskName.empty() || taskIndex == nullptr) return FailWith(ERROR_INVALID_PARAMETER, HANDLE(nullptr));
  t_exit.thread = GetCurrentThreadId();
  auto task = std::make_unique<Task>(Task{t_exit.thread, ThreadCharacteristics{taskName, 0}});
  HANDLE handle = task.get();
  std::lock_guard<std::mutex> guard(g_lock);
  if (*taskIndex == 0) *taskIndex = ++g_lastIndex;
  g_tasks.emplace(handle, std::move(task));
  return handle;
}

bool RegisterAvrt() {
  static const BuiltinExport exports[] = {
      {"AvSetMmThreadCharacteristicsA", reinterpret_cast<FARPROC>(&AvSetMmThreadCharacteristicsA)},
      {"AvSetMmThreadCharacteristicsW", reinterpret_cast<FARPROC>(&AvSetMmThreadCharacteristicsW)},
      {"AvSetMmThreadPriority", reinterpret_cast<FARPROC>(&AvSetMmThreadPriority)},
      {"AvRevertMmThreadCharacteristics", reinterpret_cast<FARPROC>(&AvRevertMmThreadCharacteristics)},
  };
  RegisterBuiltinLibrary(u"avrt.dll", exports, std::size(exports));
  return true;
}
const bool kAvrtRegistered = RegisterAvrt();

}  // namespace

bool ThreadCharacteristicsOf(DWORD threadId, ThreadCharacteristics& characteristics) {
  std::lock_guard<std::mutex> guard(g_lock);
  for (const auto& [handle, task] : g_tasks)
    if (task->thread == threadId) {
      characteristics = task->characteristics;
      return true;
    }
  return false;
}

}  // namespace sim

HANDLE AvSetMmThreadCharacteristicsA(LPCSTR taskName, LPDWORD taskIndex) {
  return sim::Join(taskName != nullptr ? taskName : "", taskIndex);
}

HANDLE AvSetMmThreadCharacteristicsW(LPCWSTR taskName, LPDWORD taskIndex) {
  return sim::Join(taskName != nullptr ? sim::Utf16ToUtf8(taskName) : "", taskIndex);
}

BOOL AvSetMmThreadPriority(HANDLE avrtHandle, AVRT_PRIORITY priority) {
  std::lock_guard<std::mutex> guard(sim::g_lock);
  auto it = sim::g_tasks.find(avrtHandle);
  if (it == sim::g_tasks.end()) return sim::FailWith(ERROR_INVALID_HANDLE, FALSE);
  it->second->characteristics.priority = priority;
  return TRUE;
}

BOOL AvRevertMmThreadCharacteristics(HANDLE avrtHandle) {
  std::lock_guard<std::mutex> guard(sim::g_lock);
  return sim::g_tasks.erase(avrtHandle) == 1 ? TRUE : sim::FailWith(ERROR_INVALID_HANDLE, FALSE);
}
