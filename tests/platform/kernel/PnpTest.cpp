// The PnP manager with a test driver: loading and unloading, each lifecycle step through the stack,
// refusals and vetoes, surprise removal with files open, device properties, power, device interfaces, a
// failed start as the configuration manager reports it.
#include <ntddk.h>

#include <km/PnpManager.h>
#include <km/Registry.h>
#include <km/UserIo.h>
#include <km/Verifier.h>
#include <sim/HandleTable.h>
#include <sim/RegistryStore.h>

#include <cfgmgr32.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "IoTestDriver.h"

namespace {

using Log = std::vector<std::string>;
using kernel::DeviceNodeState;

// True on the first message containing the text; false for an empty list.
bool Contains(const std::vector<std::string>& failures, const char* text) {
  for (const std::string& failure : failures) {
    if (failure.find(text) != std::string::npos) return true;
  }
  return false;
}

// Only checks the state before any PnP step: the service key exists and the driver has logged
// nothing.
TEST_F(IoStackTest, LoadCallsDriverEntryWithItsServiceKey) {
  EXPECT_EQ(driver.registryPath, u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\IoTest");
  sim::RegHandle key;
  // Opening the key in the store proves the path given to DriverEntry names a real key; it is
  // closed at once.
  EXPECT_EQ(sim::RegistryStore::Instance().OpenKey(0, driver.registryPath, KEY_READ, sim::RegView::Native, key),
            sim::RegStatus::Ok);
  sim::RegistryStore::Instance().CloseKey(key);
  EXPECT_EQ(node->State(), DeviceNodeState::Initialized);
  EXPECT_TRUE(driver.Log().empty());
}

TEST_F(IoStackTest, LifecycleStepsTravelTheStack) {
  ASSERT_EQ(node->AddDevice(driverObject), STATUS_SUCCESS);
  EXPECT_EQ(node->Top(), driver.fdo);
  // Two stack locations: the driver's FDO and the PDO below it.
  EXPECT_EQ(driver.fdo->StackSize, 2);
  EXPECT_TRUE(kernel::DeviceInterfacePaths(IO_TEST_INTERFACE).empty());  // enabled by START only

  ASSERT_EQ(node->Start(), STATUS_SUCCESS);
  // START went down to the bus and came back up before the driver enabled its interface.
  EXPECT_EQ(driver.Log(), (Log{"ADD", "START", "START up 0", "QUERY_CAPABILITIES"}));
  EXPECT_EQ(node->State(), DeviceNodeState::Started);
  EXPECT_EQ(node->Capabilities().SurpriseRemovalOK, 1u);  // the driver's answer
  EXPECT_EQ(node->Capabilities().Removable, 1u);          // the bus's answer
  EXPECT_EQ(kernel::DeviceInterfacePaths(IO_TEST_INTERFACE).size(), 1u);

  // Cleared so each expected log holds only the steps that follow.
  driver.ClearLog();
  ASSERT_EQ(node->Stop(), STATUS_SUCCESS);
  EXPECT_EQ(node->State(), DeviceNodeState::Stopped);
  ASSERT_EQ(node->Start(), STATUS_SUCCESS);
  // A stop is preceded by QUERY_STOP, and the restart repeats the full START path.
  EXPECT_EQ(driver.Log(), (Log{"QUERY_STOP", "STOP", "START", "START up 0", "QUERY_CAPABILITIES"}));

  driver.ClearLog();
  node->SurpriseRemove();
  node->WaitRemoved();
  EXPECT_EQ(driver.Log(), (Log{"SURPRISE_REMOVAL", "REMOVE"}));
  EXPECT_EQ(node->State(), DeviceNodeState::Removed);
  // Once removed, the FDO is gone from the stack and the PDO is on top again.
  EXPECT_EQ(node->Top(), node->Pdo());
  EXPECT_TRUE(kernel::DeviceInterfacePaths(IO_TEST_INTERFACE).empty());

  // The node goes first, since an unload with a device still added is refused, as a later test
  // shows.
  node.reset();
  ASSERT_TRUE(kernel::UnloadDriver(driverObject));
  driverObject = nullptr;
  EXPECT_EQ(driver.Log().back(), "UNLOAD");
}

// A refused query is followed by its cancel, and the device stays started.
TEST_F(IoStackTest, RefusedQueriesAreCancelled) {
  // Pairs the driver field that answers a query with the node step that sends it, so one loop
  // covers stop and remove.
  struct Row {
    const char* name;
    NTSTATUS IoTestDriver::*answer;
    NTSTATUS (kernel::DeviceNode::*step)();
    Log expected;
  };
  const Row rows[] = {
      {"stop", &IoTestDriver::queryStopAnswer, &kernel::DeviceNode::Stop, {"QUERY_STOP", "CANCEL_STOP"}},
      {"remove", &IoTestDriver::queryRemoveAnswer, &kernel::DeviceNode::Remove, {"QUERY_REMOVE", "CANCEL_REMOVE"}},
  };
  StartDevice();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Sets the answer through the pointer to member, and the next line calls the step the same
    // way.
    driver.*row.answer = STATUS_DEVICE_BUSY;
    EXPECT_EQ(((*node).*row.step)(), STATUS_DEVICE_BUSY);
    EXPECT_EQ(driver.Log(), row.expected);
    EXPECT_EQ(node->State(), DeviceNodeState::Started);
    // Restored so the next row starts from a driver that agrees to its query.
    driver.*row.answer = STATUS_SUCCESS;
    driver.ClearLog();
  }
}

TEST_F(IoStackTest, RemoveIsVetoedWhileAFileIsOpen) {
  StartDevice();
  HANDLE file;
  ASSERT_EQ(Open(&file), STATUS_SUCCESS);
  // The open file vetoes the removal and the device stays started.
  EXPECT_EQ(node->Remove(), STATUS_ACCESS_DENIED);
  EXPECT_EQ(node->State(), DeviceNodeState::Started);
  ASSERT_TRUE(sim::CloseHandle(file));
  driver.ClearLog();
  // With the file closed the query passes and REMOVE follows it.
  EXPECT_EQ(node->Remove(), STATUS_SUCCESS);
  EXPECT_EQ(driver.Log(), (Log{"QUERY_REMOVE", "REMOVE"}));
  EXPECT_EQ(node->State(), DeviceNodeState::Removed);
}

// After a surprise removal the open file keeps working until it is closed; only then does REMOVE come.
TEST_F(IoStackTest, SurpriseRemovalWaitsForOpenFilesBeforeRemove) {
  StartDevice();
  // Completes every device control with no data, so the IOCTL after the surprise removal succeeds.
  driver.onDeviceControl = [](PIRP irp, PIO_STACK_LOCATION) {
    irp->IoStatus.Information = 0;
    return STATUS_SUCCESS;
  };
  HANDLE file;
  ASSERT_EQ(Open(&file), STATUS_SUCCESS);
  node->SurpriseRemove();
  kernel::Drain();
  // SurpriseRemoved rather than Removed, because a file is still open.
  EXPECT_EQ(node->State(), DeviceNodeState::SurpriseRemoved);
  HANDLE second;
  EXPECT_EQ(Open(&second), STATUS_OBJECT_NAME_NOT_FOUND);  // the interface went with the device
  ULONG_PTR information;
  // CTL_CODE puts the KS device type 0x2F in the high word and function 1 shifted left by 2 plus
  // METHOD_NEITHER 3 in the low word: 0x002F0007, as logged.
  EXPECT_EQ(kernel::UserDeviceIoControl(file, CTL_CODE(FILE_DEVICE_KS, 1, METHOD_NEITHER, FILE_ANY_ACCESS), nullptr,
                                        0, nullptr, 0, {}, &information),
            STATUS_SUCCESS);
  EXPECT_EQ(driver.Log(), (Log{"CREATE \\filter", "SURPRISE_REMOVAL", "IOCTL 002F0007"}));
  ASSERT_TRUE(sim::CloseHandle(file));
  node->WaitRemoved();
  // Closing the last file brings CLEANUP and CLOSE, and only then REMOVE.
  EXPECT_EQ(driver.Log(), (Log{"CREATE \\filter", "SURPRISE_REMOVAL", "IOCTL 002F0007", "CLEANUP", "CLOSE", "REMOVE"}));
}

TEST_F(IoStackTest, UnloadReportsPoolLeftByTag) {
  StartDevice();
  driver.leakAtRemove = true;
  // Taken before the removal so the test can free the leaked block afterwards.
  void* leaked = static_cast<IoTestDevice*>(driver.fdo->DeviceExtension)->poolBlock;
  ASSERT_EQ(node->Remove(), STATUS_SUCCESS);
  node.reset();
  // Collects the verifier's messages during the unload, so the leak report can be searched.
  kernel::VerifierCapture capture;
  EXPECT_FALSE(kernel::UnloadDriver(driverObject));
  driverObject = nullptr;
  EXPECT_TRUE(Contains(capture.Take(), "TsDv"));
  // Returns the leaked block so it does not outlast the test.
  ExFreePoolWithTag(leaked, 0x76447354);
}

TEST_F(IoStackTest, UnloadWithADeviceLeftIsRefused) {
  // Adding without a removal leaves the FDO in place, which the unload then finds.
  ASSERT_EQ(node->AddDevice(driverObject), STATUS_SUCCESS);
  {
    kernel::VerifierCapture capture;
    EXPECT_FALSE(kernel::UnloadDriver(driverObject));
    EXPECT_TRUE(Contains(capture.Take(), "still has device"));
  }
  EXPECT_TRUE(driver.Log() == (Log{"ADD"}));  // the unload routine was not called
}

TEST_F(IoStackTest, DevicePropertiesAnswerFromTheDescription) {
  // "USB\VID_1234&PID_5678&REV_0100\0USB\VID_1234&PID_5678\0\0"
  const std::u16string hardwareIds = std::u16string(u"USB\\VID_1234&PID_5678&REV_0100") + u'\0' +
                                     u"USB\\VID_1234&PID_5678" + u'\0' + u'\0';
  // One string with its NUL; the hardware IDs are a list of NUL-ended strings closed by one more
  // NUL.
  const std::u16string friendlyName = std::u16string(u"Test Interface") + u'\0';
  struct Row {
    const char* name;
    PDEVICE_OBJECT device;
    DEVICE_REGISTRY_PROPERTY property;
    ULONG bufferLength;
    NTSTATUS status;
    std::u16string data;  // expected bytes (also the size reported)
  };
  PDEVICE_OBJECT pdo = node->Pdo();
  // The list's full size in bytes, NULs included.
  const ULONG idBytes = static_cast<ULONG>(hardwareIds.size() * 2);
  const Row rows[] = {
      {"size probe", pdo, DevicePropertyHardwareID, 0, STATUS_BUFFER_TOO_SMALL, hardwareIds},
      {"one byte short", pdo, DevicePropertyHardwareID, idBytes - 1, STATUS_BUFFER_TOO_SMALL, hardwareIds},
      {"hardware ids", pdo, DevicePropertyHardwareID, 512, STATUS_SUCCESS, hardwareIds},
      {"friendly name", pdo, DevicePropertyFriendlyName, 512, STATUS_SUCCESS, friendlyName},
      {"not described", pdo, DevicePropertyManufacturer, 512, STATUS_OBJECT_NAME_NOT_FOUND, u""},
      {"not kept", pdo, DevicePropertyBusNumber, 512, STATUS_INVALID_PARAMETER_2, u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    char16_t buffer[256] = {};
    // An odd start value, so the checks prove every row writes the length, 0 included.
    ULONG length = 12345;
    EXPECT_EQ(IoGetDeviceProperty(row.device, row.property, row.bufferLength, buffer, &length), row.status);
    // The length is the full data size even when the buffer is too small, and 0 when there is
    // nothing to return.
    EXPECT_EQ(length, row.data.size() * 2);
    if (row.status == STATUS_SUCCESS) {
      EXPECT_EQ(std::u16string(buffer, length / 2), row.data);
    }
  }
  // Only a node's PDO has properties.
  ASSERT_EQ(node->AddDevice(driverObject), STATUS_SUCCESS);
  ULONG length;
  // An FDO is not a PDO, so the request is refused.
  EXPECT_EQ(IoGetDeviceProperty(driver.fdo, DevicePropertyHardwareID, 0, nullptr, &length),
            STATUS_INVALID_DEVICE_REQUEST);
}

TEST_F(IoStackTest, PowerIrpsReachTheDriverAndTheBus) {
  StartDevice();
  EXPECT_EQ(node->QueryDevicePower(PowerDeviceD3), STATUS_SUCCESS);
  EXPECT_EQ(node->SetDevicePower(PowerDeviceD3), STATUS_SUCCESS);
  EXPECT_EQ(kernel::DevicePowerStateOf(node->Pdo()), PowerDeviceD3);
  EXPECT_EQ(node->SetDevicePower(PowerDeviceD0), STATUS_SUCCESS);
  EXPECT_EQ(kernel::DevicePowerStateOf(node->Pdo()), PowerDeviceD0);
  // Only the two set-power steps are logged; the query leaves no entry.
  EXPECT_EQ(driver.Log(), (Log{"SET_POWER D3", "SET_POWER D0"}));
}

// A bus of its own: answers the state changes and one interface, and deletes its PDO when the device is
// gone.
NTSTATUS BusPnp(PDEVICE_OBJECT pdo, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  // Starts from the IRP's status, so any minor code not handled here passes back whatever status
  // the IRP already had.
  NTSTATUS status = irp->IoStatus.Status;
  switch (stack->MinorFunction) {
    case IRP_MN_QUERY_INTERFACE:
      // Any other interface type is left unanswered.
      if (!IsEqualGUID(*stack->Parameters.QueryInterface.InterfaceType, IO_TEST_INTERFACE)) break;
      stack->Parameters.QueryInterface.Interface->Size = sizeof(INTERFACE);
      // The PDO as context lets the test tell that this bus answered.
      stack->Parameters.QueryInterface.Interface->Context = pdo;
      status = STATUS_SUCCESS;
      break;
    case IRP_MN_QUERY_CAPABILITIES:
    case IRP_MN_START_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
    case IRP_MN_REMOVE_DEVICE:
      status = STATUS_SUCCESS;
      break;
    default:
      break;
  }
  irp->IoStatus.Status = status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  // The PDO is deleted only for REMOVE_DEVICE and only after the IRP is completed.
  if (stack->MinorFunction == IRP_MN_REMOVE_DEVICE) IoDeleteDevice(pdo);
  return status;
}

// Stops completion so the IRP returns to the test, which then frees it.
NTSTATUS KeepIrp(PDEVICE_OBJECT, PIRP, PVOID) { return STATUS_MORE_PROCESSING_REQUIRED; }

TEST_F(IoStackTest, ABusSuppliesThePdoAndItsInterfaces) {
  DRIVER_OBJECT bus{};
  bus.MajorFunction[IRP_MJ_PNP] = BusPnp;
  PDEVICE_OBJECT pdo;
  ASSERT_EQ(IoCreateDevice(&bus, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &pdo), STATUS_SUCCESS);
  // Clears the initializing flag, as a bus does once its PDO is ready.
  pdo->Flags &= ~DO_DEVICE_INITIALIZING;
  auto busNode = std::make_unique<kernel::DeviceNode>(Description(), pdo);
  // Building the node over the PDO links it to that PDO.
  EXPECT_EQ(kernel::DeviceNodeOf(pdo), busNode.get());
  ASSERT_EQ(busNode->AddDevice(driverObject), STATUS_SUCCESS);
  ASSERT_EQ(busNode->Start(), STATUS_SUCCESS);

  // Sized to the top device's stack so each driver below gets a stack location.
  PIRP irp = IoAllocateIrp(busNode->Top()->StackSize, FALSE);
  INTERFACE answer{};
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_PNP;
  next->MinorFunction = IRP_MN_QUERY_INTERFACE;
  next->Parameters.QueryInterface.InterfaceType = &IO_TEST_INTERFACE;
  next->Parameters.QueryInterface.Interface = &answer;
  // Set to not supported before a PnP IRP is sent; the bus replaces it with success.
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  // The routine runs on success, error and cancel alike.
  IoSetCompletionRoutine(irp, KeepIrp, nullptr, TRUE, TRUE, TRUE);
  EXPECT_EQ(IoCallDriver(busNode->Top(), irp), STATUS_SUCCESS);
  EXPECT_EQ(answer.Context, pdo);
  IoFreeIrp(irp);

  busNode->SurpriseRemove();
  busNode->WaitRemoved();  // the bus deleted its PDO; the node still holds it
  busNode.reset();
}

TEST_F(IoStackTest, InterfaceKeyKeepsWhatTheDriverWrites) {
  StartDevice();
  HANDLE key;
  // The driver's symbolic link names the interface whose key is opened.
  ASSERT_EQ(IoOpenDeviceInterfaceRegistryKey(&driver.symbolicLink, KEY_WRITE, &key), STATUS_SUCCESS);
  UNICODE_STRING name = RTL_CONSTANT_STRING(u"FriendlyName");
  WCHAR value[] = u"Line 1/2";
  EXPECT_EQ(ZwSetValueKey(key, &name, 0, REG_SZ, value, sizeof value), STATUS_SUCCESS);
  EXPECT_EQ(ZwClose(key), STATUS_SUCCESS);

  sim::RegHandle store;
  // The value lands under DeviceClasses, in the interface instance key, then the reference-string
  // subkey and Device Parameters.
  ASSERT_EQ(sim::RegistryStore::Instance().OpenKey(
                0,
                u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\DeviceClasses\\"
                u"{5e1f7a30-2c4b-4d8e-9a61-0b3c5d7e9f12}\\##?#USB#VID_1234&PID_5678#7#"
                u"{5e1f7a30-2c4b-4d8e-9a61-0b3c5d7e9f12}\\#filter\\Device Parameters",
                KEY_READ, sim::RegView::Native, store),
            sim::RegStatus::Ok);
  sim::RegValueInfo info;
  char16_t read[32] = {};
  EXPECT_EQ(sim::RegistryStore::Instance().QueryValue(store, u"FriendlyName", info, read, sizeof read),
            sim::RegStatus::Ok);
  EXPECT_EQ(std::u16string(read), u"Line 1/2");
  sim::RegistryStore::Instance().CloseKey(store);

  // The link the driver got is the user-mode path with the kernel's prefix.
  std::u16string link(driver.symbolicLink.Buffer, driver.symbolicLink.Length / 2);
  EXPECT_EQ(link.substr(0, 4), u"\\??\\");
  EXPECT_EQ(u"\\\\?\\" + link.substr(4), kernel::DeviceInterfacePaths(IO_TEST_INTERFACE).at(0));
  // Enabling twice changes nothing.
  EXPECT_EQ(IoSetDeviceInterfaceState(&driver.symbolicLink, TRUE), STATUS_OBJECT_NAME_EXISTS);
}

TEST_F(IoStackTest, AFailedStartStaysOnTheNodeForTheConfigurationManagerWithWhatTheDriverWrote) {
  ASSERT_EQ(node->AddDevice(driverObject), STATUS_SUCCESS);
  driver.startAnswer = STATUS_DEVICE_CONFIGURATION_ERROR;
  ASSERT_EQ(node->Start(), STATUS_DEVICE_CONFIGURATION_ERROR);
  NTSTATUS problemStatus = STATUS_SUCCESS;
  // The node keeps the failed-start problem and reports the driver's status beside it.
  EXPECT_EQ(node->Problem(&problemStatus), static_cast<ULONG>(CM_PROB_FAILED_START));
  EXPECT_EQ(problemStatus, STATUS_DEVICE_CONFIGURATION_ERROR);

  // The driver's words in the device's hardware key, read back from user mode under the instance id.
  HANDLE key;
  // The device's hardware key, the same one user mode reaches under Enum and the instance id.
  ASSERT_EQ(IoOpenDeviceRegistryKey(node->Pdo(), PLUGPLAY_REGKEY_DEVICE, KEY_WRITE, &key), STATUS_SUCCESS);
  UNICODE_STRING name = RTL_CONSTANT_STRING(u"Why");
  WCHAR value[] = u"no room";
  EXPECT_EQ(ZwSetValueKey(key, &name, 0, REG_SZ, value, sizeof value), STATUS_SUCCESS);
  EXPECT_EQ(ZwClose(key), STATUS_SUCCESS);
  const std::u16string id = node->Description().instanceId;
  HKEY user;
  const std::u16string path = u"SYSTEM\\CurrentControlSet\\Enum\\" + id + u"\\Device Parameters";
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &user), ERROR_SUCCESS);
  WCHAR read[16] = {};
  DWORD bytes = sizeof read;
  EXPECT_EQ(RegQueryValueExW(user, u"Why", nullptr, nullptr, reinterpret_cast<BYTE*>(read), &bytes), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(read), u"no room");
  RegCloseKey(user);

