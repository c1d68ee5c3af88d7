// What the I/O manager, the PnP manager and the user-mode entry share inside the kernel layer.
#pragma once

#include <km/IoDevice.h>
#include <km/Irp.h>
#include <km/ObjectManager.h>
#include <km/PnpManager.h>
#include <km/UserIo.h>

#include <mutex>
#include <vector>

// The I/O manager's record of a device, kept with the device object.
struct _DEVOBJ_EXTENSION {
  PDEVICE_OBJECT DeviceObject;
  // The device this one is attached to (its next-lower device), or null at the bottom.
  PDEVICE_OBJECT AttachedTo;
  // Set on a node's physical device object.
  kernel::DeviceNode* Node;
  DEVICE_POWER_STATE PowerState;
  bool Deleted;
};

namespace kernel {

// The kinds of object the I/O manager adds to the machine. A device handle of user mode is a FileHandle
// object, which holds the file object and counts the file's handles (the last one sends IRP_MJ_CLEANUP).
extern const sim::ObjectType DeviceObjectType;
extern const sim::ObjectType FileObjectType;
extern const sim::ObjectType FileHandleType;
// The file object a FileHandle object holds.
void* FileOfHandleObject(void* handleBody);
// Every slot of a new driver object starts as this: completes the request with
// STATUS_INVALID_DEVICE_REQUEST.
extern PDRIVER_DISPATCH const InvalidRequestDispatch;

// Guards every device stack's links (AttachedDevice, AttachedTo).
std::mutex& StackLock();

inline _DEVOBJ_EXTENSION* IoExtensionOf(PDEVICE_OBJECT device) { return device->DeviceObjectExtension; }
// The top of the device's stack. Caller holds StackLock.
PDEVICE_OBJECT TopOfStackLocked(PDEVICE_OBJECT device);
PDEVICE_OBJECT TopOfStack(PDEVICE_OBJECT device);

// IRPs the I/O manager makes itself: NewRequestIrp answers one for the stack whose top is `top`, with its
// next location (the top driver's) holding the major and minor function and the file object, for the caller
// to add the parameters; SendIrpAndWait sends it, waits until it comes back, frees it and answers its final
// status (and IoStatus.Information). PnP and power IRPs start as STATUS_NOT_SUPPORTED. Passive level.
struct IrpSetup {
  UCHAR major;
  UCHAR minor;
  KPROCESSOR_MODE requestorMode;
  bool thirtyTwoBit;
  PFILE_OBJECT fileObject;
};
PIRP NewRequestIrp(PDEVICE_OBJECT top, const IrpSetup& setup);

// The requests a file has in flight. A request a driver holds keeps its file referenced, so the file's close
// cannot come while it waits: the close of the last handle cancels what is still outstanding once the
// driver has seen the cleanup, as the platform does for a handle's requests.
class OutstandingRequests {
 public:
  void Add(PIRP irp);
  void Remove(PIRP irp);
  // Passive level. A request being completed stays valid until its sender removes it, which waits here.
  void CancelAll();

 private:
  std::mutex mutex_;
  std::vector<PIRP> irps_;
  bool closed_ = false;
};

// `tracked`: where the request is counted while it is in flight (user requests on a file).
NTSTATUS SendIrpAndWait(PDEVICE_OBJECT top, PIRP irp, ULONG_PTR* information, OutstandingRequests* tracked = nullptr);

// The user-mode request the calling thread is serving (IoIs32bitProcess(NULL), ExGetPreviousMode).
class UserRequestScope {
 public:
  UserRequestScope(bool thirtyTwoBit);
  ~UserRequestScope();
  UserRequestScope(const UserRequestScope&) = delete;
  UserRequestScope& operator=(const UserRequestScope&) = delete;

 private:
  bool outerActive_;
  bool outerThirtyTwoBit_;
};
bool ServingUserRequest(bool* thirtyTwoBit);

// IRP_MJ_DEVICE_CONTROL on an open file (km/UserIo.h), for callers that hold the file already.
NTSTATUS ControlFile(PFILE_OBJECT file, ULONG ioControlCode, PVOID inputBuffer, ULONG inputLength,
                     PVOID outputBuffer, ULONG outputLength, const UserCaller& caller, ULONG_PTR* information);
// Routes user mode's CreateFileW and DeviceIoControl on device paths here (once; drivers load first).
void RouteUserModeDevices();

// Whether the range is memory of this process with the access asked for (read, or read and write).
bool IsAccessibleMemory(const volatile void* start, SIZE_T length, bool write);

DeviceNode::Impl& NodeImpl(DeviceNode* node);
// Counts an open of a node's stack before its create is sent, so a surprise removal meanwhile waits for
// it; false (nothing counted) when the node is being removed. CountOpenFile(-1) ends the count: at the
// file's close, or when the create failed.
bool CountNewOpen(DeviceNode* node);
void CountOpenFile(DeviceNode* node, int delta);
// Whether new opens may reach the node's stack (not being removed).
bool AcceptsOpens(DeviceNode* node);
// The share-access record of a device-path open target, created on first use; null for a node gone.
SHARE_ACCESS* ShareAccessOf(DeviceNode* node, std::u16string_view fileName);
std::mutex& ShareLock();

}  // namespace kernel
