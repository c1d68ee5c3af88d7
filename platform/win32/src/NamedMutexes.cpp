// kernel32's mutexes. A named mutex is one object per name in the process; across the machine's processes
// its name exists while any process holds it: each holder keeps a shared lock on the name's file in the
// runtime folder, so the name goes with the last holder, also when a process dies without closing.
#include <fcntl.h>
#include <sim/Dispatcher.h>
#include <sim/HandleTable.h>
#include <sim/Object.h>
#include <sys/file.h>
#include <unistd.h>
#include <windows.h>

#include <map>
#include <mutex>
#include <string>

#include "LastError.h"
#include "RuntimeFolder.h"

namespace {

struct MutexBody {
  sim::DispatcherHeader header;  // first: the object is waitable
  std::u16string name;
  int lockFile = -1;
  ~MutexBody();
};

std::mutex g_lock;
std::map<std::u16string, MutexBody*>& Named() {
  static auto* named = new std::map<std::u16string, MutexBody*>;
  return *named;
}

MutexBody::~MutexBody() {
  if (lockFile >= 0) close(lockFile);
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = Named().find(name);
  if (it != Named().end() && it->second == this) Named().erase(it);
}

// Takes the name's file; answers whether another process holds the name already. -1 in *file when the
// runtime folder cannot be used (the name then lives in this process only).
bool HoldName(const std::u16string& name, int* file) {
  *file = -1;
  const std::string& folder = sim::RuntimeFolder();
  if (folder.empty()) return false;
  std::string path = folder + "/" + sim::RuntimeFileName("mutex-", name);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool exists = flock(fd, LOCK_EX | LOCK_NB) != 0;
  // The creator keeps the exclusive lock only for the moment of the test, then shares the name.
  flock(fd, LOCK_SH);
  *file = fd;
  return exists;
}

}  // namespace

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
  MutexBody* body = nullptr;
  bool exists = false;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (name != nullptr) {
      auto it = Named().find(name);
      if (it != Named().end()) {
        body = it->second;
        sim::ReferenceObject(body);
        exists = true;
      }
    }
  }
  if (body == nullptr) {
    body = sim::NewObject<MutexBody>(&sim::MutexObjectType);
    sim::InitializeMutex(&body->header);
    if (name != nullptr) {
      body->name = name;
      exists = HoldName(body->name, &body->lockFile);
      std::lock_guard<std::mutex> guard(g_lock);
      Named()[body->name] = body;
    }
    if (initialOwner && !exists) sim::WaitForObject(&body->header, sim::kNever);
  }
  HANDLE handle = sim::InsertHandle(body);
  sim::DereferenceObject(body);
  SetLastError(exists ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

BOOL ReleaseMutex(HANDLE mutex) {
  void* body = nullptr;
  if (sim::ReferenceObjectByHandle(mutex, &sim::MutexObjectType, &body) != STATUS_SUCCESS)
    return sim::FailWith(ERROR_INVALID_HANDLE, FALSE);
  bool released = sim::ReleaseMutex(static_cast<sim::DispatcherHeader*>(body));
  sim::DereferenceObject(body);
  return released ? TRUE : sim::FailWith(ERROR_NOT_OWNER, FALSE);
}
