// The user-mode device path: opens of interface paths and of names under an open file, share access,
// control requests by method, the 32-bit caller flag, cleanup and close, and objects by handle.
#include <ntddk.h>

#include <km/UserIo.h>
#include <km/Verifier.h>
#include <sim/Dispatcher.h>
#include <sim/HandleTable.h>

#include <sim/Win32Process.h>
#include <cfgmgr32.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>

#include "IoTestDriver.h"

namespace {

using Log = std::vector<std::string>;

// Drives a test driver's device through the simulated user-mode I/O path: opens by interface path
// or by a name under an open file, share and exclusive access checks, device control by transfer
// method, the 32-bit caller flag, cleanup and close by reference count, and lookup of objects by
// handle and type. Each IoStackTest case starts the device, then acts through the fixture's Open,
// kernel::UserCreateFile, kernel::UserDeviceIoControl, Win32 calls or sim handle calls. It then
// checks what the driver recorded in its last-create fields or its request log. Driver hooks such
// as onDeviceControl and createAnswer are set before the request that should reach them.
constexpr ULONG kNeither = CTL_CODE(FILE_DEVICE_KS, 0x000, METHOD_NEITHER, FILE_ANY_ACCESS);
// Function 1, buffered, any access. CTL_CODE packs it as 0x002F0004: device type 0x2F shifted left
// 16, function 1 shifted left 2 giving 4, and method and access both 0. That is the code the Win32
// test's log shows.
constexpr ULONG kBuffered = CTL_CODE(FILE_DEVICE_KS, 0x001, METHOD_BUFFERED, FILE_ANY_ACCESS);
// The same buffered method as kBuffered, but the handle needs write access, so a handle opened
// only for reading is refused before the driver sees the request.
constexpr ULONG kBufferedWrite = CTL_CODE(FILE_DEVICE_KS, 0x002, METHOD_BUFFERED, FILE_WRITE_ACCESS);
// Out-direct: the output range is checked against the caller's mappings ahead of the driver, as
// the guard-page rows below show.
constexpr ULONG kOutDirect = CTL_CODE(FILE_DEVICE_KS, 0x003, METHOD_OUT_DIRECT, FILE_ANY_ACCESS);

TEST_F(IoStackTest, OpenReachesCreateWithTheReferenceString) {
  struct Row {
    const char* name;
    std::u16string_view path;
    bool thirtyTwoBit;
  };
  const Row rows[] = {
      {"as registered", kPath, false},
      {"other case, 32-bit caller", u"\\\\?\\USB#VID_1234&PID_5678#7#{5E1F7A30-2C4B-4D8E-9A61-0B3C5D7E9F12}\\FILTER", true},
      {"dot prefix, more path", u"\\\\.\\usb#vid_1234&pid_5678#7#{5e1f7a30-2c4b-4d8e-9a61-0b3c5d7e9f12}\\filter\\x", false},
  };
  StartDevice();
  // The same started device serves every row; each handle is closed before the next row opens, so
  // no row sees another row's open.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HANDLE file;
    ASSERT_EQ(Open(&file, GENERIC_READ, 0, row.thirtyTwoBit, row.path), STATUS_SUCCESS);
    EXPECT_TRUE(kernel::IsDeviceHandle(file));
    // Row 2 is as long as kPath and expects the registered \filter although it typed \FILTER. Row
    // 3 is two characters longer, so its \x tail follows the reference string to the driver.
    std::u16string expected = row.path.size() > kPath.size() ? u"\\filter\\x" : u"\\filter";
    EXPECT_EQ(driver.lastFileName, expected);  // the reference string as registered
    EXPECT_EQ(driver.lastCreateMode, UserMode);
    EXPECT_EQ(driver.lastCreateThirtyTwoBit, row.thirtyTwoBit);
    // A path open has no parent file, unlike the related opens further down.
    EXPECT_EQ(driver.lastRelatedFile, nullptr);
    EXPECT_TRUE(sim::CloseHandle(file));
  }
}

