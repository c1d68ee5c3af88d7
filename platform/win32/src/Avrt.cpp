// avrt.dll: the multimedia class scheduler. A thread that joins a task runs under the host's round-robin
// real-time scheduling while it is in the task (on the processor of the machine's DPCs while they run raised,
// sim/MachineLevel.h), and the layer records which task and priority it has.
#include <avrt.h>
#include <sim/MachineLevel.h>
#include <sim/Modules.h>
#include <sim/ThreadCharacteristics.h>
#include <sim/Unicode.h>
#include <windows.h>

#include <pthread.h>
#include <sched.h>

#include <map>
#include <memory>
#include <mutex>

#include "LastError.h"

namespace sim {
namespace {

struct Task {
  DWORD thread;
  pthread_t host;
  int savedPolicy;  // the host scheduling the thread had before it joined
  sched_param savedParameters;
  bool moved;  // to the machine's processor; it could run on `savedAffinity` before
  cpu_set_t savedAffinity;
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

// The host's real-time priority for a task priority: a narrow band low in the real-time range, above
// every normal thread and below the machine's own levels (sim/MachineLevel.h).
int HostPriority(AVRT_PRIORITY priority) { return 10 + priority; }

bool RaiseTo(pthread_t thread, AVRT_PRIORITY priority) {
  if (RealTimeSchedulingRefused()) return false;
  sched_param parameters{};
  parameters.sched_priority = HostPriority(priority);
  return pthread_setschedparam(thread, SCHED_RR, &parameters) == 0;
}

HANDLE Join(const std::string& taskName, LPDWORD taskIndex) {
  if (taskName.empty() || taskIndex == nullptr) return FailWith(ERROR_INVALID_PARAMETER, HANDLE(nullptr));
  auto task = std::make_unique<Task>(
      Task{GetCurrentThreadId(), pthread_self(), 0, {}, false, {}, ThreadCharacteristics{taskName, AVRT_PRIORITY_NORMAL}});
  pthread_getschedparam(task->host, &task->savedPolicy, &task->savedParameters);
  if (!RaiseTo(task->host, AVRT_PRIORITY_NORMAL)) return FailWith(ERROR_ACCESS_DENIED, HANDLE(nullptr));
  task->moved = PlaceOnMachineProcessor(task->host, &task->savedAffinity);
  t_exit.thread = task->thread;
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

void Leave(const Task& task) {
  pthread_setschedparam(task.host, task.savedPolicy, &task.savedParameters);
  if (task.moved) pthread_setaffinity_np(task.host, sizeof task.savedAffinity, &task.savedAffinity);
}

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
  if (priority < -2 || priority > 2)
    return sim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  std::lock_guard<std::mutex> guard(sim::g_lock);
  auto it = sim::g_tasks.find(avrtHandle);
  if (it == sim::g_tasks.end()) return sim::FailWith(ERROR_INVALID_HANDLE, FALSE);
  if (!sim::RaiseTo(it->second->host, priority)) return sim::FailWith(ERROR_ACCESS_DENIED, FALSE);
  it->second->characteristics.priority = priority;
  return TRUE;
}

BOOL AvRevertMmThreadCharacteristics(HANDLE avrtHandle) {
  std::lock_guard<std::mutex> guard(sim::g_lock);
  auto it = sim::g_tasks.find(avrtHandle);
  if (it == sim::g_tasks.end()) return sim::FailWith(ERROR_INVALID_HANDLE, FALSE);
  sim::Leave(*it->second);
  sim::g_tasks.erase(it);
  return TRUE;
}