  // The configuration manager: listed under its enumerator, located, its problem and the driver's status.
  ULONG length = 0;
  ASSERT_EQ(CM_Get_Device_ID_List_SizeW(&length, u"usb", CM_GETIDLIST_FILTER_ENUMERATOR), CR_SUCCESS);
  // The size is in characters and covers every NUL, so the list fits exactly.
  std::u16string ids(length, u'\0');
  ASSERT_EQ(CM_Get_Device_ID_ListW(u"usb", ids.data(), length, CM_GETIDLIST_FILTER_ENUMERATOR), CR_SUCCESS);
  // Searching with the NUL after the id keeps a longer id sharing its prefix from matching.
  EXPECT_NE(ids.find(id + u'\0'), std::u16string::npos);
  ASSERT_EQ(CM_Get_Device_ID_List_SizeW(&length, u"PCI", CM_GETIDLIST_FILTER_ENUMERATOR), CR_SUCCESS);
  EXPECT_EQ(length, 1u) << "an empty list is its closing NUL";
  DEVINST devInst;
  ASSERT_EQ(CM_Locate_DevNodeW(&devInst, const_cast<WCHAR*>(id.c_str()), CM_LOCATE_DEVNODE_NORMAL), CR_SUCCESS);
  ULONG status = 0, problem = 0;
  ASSERT_EQ(CM_Get_DevNode_Status(&status, &problem, devInst, 0), CR_SUCCESS);
  // Masks both bits: a problem and not started.
  EXPECT_EQ(status & (DN_HAS_PROBLEM | DN_STARTED), static_cast<ULONG>(DN_HAS_PROBLEM));
  EXPECT_EQ(problem, static_cast<ULONG>(CM_PROB_FAILED_START));
  DEVPROPTYPE type = 0;
  LONG failure = 0;
  // Two bytes is less than a LONG, so the first call fails and reports the size needed, 4.
  ULONG size = 2;
  EXPECT_EQ(CM_Get_DevNode_PropertyW(devInst, &DEVPKEY_Device_ProblemStatus, &type, reinterpret_cast<PBYTE>(&failure),
                                     &size, 0),
            CR_BUFFER_SMALL);
  EXPECT_EQ(size, sizeof(LONG));
  // Repeats the query with the size the first call reported.
  ASSERT_EQ(CM_Get_DevNode_PropertyW(devInst, &DEVPKEY_Device_ProblemStatus, &type, reinterpret_cast<PBYTE>(&failure),
                                     &size, 0),
            CR_SUCCESS);
  EXPECT_EQ(type, static_cast<DEVPROPTYPE>(DEVPROP_TYPE_NTSTATUS));
  EXPECT_EQ(failure, STATUS_DEVICE_CONFIGURATION_ERROR);

  // The platform took the stack down; a start that succeeds clears the problem.
  driver.startAnswer = STATUS_SUCCESS;
  ASSERT_EQ(node->AddDevice(driverObject), STATUS_SUCCESS);
  ASSERT_EQ(node->Start(), STATUS_SUCCESS);
  EXPECT_EQ(node->Problem(nullptr), 0u);
  ASSERT_EQ(CM_Get_DevNode_Status(&status, &problem, devInst, 0), CR_SUCCESS);
  EXPECT_EQ(status & (DN_HAS_PROBLEM | DN_STARTED), static_cast<ULONG>(DN_STARTED));
  EXPECT_EQ(problem, 0u);
  // After a successful start the problem status is gone altogether.
  EXPECT_EQ(CM_Get_DevNode_PropertyW(devInst, &DEVPKEY_Device_ProblemStatus, &type, reinterpret_cast<PBYTE>(&failure),
                                     &size, 0),
            CR_NO_SUCH_VALUE);
}

}  // namespace