TEST_F(IoStackTest, PathsOfNoEnabledInterfaceAreNotFound) {
  // AddDevice registers the interface but leaves it disabled, so until Start even the exact path
  // fails.
  ASSERT_EQ(node->AddDevice(driverObject), STATUS_SUCCESS);
  HANDLE file;
  EXPECT_EQ(Open(&file), STATUS_OBJECT_NAME_NOT_FOUND);  // registered, not yet enabled
  ASSERT_EQ(node->Start(), STATUS_SUCCESS);
  // Near misses must not match: another interface class GUID, a reference string that is a prefix
  // or an extension of the registered one, and a plain file path.
  const std::u16string_view paths[] = {
      u"\\\\?\\usb#vid_1234&pid_5678#7#{5e1f7a30-2c4b-4d8e-9a61-0b3c5d7e9f13}\\filter",  // another class
      u"\\\\?\\usb#vid_1234&pid_5678#7#{5e1f7a30-2c4b-4d8e-9a61-0b3c5d7e9f12}\\filt",    // part of a name
      u"\\\\?\\usb#vid_1234&pid_5678#7#{5e1f7a30-2c4b-4d8e-9a61-0b3c5d7e9f12}\\filterx",
      u"C:\\filter",
  };
  for (std::u16string_view path : paths) {
    EXPECT_EQ(Open(&file, GENERIC_READ, 0, false, path), STATUS_OBJECT_NAME_NOT_FOUND);
  }
  // None of the failed opens reached the driver: the log holds only the start-up PnP entries and
  // no CREATE.
  EXPECT_EQ(driver.Log(), (Log{"ADD", "START", "START up 0", "QUERY_CAPABILITIES"}));
}

// Programs find the paths through the configuration manager's list, a multi-string that follows the
// interface's state.
TEST_F(IoStackTest, InterfaceListsFollowTheInterfacesState) {
  GUID interfaceClass = IO_TEST_INTERFACE;
  // Sizes the list first, then fills a buffer of exactly that many characters. The 'x' fill means
  // any null found later was written by the call.
  auto list = [&interfaceClass](std::u16string& paths) {
    ULONG length = 0;
    EXPECT_EQ(CM_Get_Device_Interface_List_SizeW(&length, &interfaceClass, nullptr, CM_GET_DEVICE_INTERFACE_LIST_PRESENT),
              CR_SUCCESS);
    paths.assign(length, u'x');
    return CM_Get_Device_Interface_ListW(&interfaceClass, nullptr, paths.data(), length,
                                         CM_GET_DEVICE_INTERFACE_LIST_PRESENT);
  };
  StartDevice();
  std::u16string paths;
  ASSERT_EQ(list(paths), CR_SUCCESS);
  // One enabled interface, so the list is its path and then two nulls, one ending the string and
  // one ending the list: path length plus 2.
  ASSERT_EQ(kernel::DeviceInterfacePaths(IO_TEST_INTERFACE).size(), 1u);
  EXPECT_EQ(paths, kernel::DeviceInterfacePaths(IO_TEST_INTERFACE)[0] + u'\0' + u'\0');
  // A buffer one character short of the size needed is refused with CR_BUFFER_SMALL rather than
  // filled partly.
  EXPECT_EQ(CM_Get_Device_Interface_ListW(&interfaceClass, nullptr, paths.data(), static_cast<ULONG>(paths.size() - 1),
                                          CM_GET_DEVICE_INTERFACE_LIST_PRESENT),
            CR_BUFFER_SMALL);
  // In this model, asking for the interfaces of one device instance ID comes back as
  // CR_INVALID_FLAG.
  WCHAR device[] = u"USB\\VID_1234";
  EXPECT_EQ(CM_Get_Device_Interface_ListW(&interfaceClass, device, paths.data(), static_cast<ULONG>(paths.size()),
                                          CM_GET_DEVICE_INTERFACE_LIST_PRESENT),
            CR_INVALID_FLAG);

  // After the removal completes, the interface is no longer present. The list is then a single
  // null, which list() sizes to length 1.
  node->SurpriseRemove();
  node->WaitRemoved();
  ASSERT_EQ(list(paths), CR_SUCCESS);
  EXPECT_EQ(paths, std::u16string(1, u'\0'));
}

