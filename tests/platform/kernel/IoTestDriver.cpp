/*
 * Serves as a PnP function driver for I/O stack tests, driven by the object in
 * IoTestDriver::current. DriverEntry points each major function at a dispatch routine here, and
 * each routine adds a line to a mutex-guarded log. Outcomes such as startAnswer, queryStopAnswer,
 * createAnswer and onDeviceControl come from fields of that object. AddDevice builds the device
 * that REMOVE later takes apart. IoStackTest loads the driver in SetUp, and StartDevice adds and
 * starts it. An IoTestDriver must be constructed before the driver is loaded, because DriverEntry
 * and every routine dereference current.
 */
#include "IoTestDriver.h"

#include <sim/Unicode.h>

#include <cstdio>

// Set by the constructor and cleared by the destructor; no routine checks it for null, so IRPs may
// only arrive while an IoTestDriver exists.
IoTestDriver* IoTestDriver::current = nullptr;

namespace {

constexpr ULONG kDeviceTag = 0x76447354;  // "TsDv"

// The extension was sized to sizeof(IoTestDevice) by IoCreateDevice in AddDevice.
IoTestDevice* DeviceOf(PDEVICE_OBJECT device) { return static_cast<IoTestDevice*>(device->DeviceExtension); }

// Minors not listed here are logged as "OTHER" and still passed down by the default case.
const char* PnpName(UCHAR minor) {
  switch (minor) {
    case IRP_MN_START_DEVICE:
      return "START";
    case IRP_MN_QUERY_REMOVE_DEVICE:
      return "QUERY_REMOVE";
    case IRP_MN_REMOVE_DEVICE:
      return "REMOVE";
    case IRP_MN_CANCEL_REMOVE_DEVICE:
      return "CANCEL_REMOVE";
    case IRP_MN_STOP_DEVICE:
      return "STOP";
    case IRP_MN_QUERY_STOP_DEVICE:
      return "QUERY_STOP";
    case IRP_MN_CANCEL_STOP_DEVICE:
      return "CANCEL_STOP";
    case IRP_MN_QUERY_CAPABILITIES:
      return "QUERY_CAPABILITIES";
    case IRP_MN_SURPRISE_REMOVAL:
      return "SURPRISE_REMOVAL";
    default:
      return "OTHER";
  }
}

// Returns the status it completed with, so a dispatch routine can return this call directly; the
// IRP must not be touched afterwards.
NTSTATUS Complete(PIRP irp, NTSTATUS status) {
  irp->IoStatus.Status = status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// Skipping the stack location hands the lower driver this IRP's current parameters unchanged; the
// lower driver's status is returned.
NTSTATUS PassDown(IoTestDevice* device, PIRP irp) {
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(device->lower, irp);
}

NTSTATUS DispatchPnp(PDEVICE_OBJECT deviceObject, PIRP irp) {
  IoTestDriver* driver = IoTestDriver::current;
  IoTestDevice* device = DeviceOf(deviceObject);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  UCHAR minor = stack->MinorFunction;
  driver->Record(std::string(PnpName(minor)));
  switch (minor) {
    case IRP_MN_START_DEVICE: {
      // Down first; the device starts once the bus below has started it.
      IoForwardIrpSynchronously(device->lower, irp);
      NTSTATUS status = irp->IoStatus.Status;
      // A lower success is replaced by startAnswer, so a start can fail even after the bus started
      // the device. For example, with STATUS_UNSUCCESSFUL the log gets "START up" plus that value,
      // and the interface stays disabled.
      if (NT_SUCCESS(status)) status = driver->startAnswer;
      driver->Record("START up " + std::to_string(status));
      if (NT_SUCCESS(status)) IoSetDeviceInterfaceState(&driver->symbolicLink, TRUE);
      return Complete(irp, status);
    }
    case IRP_MN_QUERY_CAPABILITIES: {
      IoForwardIrpSynchronously(device->lower, irp);
      // Set only after the lower driver has filled the capabilities, so its answer cannot
      // overwrite the flag.
      if (NT_SUCCESS(irp->IoStatus.Status)) stack->Parameters.DeviceCapabilities.Capabilities->SurpriseRemovalOK = 1;
      return Complete(irp, irp->IoStatus.Status);
    }
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE: {
      NTSTATUS answer = minor == IRP_MN_QUERY_STOP_DEVICE ? driver->queryStopAnswer : driver->queryRemoveAnswer;
      // A refusal completes here without going down; an acceptance marks success before passing
      // the IRP on.
      if (!NT_SUCCESS(answer)) return Complete(irp, answer);
      irp->IoStatus.Status = STATUS_SUCCESS;
      return PassDown(device, irp);
    }
    case IRP_MN_REMOVE_DEVICE: {
      // Taking the lock and then releasing it with wait blocks until outstanding IOCTLs release
      // theirs; after this, DispatchDeviceControl's acquire fails.
      IoAcquireRemoveLock(&device->removeLock, irp);
      IoReleaseRemoveLockAndWait(&device->removeLock, irp);
      irp->IoStatus.Status = STATUS_SUCCESS;
      // Passed down while device->lower is still attached. The lower device is detached before
      // IoDeleteDevice because `device` lives in the deleted object's extension.
      NTSTATUS status = PassDown(device, irp);
      IoSetDeviceInterfaceState(&driver->symbolicLink, FALSE);
      RtlFreeUnicodeString(&driver->symbolicLink);
      // With leakAtRemove set, the tagged block stays allocated.
      if (!driver->leakAtRemove) ExFreePoolWithTag(device->poolBlock, kDeviceTag);
      IoDetachDevice(device->lower);
      IoDeleteDevice(deviceObject);
      driver->fdo = nullptr;
      return status;
    }
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
      // These minors are marked successful before going down; the default case leaves the status
      // as it found it.
      irp->IoStatus.Status = STATUS_SUCCESS;
      return PassDown(device, irp);
    default:
      return PassDown(device, irp);
  }
}

NTSTATUS DispatchPower(PDEVICE_OBJECT deviceObject, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->MinorFunction == IRP_MN_SET_POWER && stack->Parameters.Power.Type == DevicePowerState) {
    // DEVICE_POWER_STATE numbers D0 as 1, so PowerDeviceD0 logs "SET_POWER D0" and D3 logs
    // "SET_POWER D3".
    IoTestDriver::current->Record("SET_POWER D" + std::to_string(stack->Parameters.Power.State.DeviceState - 1));
  }
  // Every power IRP, logged or not, is passed down this way after PoStartNextPowerIrp.
  PoStartNextPowerIrp(irp);
  IoSkipCurrentIrpStackLocation(irp);
  return PoCallDriver(DeviceOf(deviceObject)->lower, irp);
}

NTSTATUS DispatchCreate(PDEVICE_OBJECT, PIRP irp) {
  IoTestDriver* driver = IoTestDriver::current;
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  // Length is in bytes; for example, a name of Length 8 yields 4 characters.
  driver->lastFileName.assign(file->FileName.Buffer, file->FileName.Length / sizeof(WCHAR));
  driver->lastRelatedFile = file->RelatedFileObject;
  driver->lastCreateMode = irp->RequestorMode;
  driver->lastCreateThirtyTwoBit = IoIs32bitProcess(irp);
  driver->Record("CREATE " + sim::Utf16ToUtf8(driver->lastFileName));
  irp->IoStatus.Information = 0;
  return Complete(irp, driver->createAnswer);
}

NTSTATUS DispatchCleanupClose(PDEVICE_OBJECT, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  std::string entry = stack->MajorFunction == IRP_MJ_CLEANUP ? "CLEANUP" : "CLOSE";
  // The suffix lets tests see a cleanup or close that arrived above PASSIVE_LEVEL.
  if (KeGetCurrentIrql() != PASSIVE_LEVEL) entry += " above passive level";
  IoTestDriver::current->Record(entry);
  return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT deviceObject, PIRP irp) {
  IoTestDriver* driver = IoTestDriver::current;
  IoTestDevice* device = DeviceOf(deviceObject);
  NTSTATUS status = IoAcquireRemoveLock(&device->removeLock, irp);
  // Once removal has begun, the acquire fails and the IRP is completed with that status before
  // anything is logged.
  if (!NT_SUCCESS(status)) return Complete(irp, status);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  char entry[32];
  // The longest entry is 14 characters plus NUL, so it fits in 32; code 0x222000 gives "IOCTL
  // 00222000".
  std::snprintf(entry, sizeof entry, "IOCTL %08X", stack->Parameters.DeviceIoControl.IoControlCode);
  driver->Record(entry);
  status = driver->onDeviceControl ? driver->onDeviceControl(irp, stack) : STATUS_INVALID_DEVICE_REQUEST;
  IoReleaseRemoveLock(&device->removeLock, irp);
  // On STATUS_PENDING the callback is left to complete the IRP; the remove lock is released on
  // every path before this point.
  if (status == STATUS_PENDING) return status;
  return Complete(irp, status);
}

NTSTATUS AddDevice(PDRIVER_OBJECT driverObject, PDEVICE_OBJECT pdo) {
  IoTestDriver* driver = IoTestDriver::current;
  driver->Record("ADD");
  PDEVICE_OBJECT fdo;
  NTSTATUS status = IoCreateDevice(driverObject, sizeof(IoTestDevice), nullptr, FILE_DEVICE_KS, 0, FALSE, &fdo);
  if (!NT_SUCCESS(status)) return status;
  IoTestDevice* device = DeviceOf(fdo);
  device->self = fdo;
  device->poolBlock = ExAllocatePoolWithTag(NonPagedPoolNx, 64, kDeviceTag);
  IoInitializeRemoveLock(&device->removeLock, kDeviceTag, 0, 0);
  UNICODE_STRING reference = RTL_CONSTANT_STRING(u"filter");
  status = IoRegisterDeviceInterface(pdo, &IO_TEST_INTERFACE, &reference, &driver->symbolicLink);
  // Nothing is attached yet, so undoing the pool block and the device is enough.
  if (!NT_SUCCESS(status)) {
    ExFreePoolWithTag(device->poolBlock, kDeviceTag);
    IoDeleteDevice(fdo);
    return status;
  }
  device->lower = IoAttachDeviceToDeviceStack(fdo, pdo);
  // Cleared only after attaching, so the new device accepts IRPs only once device->lower is set.
  fdo->Flags &= ~DO_DEVICE_INITIALIZING;
  driver->fdo = fdo;
  return STATUS_SUCCESS;
}

VOID Unload(PDRIVER_OBJECT) { IoTestDriver::current->Record("UNLOAD"); }

}  // namespace

