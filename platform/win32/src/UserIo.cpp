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
  DeviceInterfaceLister lister = nullptr;
  void* listerContext = nullptr;
  DeviceNodeLister nodeLister = nullptr;
  void* nodeListerContext = nullptr;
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

void SetDeviceInterfaceLister(DeviceInterfaceLister lister, void* context) {
  Routes& routes = TheRoutes();
  std::lock_guard<std::mutex> guard(routes.lock);
  routes.lister = lister;
  routes.listerContext = context;
}

void SetDeviceNodeLister(DeviceNodeLister lister, void* context) {
  Routes& routes = TheRoutes();
  std::lock_guard<std::mutex> guard(routes.lock);
  routes.nodeLister = lister;
  routes.nodeListerContext = context;
}

std::vector<DeviceNodeRecord> DeviceNodes() {
  DeviceNodeLister lister;
  void* context;
  {
    Routes& routes = TheRoutes();
    std::lock_guard<std::mutex> guard(routes.lock);
    lister = routes.nodeLister;
    context = routes.nodeListerContext;
  }
  std::vector<DeviceNodeRecord> nodes;
  if (lister != nullptr) lister(context, nodes);
  return nodes;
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

std::u16string DeviceInterfaceList(const GUID& interfaceClass) {
  DeviceInterfaceLister lister;
  void* context;
  {
    Routes& routes = TheRoutes();
    std::lock_guard<std::mutex> guard(routes.lock);
    lister = routes.lister;
    context = routes.listerContext;
  }
  std::u16string paths;
  if (lister != nullptr) lister(context, interfaceClass, paths);
  return paths;
}

}  // namespace sim
