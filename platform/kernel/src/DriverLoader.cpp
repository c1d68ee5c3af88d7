/*
 * Creates driver objects and loads and unloads drivers through them. LoadDriver makes sure the
 * service's registry key exists, builds a driver object whose names live in the same heap record
 * (LoadedDriver), and calls the driver's entry with the key's path. If that entry fails, the
 * record is deleted and the driver's pool is checked. UnloadDriver refuses while the driver still
 * has a device, then calls DriverUnload, frees the record and answers whether all the driver's
 * pool was freed. LoadedOf works only because the driver object is the record's first member.
 */
#include <km/PnpManager.h>
#include <km/Verifier.h>

#include <sim/RegistryStore.h>
#include <sim/Unicode.h>

#include "DriverObjects.h"
#include "IoInternal.h"

namespace kernel {
namespace {

// A driver object with the names it keeps pointing into; the object comes first, so the driver object's
// address is the record's.
struct LoadedDriver {
  DRIVER_OBJECT object{};
  DRIVER_EXTENSION extension{};
  std::u16string driverName;
  std::u16string serviceName;
  UNICODE_STRING driverNameString{};
  UNICODE_STRING serviceNameString{};
};

// Makes `string` view `text` without copying, so `text` must outlive it and must not grow. Length
// is in bytes with no terminator: u"abc" gives Length 6 and MaximumLength 6.
void Point(UNICODE_STRING& string, std::u16string& text) {
  string.Buffer = text.data();
  string.Length = static_cast<USHORT>(text.size() * sizeof(WCHAR));
  string.MaximumLength = string.Length;
}

// Valid only for driver objects from NewDriverObject, whose address is that of their LoadedDriver
// record.
LoadedDriver* LoadedOf(PDRIVER_OBJECT driver) {
  return reinterpret_cast<LoadedDriver*>(driver);
}

constexpr std::u16string_view kServicesPath = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\";

}  // namespace

// The record owns both strings and the UNICODE_STRINGs point into them, so the record is only ever
// used through this heap pointer and never copied.
PDRIVER_OBJECT NewDriverObject(std::u16string_view serviceName) {
  auto* loaded = new LoadedDriver;
  loaded->serviceName = serviceName;
  loaded->driverName = u"\\Driver\\" + std::u16string(serviceName);
  Point(loaded->driverNameString, loaded->driverName);
  Point(loaded->serviceNameString, loaded->serviceName);
  PDRIVER_OBJECT driver = &loaded->object;
  driver->Type = IO_TYPE_DRIVER;
  driver->Size = sizeof(DRIVER_OBJECT);
  driver->DriverExtension = &loaded->extension;
  driver->DriverName = &loaded->driverNameString;
  loaded->extension.DriverObject = driver;
  loaded->extension.ServiceKeyName = &loaded->serviceNameString;
  for (PDRIVER_DISPATCH& slot : driver->MajorFunction) slot = InvalidRequestDispatch;
  return driver;
}

void DeleteDriverObject(PDRIVER_OBJECT driver) { delete LoadedOf(driver); }

// For service "foo" the path is kServicesPath followed by "foo". The key is created (or opened)
// and closed at once, because only its existence matters here. The UNICODE_STRING handed to
// driverEntry points into the local registryPath, so it is valid only during that call.
NTSTATUS LoadDriver(PDRIVER_INITIALIZE driverEntry, std::u16string_view serviceName, PDRIVER_OBJECT* driver) {
  VerifyIrqlAtMost("LoadDriver", PASSIVE_LEVEL);
  RouteUserModeDevices();
  std::u16string registryPath = std::u16string(kServicesPath) + std::u16string(serviceName);
  sim::RegHandle key;
  sim::RegStatus created = sim::RegistryStore::Instance().CreateKey(0, registryPath, KEY_ALL_ACCESS,
                                                                    sim::RegView::Native, key);
  // Any registry failure is answered as STATUS_OBJECT_NAME_INVALID, whatever the registry's own
  // status was.
  if (created != sim::RegStatus::Ok) return STATUS_OBJECT_NAME_INVALID;
  sim::RegistryStore::Instance().CloseKey(key);

  PDRIVER_OBJECT object = NewDriverObject(serviceName);
  object->DriverInit = driverEntry;
  UNICODE_STRING path;
  Point(path, registryPath);
  // On failure the half-initialised object is deleted without calling DriverUnload, and the
  // driver's status is returned as it stands.
  NTSTATUS status = driverEntry(object, &path);
  if (!NT_SUCCESS(status)) {
    std::string name = sim::Utf16ToUtf8(serviceName);
    DeleteDriverObject(object);
    VerifyPoolFreedAtUnload(name.c_str());
    return status;
  }
  *driver = object;
  return STATUS_SUCCESS;
}

bool UnloadDriver(PDRIVER_OBJECT driver) {
  VerifyIrqlAtMost("UnloadDriver", PASSIVE_LEVEL);
  // The name is copied out before DeleteDriverObject frees the record that holds serviceName.
  std::string name = sim::Utf16ToUtf8(LoadedOf(driver)->serviceName);
  // Devices must already be deleted before unload, since DriverUnload is not called here while one
  // remains; the driver then stays loaded.
  if (driver->DeviceObject != nullptr) {
    VerifierFailure("UnloadDriver", "driver %s still has device %p", name.c_str(),
                    static_cast<void*>(driver->DeviceObject));
    return false;
  }
  if (driver->DriverUnload != nullptr) driver->DriverUnload(driver);
  DeleteDriverObject(driver);
  return VerifyPoolFreedAtUnload(name.c_str());
}

}  // namespace kernel