IoTestDriver::IoTestDriver() { current = this; }

IoTestDriver::~IoTestDriver() { current = nullptr; }

NTSTATUS IoTestDriver::DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  IoTestDriver* self = current;
  self->driverObject = driver;
  // The path is copied using its byte length, as in DispatchCreate.
  self->registryPath.assign(registryPath->Buffer, registryPath->Length / sizeof(WCHAR));
  driver->DriverExtension->AddDevice = AddDevice;
  driver->DriverUnload = Unload;
  driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
  driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
  driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
  driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCleanupClose;
  driver->MajorFunction[IRP_MJ_CLOSE] = DispatchCleanupClose;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchDeviceControl;
  return STATUS_SUCCESS;
}

// Returns a copy taken under the mutex, so callers can read it while other threads keep recording.
std::vector<std::string> IoTestDriver::Log() {
  std::lock_guard lock(mutex_);
  return log_;
}

void IoTestDriver::ClearLog() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

void IoTestDriver::Record(std::string entry) {
  std::lock_guard lock(mutex_);
  log_.push_back(std::move(entry));
}

void IoStackTest::SetUp() {
  // A failed ASSERT returns from SetUp before node is created.
  ASSERT_EQ(kernel::LoadDriver(IoTestDriver::DriverEntry, u"IoTest", &driverObject), STATUS_SUCCESS);
  node = std::make_unique<kernel::DeviceNode>(Description());
}