// A second open while the first is open, as the I/O manager rules.
TEST_F(IoStackTest, ShareAccessIsChecked) {
  struct Row {
    const char* name;
    ACCESS_MASK firstAccess;
    ULONG firstShare;
    ACCESS_MASK secondAccess;
    ULONG secondShare;
    NTSTATUS second;
  };
  constexpr ACCESS_MASK kRead = GENERIC_READ, kWrite = GENERIC_WRITE, kBoth = GENERIC_READ | GENERIC_WRITE;
  constexpr ULONG kShareBoth = FILE_SHARE_READ | FILE_SHARE_WRITE;
  // The second open must ask only for access the first shares, and must share all data access the
  // first holds. Example: in "second shares less than first uses", the first handle writes, but
  // the second shares only reading, so the second fails. An open of SYNCHRONIZE alone asks for no
  // data access, so it neither blocks nor is blocked.
  const Row rows[] = {
      {"exclusive first", kBoth, 0, kRead, kShareBoth, STATUS_SHARING_VIOLATION},
      {"both shared", kBoth, kShareBoth, kBoth, kShareBoth, STATUS_SUCCESS},
      {"second shares less than first uses", kBoth, kShareBoth, kRead, FILE_SHARE_READ, STATUS_SHARING_VIOLATION},
      {"second writes where first shares reading", kRead, FILE_SHARE_READ, kWrite, kShareBoth,
       STATUS_SHARING_VIOLATION},
      {"readers sharing reading", kRead, FILE_SHARE_READ, kRead, FILE_SHARE_READ, STATUS_SUCCESS},
      {"no data access takes no part", SYNCHRONIZE, 0, kBoth, 0, STATUS_SUCCESS},
  };
  StartDevice();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HANDLE first, second;
    ASSERT_EQ(Open(&first, row.firstAccess, row.firstShare), STATUS_SUCCESS);
    EXPECT_EQ(Open(&second, row.secondAccess, row.secondShare), row.second);
    // Only a second open that succeeded has a handle to close.
    if (row.second == STATUS_SUCCESS) {
      EXPECT_TRUE(sim::CloseHandle(second));
    }
    // Closing the first handle must drop its share record, or the retry below would fail as well.
    EXPECT_TRUE(sim::CloseHandle(first));
    // With the first closed, the same second open succeeds.
    ASSERT_EQ(Open(&second, row.secondAccess, row.secondShare), STATUS_SUCCESS);
    EXPECT_TRUE(sim::CloseHandle(second));
  }
}

TEST_F(IoStackTest, ExclusiveDeviceTakesOneOpenAtATime) {
  StartDevice();
  // With DO_EXCLUSIVE set, only one open is allowed at a time, whatever the share mode. The second
  // open gets STATUS_ACCESS_DENIED, not a sharing violation, until the first handle closes.
  driver.fdo->Flags |= DO_EXCLUSIVE;
  HANDLE first, second;
  ASSERT_EQ(Open(&first, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE), STATUS_SUCCESS);
  EXPECT_EQ(Open(&second, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE), STATUS_ACCESS_DENIED);
  EXPECT_TRUE(sim::CloseHandle(first));
  ASSERT_EQ(Open(&second, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE), STATUS_SUCCESS);
  EXPECT_TRUE(sim::CloseHandle(second));
}

TEST_F(IoStackTest, FailedCreateLeavesNoOpenBehind) {
  StartDevice();
  // The driver's create answers STATUS_ACCESS_DENIED. The opener gets that status back and no
  // handle.
  driver.createAnswer = STATUS_ACCESS_DENIED;
  HANDLE file;
  EXPECT_EQ(Open(&file), STATUS_ACCESS_DENIED);
  driver.createAnswer = STATUS_SUCCESS;
  ASSERT_EQ(Open(&file), STATUS_SUCCESS);  // no share record left by the failed one
  EXPECT_TRUE(sim::CloseHandle(file));
  // A failed create is never closed.
  EXPECT_EQ(driver.Log(), (Log{"CREATE \\filter", "CREATE \\filter", "CLEANUP", "CLOSE"}));
}

