#include "UserIo.h"

#include <windows.h>

#include <map>
#include <mutex>

namespace sim {
namespace {

// A layer's callback and the context it is called with.
template <typename Callback>
struct Route {
  Callback call = nullptr;
  void* context = nullptr;
};

struct Routes {
  std::mutex lock;
  std::map<const ObjectType*, UserIoOperations> operations;
  Route<DeviceOpener> opener;
  Route<DeviceInterfaceLister> lister;
  Route<DeviceNodeLister> nodeLister;
};

// Never destroyed: handles closed by libraries' destructors at exit still route through it.
Routes& TheRoutes() {
  static Routes* routes = new Routes();
  return *routes;
}

template <typename Callback>
void SetRoute(Route<Callback> Routes::*route, Callback call, void* context) {
  Routes& routes = TheRoutes();
  std::lock_guard<std::mutex> guard(routes.lock);
  routes.*route = {call, context};
}

// A copy, so that the callback is called without the lock: it may take long and may route further calls.
template <typename Callback>
Route<Callback> RouteOf(Route<Callback> Routes::*route) {
  Routes& routes = TheRoutes();
  std::lock_guard<std::mutex> guard(routes.lock);
  return routes.*route;
}

}  // namespace

void RegisterUserIo(const ObjectType& type, const UserIoOperations& operations) {
  Routes& routes = TheRoutes();
  std::lock_guard<std::mutex> guard(routes.lock);
  routes.operations[&type] = operations;
}

void SetDeviceOpener(DeviceOpener opener, void* context) { SetRoute(&Routes::opener, opener, context); }

void SetDeviceInterfaceLister(DeviceInterfaceLister lister, void* context) {
  SetRoute(&Routes::lister, lister, context);
}

void SetDeviceNodeLister(DeviceNodeLister lister, void* context) { SetRoute(&Routes::nodeLister, lister, context); }

std::vector<DeviceNodeRecord> DeviceNodes() {
  const Route<DeviceNodeLister> route = RouteOf(&Routes::nodeLister);
  std::vector<DeviceNodeRecord> nodes;
  if (route.call != nullptr) route.call(route.context, nodes);
  return nodes;
}

const UserIoOperations* UserIoOf(const ObjectType* type) {
  // Entries are never removed (registering a type again overwrites its entry in place), so a found
  // entry's address stays good: each thread remembers its last, as a program makes call after call on
  // one kind of object.
  thread_local const ObjectType* lastType = nullptr;
  thread_local const UserIoOperations* lastOperations = nullptr;
  if (type == lastType && type != nullptr) return lastOperations;
  Routes& routes = TheRoutes();
  std::lock_guard<std::mutex> guard(routes.lock);
  auto it = routes.operations.find(type);
  if (it == routes.operations.end()) return nullptr;
  lastType = type;
  lastOperations = &it->second;
  return lastOperations;
}

DWORD OpenDevice(const DeviceOpenRequest& request, HANDLE* handle) {
  const Route<DeviceOpener> route = RouteOf(&Routes::opener);
  return route.call != nullptr ? route.call(route.context, request, handle) : ERROR_FILE_NOT_FOUND;
}

std::u16string DeviceInterfaceList(const GUID& interfaceClass) {
  const Route<DeviceInterfaceLister> route = RouteOf(&Routes::lister);
  std::u16string paths;
  if (route.call != nullptr) route.call(route.context, interfaceClass, paths);
  return paths;
}

}  // namespace sim