void IoStackTest::TearDown() {
  // The node is released before the driver is unloaded, and unload is attempted only if loading
  // produced a driver object.
  node.reset();
  if (driverObject != nullptr) {
    EXPECT_TRUE(kernel::UnloadDriver(driverObject));
  }
}

void IoStackTest::StartDevice() {
  ASSERT_EQ(node->AddDevice(driverObject), STATUS_SUCCESS);
  ASSERT_EQ(node->Start(), STATUS_SUCCESS);
  // Clearing here leaves only entries recorded after start in the log.
  driver.ClearLog();
}

NTSTATUS IoStackTest::Open(HANDLE* handle, ACCESS_MASK access, ULONG share, bool thirtyTwoBit,
                           std::u16string_view path) {
  // thirtyTwoBit reaches DispatchCreate through the caller, where IoIs32bitProcess records it.
  return kernel::UserCreateFile(path, nullptr, access, share, kernel::UserCaller{thirtyTwoBit}, handle);
}

kernel::DeviceDescription IoStackTest::Description() {
  kernel::DeviceDescription description;
  description.instanceId = u"USB\\VID_1234&PID_5678\\7";
  description.hardwareIds = {u"USB\\VID_1234&PID_5678&REV_0100", u"USB\\VID_1234&PID_5678"};
  description.friendlyName = u"Test Interface";
  description.driverKeyName = u"{4d36e96c-e325-11ce-bfc1-08002be10318}\\0007";
  description.enumeratorName = u"USB";
  return description;
}