TEST_F(IoStackTest, MethodNeitherPassesTheCallersAddresses) {
  StartDevice();
  // The full sizes of both arrays reach the driver unchanged; METHOD_NEITHER does no copying.
  char input[24] = "property";
  char output[16] = {};
  // Captures what the driver sees during the request, so the checks can run after it returns.
  struct Seen {
    PVOID input = nullptr, output = nullptr;
    ULONG inputLength = 0, outputLength = 0;
    KPROCESSOR_MODE mode = KernelMode, previousMode = KernelMode;
    BOOLEAN thirtyTwoBit = FALSE, thirtyTwoBitByThread = FALSE;
  } seen;
  driver.onDeviceControl = [&seen](PIRP irp, PIO_STACK_LOCATION stack) {
    // With METHOD_NEITHER, the input is Type3InputBuffer and the output is UserBuffer, both the
    // caller's own addresses.
    seen.input = stack->Parameters.DeviceIoControl.Type3InputBuffer;
    seen.output = irp->UserBuffer;
    seen.inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    seen.outputLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    seen.mode = irp->RequestorMode;
    // ExGetPreviousMode and IoIs32bitProcess(nullptr) read the serving thread's state, which
    // follows the UserCaller passed in. IoIs32bitProcess(irp) reads the request itself.
    seen.previousMode = ExGetPreviousMode();
    seen.thirtyTwoBit = IoIs32bitProcess(irp);
    seen.thirtyTwoBitByThread = IoIs32bitProcess(nullptr);
    // Writes straight into the caller's 16-byte output: seven bytes, including the terminator.
    std::memcpy(irp->UserBuffer, "answer", 7);
    irp->IoStatus.Information = 7;
    return STATUS_SUCCESS;
  };
  HANDLE file;
  ASSERT_EQ(Open(&file), STATUS_SUCCESS);
  ULONG_PTR information = 0;
  // UserCaller{true} marks the caller as a 32-bit process; both forms of IoIs32bitProcess must
  // then report it.
  EXPECT_EQ(kernel::UserDeviceIoControl(file, kNeither, input, sizeof input, output, sizeof output,
                                        kernel::UserCaller{true}, &information),
            STATUS_SUCCESS);
  EXPECT_EQ(seen.input, input);
  EXPECT_EQ(seen.output, output);
  EXPECT_EQ(seen.inputLength, sizeof input);
  EXPECT_EQ(seen.outputLength, sizeof output);
  EXPECT_EQ(seen.mode, UserMode);
  EXPECT_EQ(seen.previousMode, UserMode);
  EXPECT_TRUE(seen.thirtyTwoBit);
  EXPECT_TRUE(seen.thirtyTwoBitByThread);
  EXPECT_EQ(information, 7u);
  EXPECT_STREQ(output, "answer");
  EXPECT_EQ(ExGetPreviousMode(), KernelMode);  // only while serving the request
  EXPECT_TRUE(sim::CloseHandle(file));
}

TEST_F(IoStackTest, MethodBufferedCopiesThroughOneSystemBuffer) {
  StartDevice();
  char input[8] = "in";
  char output[4] = {};
  PVOID systemBuffer = nullptr;
  // Buffered: input and output go through one system buffer. The driver finds "in" there and
  // overwrites it with its answer.
  driver.onDeviceControl = [&](PIRP irp, PIO_STACK_LOCATION) {
    systemBuffer = irp->AssociatedIrp.SystemBuffer;
    EXPECT_STREQ(static_cast<char*>(systemBuffer), "in");
    std::memcpy(systemBuffer, "outXYZ", 7);
    // The driver reports 7 bytes, but the caller's output holds only 4.
    irp->IoStatus.Information = 7;  // more than the caller's buffer holds
    return STATUS_SUCCESS;
  };
  HANDLE file;
  ASSERT_EQ(Open(&file), STATUS_SUCCESS);
  ULONG_PTR information = 0;
  EXPECT_EQ(kernel::UserDeviceIoControl(file, kBuffered, input, sizeof input, output, sizeof output, {},
                                        &information),
            STATUS_SUCCESS);
  EXPECT_NE(systemBuffer, nullptr);
  // The system buffer is a separate copy, not the caller's input pointer.
  EXPECT_NE(systemBuffer, static_cast<PVOID>(input));
  // The reported 7 is clipped to the 4-byte output length, so only "outX" is copied back.
  EXPECT_EQ(information, sizeof output);
  EXPECT_EQ(std::memcmp(output, "outX", 4), 0);
  EXPECT_TRUE(sim::CloseHandle(file));
}

