#include "UserIo.h"

#include <windows.h>

#include <map>
#include <mutex>

namespace sim {
namespace {

struct Routes {
  std::mutex lock;
  std::map<const ObjectType*, UserIoOperations> operations;
  DeviceOpener opener = nullptr;
  void* context = nullptr;
};

// Never destroyed: handles closed by libraries' destructors at exit still route through it.
Routes& TheRoutes() {
  static Routes* routes = new Routes();
  return *routes;
}

}  // namespace

void RegisterUserIo(const ObjectType& type, const UserIoOperations& operations) {
  Routes& routes = TheRoutes();
  std::lock_guard<std::mutex> guard(routes.lock);
  routes.operations[&type] = operations;
}

void SetDeviceOpener(DeviceOpener opener, void* context) {
  Routes& routes = TheRoutes();
  std::lock_guard<std::mutex> guard(routes.lock);
  routes.opener = opener;
  routes.context = context;
}

const UserIoOperations* UserIoOf(const ObjectType* type) {
  Routes& routes = TheRoutes();
  std::lock_guard<std::mutex> guard(routes.lock);
  auto it = routes.operations.find(type);
  // Entries are never removed, so the pointer stays good after the lock.
  return it != routes.operations.end() ? &it->second : nullptr;
}

DWORD OpenDevice(const DeviceOpenRequest& request, HANDLE* handle) {
  DeviceOpener opener;
  void* context;
  {
    Routes& routes = TheRoutes();
    std::lock_guard<std::mutex> guard(routes.lock);
    opener = routes.opener;
    context = routes.context;
  }
  // Called without the lock: opening a device may take long and may route further calls.
  return opener != nullptr ? opener(context, request, handle) : ERROR_FILE_NOT_FOUND;
}

}  // namespace sim