TEST_F(IoStackTest, ControlRequestsAreCheckedBeforeTheDriver) {
  StartDevice();
  long pageSize = sysconf(_SC_PAGESIZE);
  // Two pages, with the second made inaccessible. An 8-byte output that starts 4 bytes before the
  // first page's end runs 4 bytes into the guard page.
  auto* pages = static_cast<char*>(mmap(nullptr, 2 * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  ASSERT_EQ(mprotect(pages + pageSize, pageSize, PROT_NONE), 0);
  // The driver succeeds every request, so any failing row was stopped by a check made before
  // dispatch.
  driver.onDeviceControl = [](PIRP, PIO_STACK_LOCATION) { return STATUS_SUCCESS; };
  HANDLE reader;
  // Opened for reading only, which is what makes the write-access code fail.
  ASSERT_EQ(Open(&reader, GENERIC_READ, FILE_SHARE_READ), STATUS_SUCCESS);
  char buffer[8];
  struct Row {
    const char* name;
    ULONG code;
    PVOID output;
    ULONG outputLength;
    NTSTATUS status;
  };
  // Output ranges that end 4 bytes into the guard page fail, even for the buffered method. Ranges
  // that end exactly at the first page's end, or start at its base, succeed.
  const Row rows[] = {
      {"write access on a read handle", kBufferedWrite, buffer, sizeof buffer, STATUS_ACCESS_DENIED},
      {"buffered output into a guard page", kBuffered, pages + pageSize - 4, 8, STATUS_ACCESS_VIOLATION},
      {"direct output into a guard page", kOutDirect, pages + pageSize - 4, 8, STATUS_ACCESS_VIOLATION},
      {"buffered output inside the mapping", kBuffered, pages + pageSize - 8, 8, STATUS_SUCCESS},
      {"direct output inside the mapping", kOutDirect, pages, 8, STATUS_SUCCESS},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    driver.ClearLog();
    ULONG_PTR information;
    EXPECT_EQ(kernel::UserDeviceIoControl(reader, row.code, nullptr, 0, row.output, row.outputLength, {}, &information),
              row.status);
    // A refused request never reaches the driver, so its log stays empty; an accepted one logs one
    // entry.
    EXPECT_EQ(driver.Log().size(), row.status == STATUS_SUCCESS ? 1u : 0u);
  }
  ULONG_PTR information;
  // A handle value the table does not hold is rejected with STATUS_INVALID_HANDLE.
  EXPECT_EQ(kernel::UserDeviceIoControl(reinterpret_cast<HANDLE>(0x7FF0), kNeither, nullptr, 0, nullptr, 0, {},
                                        &information),
            STATUS_INVALID_HANDLE);
  EXPECT_TRUE(sim::CloseHandle(reader));
  munmap(pages, 2 * pageSize);
}

// The last handle sends CLEANUP; CLOSE waits for the last reference, the kernel's included.
TEST_F(IoStackTest, CloseFollowsTheLastReference) {
  StartDevice();
  HANDLE file;
  ASSERT_EQ(Open(&file), STATUS_SUCCESS);
  // The duplicate is a second handle to the same file object. Closing only one of the two handles
  // therefore sends no CLEANUP.
  HANDLE copy = sim::DuplicateHandle(file);
  PVOID object;
  // A kernel reference counts apart from handles: it delays CLOSE but not CLEANUP.
  ASSERT_EQ(ObReferenceObjectByHandle(file, 0, *IoFileObjectType, KernelMode, &object, nullptr), STATUS_SUCCESS);
  // The file object points at the PDO named by the interface path, not at the driver's FDO.
  EXPECT_EQ(static_cast<PFILE_OBJECT>(object)->DeviceObject, node->Pdo());
  EXPECT_TRUE(sim::CloseHandle(file));
  EXPECT_EQ(driver.Log(), (Log{"CREATE \\filter"}));  // a handle is left
  EXPECT_TRUE(sim::CloseHandle(copy));
  EXPECT_EQ(driver.Log(), (Log{"CREATE \\filter", "CLEANUP"}));
  // Dropping the last reference sends CLOSE.
  ObDereferenceObject(object);
  EXPECT_EQ(driver.Log(), (Log{"CREATE \\filter", "CLEANUP", "CLOSE"}));
}

// A file's last reference dropped at DISPATCH_LEVEL closes it later, at passive level.
TEST_F(IoStackTest, CloseFromDispatchLevelIsDeferred) {
  StartDevice();
  HANDLE file;
  ASSERT_EQ(Open(&file), STATUS_SUCCESS);
  PVOID object;
  ASSERT_EQ(ObReferenceObjectByHandle(file, 0, *IoFileObjectType, KernelMode, &object, nullptr), STATUS_SUCCESS);
  EXPECT_TRUE(sim::CloseHandle(file));
  KIRQL old;
  // The last reference is dropped at DISPATCH_LEVEL, where the close cannot run, so it is queued.
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  ObDereferenceObject(object);
  KeLowerIrql(old);
  // The log is checked only after Drain has run the queued work.
  kernel::Drain();
  EXPECT_EQ(driver.Log(), (Log{"CREATE \\filter", "CLEANUP", "CLOSE"}));
}

// A bus that is not modelled answers no interface: the status the request came with stands.
TEST_F(IoStackTest, QueryInterfaceOfAnUnmodelledBusIsNotSupported) {
  StartDevice();
  // Built by hand and sent to the top of the stack, as a driver asks its lower drivers for an
  // interface.
  PIRP irp = IoAllocateIrp(node->Top()->StackSize, FALSE);
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  INTERFACE answer{};
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_PNP;
  next->MinorFunction = IRP_MN_QUERY_INTERFACE;
  next->Parameters.QueryInterface.InterfaceType = &IO_TEST_INTERFACE;
  next->Parameters.QueryInterface.Size = sizeof answer;
  next->Parameters.QueryInterface.Interface = &answer;
  // Returning STATUS_MORE_PROCESSING_REQUIRED keeps the IRP in the test's hands, so it can be
  // inspected and freed after IoCallDriver returns.
  IoSetCompletionRoutine(
      irp, [](PDEVICE_OBJECT, PIRP, PVOID) -> NTSTATUS { return STATUS_MORE_PROCESSING_REQUIRED; }, nullptr, TRUE,
      TRUE, TRUE);
  EXPECT_EQ(IoCallDriver(node->Top(), irp), STATUS_NOT_SUPPORTED);
  EXPECT_EQ(irp->IoStatus.Status, STATUS_NOT_SUPPORTED);
  // Nobody filled the interface, so its Size is still the 0 from zero initialization.
  EXPECT_EQ(answer.Size, 0);
  IoFreeIrp(irp);
}

// Opening a name under an open file, as a pin is made under its filter: the name goes to the driver as
// it is, binary records included, with the parent as the related file.
TEST_F(IoStackTest, RelatedOpenPassesTheNameAndTheParent) {
  StartDevice();
  HANDLE filter;
  ASSERT_EQ(Open(&filter, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ), STATUS_SUCCESS);
  PVOID filterObject;
  ASSERT_EQ(ObReferenceObjectByHandle(filter, 0, *IoFileObjectType, KernelMode, &filterObject, nullptr),
            STATUS_SUCCESS);
  // Seven characters, with an embedded null and 0xFFFF. The length must be passed explicitly,
  // because a view built from the pointer alone would stop at the null.
  const char16_t name[] = {u'{', u'P', u'}', u'\\', 0x0001, 0x0000, 0xFFFF};
  HANDLE pin;
  // Passing the open filter handle as the parent makes this a related open; its share mode of 0
  // does not conflict with the filter's open.
  ASSERT_EQ(kernel::UserCreateFile(std::u16string_view(name, 7), filter, GENERIC_READ | GENERIC_WRITE, 0, {}, &pin),
            STATUS_SUCCESS);
  EXPECT_EQ(driver.lastFileName, std::u16string(name, 7));
  EXPECT_EQ(driver.lastRelatedFile, filterObject);
  // A second exclusive pin is the driver's business, not share access of the filter.
  HANDLE second;
  ASSERT_EQ(kernel::UserCreateFile(std::u16string_view(name, 7), filter, GENERIC_READ, 0, {}, &second),
            STATUS_SUCCESS);
  // A parent handle the table does not hold fails the open with STATUS_INVALID_HANDLE.
  EXPECT_EQ(kernel::UserCreateFile(u"x", reinterpret_cast<HANDLE>(0x7FF0), GENERIC_READ, 0, {}, &second),
            STATUS_INVALID_HANDLE);
  ObDereferenceObject(filterObject);
  EXPECT_TRUE(sim::CloseHandle(filter));
  EXPECT_TRUE(sim::CloseHandle(pin));
  EXPECT_TRUE(sim::CloseHandle(second));
}

// CreateFileW, DeviceIoControl and CloseHandle of user mode reach the driver, with Win32 errors back.
TEST_F(IoStackTest, Win32CallsReachTheDriver) {
  StartDevice();
  // Needs 8 bytes of output. Less fails with STATUS_BUFFER_TOO_SMALL, which reaches Win32 as
  // ERROR_INSUFFICIENT_BUFFER.
  driver.onDeviceControl = [](PIRP irp, PIO_STACK_LOCATION stack) {
    irp->IoStatus.Information = 0;
    if (stack->Parameters.DeviceIoControl.OutputBufferLength < 8) return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(irp->AssociatedIrp.SystemBuffer, "answer!", 8);
    irp->IoStatus.Information = 8;
    return STATUS_SUCCESS;
  };
  // The process flag is set only around CreateFileW, yet the create saw it, as
  // lastCreateThirtyTwoBit shows.
  sim::SetThirtyTwoBitProcess(true);
  HANDLE device = CreateFileW(reinterpret_cast<LPCWSTR>(kPath.data()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  sim::SetThirtyTwoBitProcess(false);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(driver.lastCreateThirtyTwoBit);
  // The first handle shares nothing, so a second open for reading fails with
  // ERROR_SHARING_VIOLATION.
  EXPECT_EQ(CreateFileW(reinterpret_cast<LPCWSTR>(kPath.data()), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));

  char out[8] = {};
  DWORD returned = 0;
  EXPECT_TRUE(DeviceIoControl(device, kBuffered, nullptr, 0, out, sizeof out, &returned, nullptr));
  EXPECT_EQ(returned, 8u);
  EXPECT_STREQ(out, "answer!");
  // Four bytes of output are too few for the driver, so DeviceIoControl returns false.
  EXPECT_FALSE(DeviceIoControl(device, kBuffered, nullptr, 0, out, 4, &returned, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_TRUE(CloseHandle(device));
  // Both control requests log as IOCTL 002F0004, which is kBuffered: the failed one still reached
  // the driver. The refused second create left no entry.
  EXPECT_EQ(driver.Log(), (Log{"CREATE \\filter", "IOCTL 002F0004", "IOCTL 002F0004", "CLEANUP", "CLOSE"}));
}

// An event made by user mode after the driver loaded is reached by its handle as a KEVENT.
TEST(ObjectManager, ReferencesObjectsByHandleWithTheirType) {
  // InsertHandle takes its own reference, so the creator's reference is dropped and the handle
  // alone keeps the event alive.
  void* event = sim::CreateObject(&sim::EventObjectType, sizeof(KEVENT), nullptr);
  sim::InitializeEvent(static_cast<sim::DispatcherHeader*>(event), sim::DispatcherType::NotificationEvent, false);
  HANDLE handle = sim::InsertHandle(event);
  sim::DereferenceObject(event);

  PVOID object;
  // Asked for the event type from user mode, the lookup returns the same object, usable as a
  // KEVENT by the kernel calls.
  ASSERT_EQ(ObReferenceObjectByHandle(handle, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &object, nullptr),
            STATUS_SUCCESS);
  KeSetEvent(static_cast<PKEVENT>(object), IO_SOUND_INCREMENT, FALSE);
  // KeSetEvent on the kernel view changes the state the simulator reads: 1, signaled.
  EXPECT_EQ(sim::ReadState(static_cast<sim::DispatcherHeader*>(event)), 1);
  EXPECT_TRUE(sim::CloseHandle(handle));  // the kernel's reference keeps the event
  EXPECT_EQ(KeReadStateEvent(static_cast<PKEVENT>(object)), 1);
  ObDereferenceObject(object);

  void* semaphore = sim::CreateObject(&sim::SemaphoreObjectType, sizeof(KSEMAPHORE), nullptr);
  HANDLE other = sim::InsertHandle(semaphore);
  sim::DereferenceObject(semaphore);
  // A semaphore asked for as an event fails with a type mismatch.
  EXPECT_EQ(ObReferenceObjectByHandle(other, 0, *ExEventObjectType, UserMode, &object, nullptr),
            STATUS_OBJECT_TYPE_MISMATCH);
  EXPECT_TRUE(sim::CloseHandle(other));
  // Once the handle is closed, the same value no longer resolves.
  EXPECT_EQ(ObReferenceObjectByHandle(other, 0, *ExEventObjectType, UserMode, &object, nullptr),
            STATUS_INVALID_HANDLE);
}

}  // namespace
