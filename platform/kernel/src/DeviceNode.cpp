/*
 * Models a device node of the PnP manager: its device stack, a state driven by the PnP IRPs sent
 * to it, its count of open files and its problem code. Each PnP request goes synchronously to the
 * top of the stack (Impl::Send), and its answer then moves the state under the node's mutex
 * (Impl::Apply). A surprise removal holds IRP_MN_REMOVE_DEVICE back until no file is open and then
 * sends it from a work item; the destructor waits for that removal before it unlinks the node. A
 * global list of live nodes feeds DeviceNodeStatuses, and the property and registry calls answer
 * from the node's description.
 */
#include <km/IoDevice.h>
#include <km/Pool.h>
#include <km/PnpManager.h>
#include <km/Registry.h>
#include <km/Verifier.h>
#include <km/WorkItem.h>

#include <sim/Fatal.h>
#include <sim/Unicode.h>

#include <cstring>
#include <map>
#include <vector>

#include "DeviceInterfaces.h"
#include "DriverObjects.h"
#include "IoInternal.h"
#include "KernelRegistry.h"

namespace kernel {

struct DeviceNode::Impl {
  DeviceNode* self;
  DeviceDescription description;
  PDEVICE_OBJECT pdo;
  // True when the node made its own PDO on the PnP manager's bus driver, so the destructor deletes
  // it.
  bool ownPdo;
  mutable std::mutex mutex;
  DeviceNodeState state = DeviceNodeState::Initialized;
  // The state a successful query-stop or query-remove left behind, put back by the matching
  // cancel.
  DeviceNodeState beforeQuery = DeviceNodeState::Initialized;
  DEVICE_CAPABILITIES capabilities{};
  // Files open on the node, counted by CountNewOpen and CountOpenFile; a surprise-removed node
  // sends REMOVE only once this reaches zero.
  int openFiles = 0;
  // Keeps QueueRemoveLocked to one work item per surprise removal; AddDevice clears it for the
  // next driver.
  bool removeQueued = false;
  // Set once a surprise removal's IRP_MN_REMOVE_DEVICE has been handled.
  KEVENT removed;
  // Share access of device-path opens, by FileName in upper case; under ShareLock.
  std::map<std::u16string, SHARE_ACCESS> shares;
  // The configuration manager's problem code and the driver's status that caused it; under the mutex.
  ULONG problem = 0;
  NTSTATUS problemStatus = STATUS_SUCCESS;

  NTSTATUS Send(UCHAR minor, PDEVICE_CAPABILITIES capabilities);
  void Transition(UCHAR minor, NTSTATUS status);
  // Caller holds the mutex.
  void Apply(UCHAR minor, NTSTATUS status);
  void QueueRemoveLocked();
};

namespace {

// A failed start leaves its node in place, with this problem, for the user to see why.
constexpr ULONG kProblemFailedStart = 10;

// Every node that exists, in the order made: what the configuration manager enumerates.
std::mutex& NodesLock() {
  static std::mutex lock;
  return lock;
}
std::vector<DeviceNode*>& Nodes() {
  static std::vector<DeviceNode*> nodes;
  return nodes;
}

// Every device of the stack, referenced, bottom first: REMOVE deletes devices while its IRP still names
// them.
std::vector<PDEVICE_OBJECT> ReferenceStack(PDEVICE_OBJECT pdo) {
  std::vector<PDEVICE_OBJECT> stack;
  std::lock_guard lock(StackLock());
  for (PDEVICE_OBJECT device = pdo; device != nullptr; device = device->AttachedDevice) {
    ObReferenceObject(device);
    stack.push_back(device);
  }
  return stack;
}

const char* StateName(DeviceNodeState state) {
  static const char* const names[] = {"initialized", "added",          "started",          "stop-pending",
                                      "stopped",     "remove-pending", "surprise-removed", "removed"};
  // Indexed by the enum's value, so the names must stay in DeviceNodeState's order.
  return names[static_cast<int>(state)];
}

}  // namespace

// Builds the IRP for the top device and waits for it; the references keep every device of the
// stack valid while REMOVE deletes them. Only query-capabilities carries a parameter, the caller's
// buffer. A failed IRP allocation answers STATUS_INSUFFICIENT_RESOURCES and sends nothing.
NTSTATUS DeviceNode::Impl::Send(UCHAR minor, PDEVICE_CAPABILITIES answer) {
  std::vector<PDEVICE_OBJECT> stack = ReferenceStack(pdo);
  PDEVICE_OBJECT top = stack.back();
  NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
  if (PIRP irp = NewRequestIrp(top, {IRP_MJ_PNP, minor, KernelMode, false, nullptr})) {
    if (minor == IRP_MN_QUERY_CAPABILITIES) {
      IoGetNextIrpStackLocation(irp)->Parameters.DeviceCapabilities.Capabilities = answer;
    }
    status = SendIrpAndWait(top, irp, nullptr);
  }
  for (PDEVICE_OBJECT device : stack) ObDereferenceObject(device);
  return status;
}

void DeviceNode::Impl::Transition(UCHAR minor, NTSTATUS status) {
  {
    std::lock_guard lock(mutex);
    Apply(minor, status);
  }
  // Last: the waiter may destroy the node as soon as it sees this.
  if (minor == IRP_MN_REMOVE_DEVICE) KeSetEvent(&removed, IO_NO_INCREMENT, FALSE);
}

// A failed query leaves the state alone, a cancel restores only from its own pending state, and
// stop, surprise removal and remove set the state whatever the driver answered. Example: Started,
// then a successful query-remove gives RemovePending with beforeQuery Started, and cancel-remove
// gives Started again.
void DeviceNode::Impl::Apply(UCHAR minor, NTSTATUS status) {
  switch (minor) {
    case IRP_MN_START_DEVICE:
      if (NT_SUCCESS(status)) state = DeviceNodeState::Started;
      break;
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
      if (NT_SUCCESS(status)) {
        beforeQuery = state;
        state = minor == IRP_MN_QUERY_STOP_DEVICE ? DeviceNodeState::StopPending : DeviceNodeState::RemovePending;
      }
      break;
    case IRP_MN_CANCEL_STOP_DEVICE:
      if (state == DeviceNodeState::StopPending) state = beforeQuery;
      break;
    case IRP_MN_CANCEL_REMOVE_DEVICE:
      if (state == DeviceNodeState::RemovePending) state = beforeQuery;
      break;
    case IRP_MN_STOP_DEVICE:
      state = DeviceNodeState::Stopped;
      break;
    case IRP_MN_SURPRISE_REMOVAL:
      state = DeviceNodeState::SurpriseRemoved;
      // With no file open the removal is queued at once; otherwise CountOpenFile queues it when
      // the count falls to zero.
      if (openFiles == 0) QueueRemoveLocked();
      break;
    case IRP_MN_REMOVE_DEVICE:
      state = DeviceNodeState::Removed;
      break;
    default:
      break;
  }
}

// The REMOVE goes through a worker thread because this runs with the node's mutex held, and
// SendPnp takes that mutex again in Transition. The routine frees its work item, sends REMOVE,
// then deletes the heap context; no work item aborts the run.
void DeviceNode::Impl::QueueRemoveLocked() {
  if (removeQueued) return;
  removeQueued = true;
  PIO_WORKITEM item = IoAllocateWorkItem(pdo);
  if (item == nullptr) sim::Fatal("PnP manager: no work item for the removal of %p", static_cast<void*>(pdo));
  struct Removal {
    PIO_WORKITEM item;
    DeviceNode* node;
  };
  IoQueueWorkItem(
      item,
      [](PDEVICE_OBJECT, PVOID context) {
        auto* removal = static_cast<Removal*>(context);
        IoFreeWorkItem(removal->item);
        removal->node->SendPnp(IRP_MN_REMOVE_DEVICE);
        delete removal;
      },
      DelayedWorkQueue, new Removal{item, self});
}

DeviceNode::DeviceNode(DeviceDescription description, PDEVICE_OBJECT pdo) : impl_(std::make_unique<Impl>()) {
  impl_->self = this;
  impl_->description = std::move(description);
  impl_->ownPdo = pdo == nullptr;
  KeInitializeEvent(&impl_->removed, NotificationEvent, FALSE);
  if (pdo == nullptr) {
    // Without a PDO from a bus, the node makes one on the PnP manager's own driver, clears
    // DO_DEVICE_INITIALIZING as a driver does after creating a device, and marks it
    // power-pageable.
    IoCreateDevice(DefaultBusDriver(), 0, nullptr, FILE_DEVICE_UNKNOWN, FILE_AUTOGENERATED_DEVICE_NAME, FALSE, &pdo);
    pdo->Flags = (pdo->Flags & ~DO_DEVICE_INITIALIZING) | DO_POWER_PAGABLE;
  }
  // A device object can be the PDO of only one node; a second node on it aborts the run.
  if (IoExtensionOf(pdo)->Node != nullptr) sim::Fatal("PnP manager: device %p is already a node's PDO", static_cast<void*>(pdo));
  impl_->pdo = pdo;
  IoExtensionOf(pdo)->Node = this;
  {
    std::lock_guard lock(NodesLock());
    Nodes().push_back(this);
  }
  // A bus deletes its PDO on REMOVE once the device is gone; the node still reads it until it goes itself.
  ObReferenceObject(pdo);
}

// A node that still has a driver is surprise-removed first. Files still open on a node that is not
// Removed abort the run; otherwise any queued REMOVE is waited for before the node leaves the
// interface table and node list and releases its PDO.
DeviceNode::~DeviceNode() {
  DeviceNodeState state = State();
  if (state != DeviceNodeState::Initialized && state != DeviceNodeState::Removed &&
      state != DeviceNodeState::SurpriseRemoved) {
    SurpriseRemove();
  }
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->openFiles > 0 && impl_->state != DeviceNodeState::Removed) {
      sim::Fatal("PnP manager: device node %s destroyed with %d files still open",
                 sim::Utf16ToUtf8(impl_->description.instanceId).c_str(), impl_->openFiles);
    }
  }
  bool queued;
  {
    std::lock_guard lock(impl_->mutex);
    queued = impl_->removeQueued;
  }
  // The worker's REMOVE signals last of all it does with the node.
  if (queued) WaitRemoved();
  ForgetDeviceInterfaces(this);
  {
    std::lock_guard lock(NodesLock());
    std::erase(Nodes(), this);
  }
  IoExtensionOf(impl_->pdo)->Node = nullptr;
  if (impl_->ownPdo) IoDeleteDevice(impl_->pdo);
  ObDereferenceObject(impl_->pdo);
}

PDEVICE_OBJECT DeviceNode::Pdo() const { return impl_->pdo; }

PDEVICE_OBJECT DeviceNode::Top() const { return TopOfStack(impl_->pdo); }

DeviceNodeState DeviceNode::State() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->state;
}

const DeviceDescription& DeviceNode::Description() const { return impl_->description; }

const DEVICE_CAPABILITIES& DeviceNode::Capabilities() const { return impl_->capabilities; }

// Allowed only on a node with no driver, new or removed. A failed AddDevice leaves the state as it
// was. A top device still marked initializing is a verifier failure, but the node still becomes
// Added. Success clears removeQueued and the removed event so a later surprise removal can be
// waited for again.
NTSTATUS DeviceNode::AddDevice(PDRIVER_OBJECT functionDriver) {
  VerifyIrqlAtMost("DeviceNode::AddDevice", PASSIVE_LEVEL);
  DeviceNodeState state = State();
  if (state != DeviceNodeState::Initialized && state != DeviceNodeState::Removed) {
    VerifierFailure("DeviceNode::AddDevice", "the node is %s, not without a driver", StateName(state));
    return STATUS_INVALID_DEVICE_STATE;
  }
  PDRIVER_ADD_DEVICE addDevice = functionDriver->DriverExtension->AddDevice;
  if (addDevice == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
  NTSTATUS status = addDevice(functionDriver, impl_->pdo);
  if (!NT_SUCCESS(status)) return status;
  PDEVICE_OBJECT top = Top();
  if (top != impl_->pdo && (top->Flags & DO_DEVICE_INITIALIZING)) {
    VerifierFailure("DeviceNode::AddDevice", "AddDevice left DO_DEVICE_INITIALIZING set on device %p",
                    static_cast<void*>(top));
  }
  std::lock_guard lock(impl_->mutex);
  impl_->state = DeviceNodeState::Added;
  impl_->removeQueued = false;
  KeClearEvent(&impl_->removed);
  return STATUS_SUCCESS;
}

NTSTATUS DeviceNode::SendPnp(UCHAR minorFunction) {
  VerifyIrqlAtMost("DeviceNode::SendPnp", PASSIVE_LEVEL);
  // Interfaces go off before REMOVE or SURPRISE_REMOVAL reaches the stack, so no new user-mode
  // open finds the device while its drivers tear down.
  if (minorFunction == IRP_MN_REMOVE_DEVICE || minorFunction == IRP_MN_SURPRISE_REMOVAL) {
    DisableDeviceInterfaces(this);
  }
  NTSTATUS status = impl_->Send(minorFunction, &impl_->capabilities);
  // After REMOVE every driver above the PDO must have detached; the state still moves to Removed
  // either way.
  if (minorFunction == IRP_MN_REMOVE_DEVICE && Top() != impl_->pdo) {
    VerifierFailure("DeviceNode::SendPnp", "device %p is still attached after IRP_MN_REMOVE_DEVICE",
                    static_cast<void*>(Top()));
  }
  impl_->Transition(minorFunction, status);
  return status;
}

// Works on a local copy preset with Size, Version, and MAXULONG for Address and UINumber; the
// node's capabilities change only on success. It calls Send directly, so no state change and no
// interface change follow.
NTSTATUS DeviceNode::QueryCapabilities() {
  DEVICE_CAPABILITIES capabilities{};
  capabilities.Size = sizeof capabilities;
  capabilities.Version = 1;
  capabilities.Address = MAXULONG;
  capabilities.UINumber = MAXULONG;
  NTSTATUS status = impl_->Send(IRP_MN_QUERY_CAPABILITIES, &capabilities);
  if (NT_SUCCESS(status)) impl_->capabilities = capabilities;
  return status;
}

// A failed start records problem 10 with the driver's status and sends REMOVE to tear the stack
// down; a successful one clears the problem, and the capability query's status becomes Start's
// answer.
NTSTATUS DeviceNode::Start() {
  DeviceNodeState state = State();
  if (state != DeviceNodeState::Added && state != DeviceNodeState::Stopped) {
    VerifierFailure("DeviceNode::Start", "the node is %s", StateName(state));
    return STATUS_INVALID_DEVICE_STATE;
  }
  NTSTATUS status = SendPnp(IRP_MN_START_DEVICE);
  {
    std::lock_guard lock(impl_->mutex);
    impl_->problem = NT_SUCCESS(status) ? 0 : kProblemFailedStart;
    impl_->problemStatus = NT_SUCCESS(status) ? STATUS_SUCCESS : status;
  }
  if (!NT_SUCCESS(status)) {
    SendPnp(IRP_MN_REMOVE_DEVICE);
    return status;
  }
  return QueryCapabilities();
}

ULONG DeviceNode::Problem(NTSTATUS* status) const {
  std::lock_guard lock(impl_->mutex);
  if (status != nullptr) *status = impl_->problemStatus;
  return impl_->problem;
}

// NodesLock is held across the walk, so no node leaves the list meanwhile; each node's own mutex
// is taken in turn for its state and problem.
std::vector<DeviceNodeStatus> DeviceNodeStatuses() {
  std::lock_guard lock(NodesLock());
  std::vector<DeviceNodeStatus> statuses;
  for (DeviceNode* node : Nodes()) {
    DeviceNodeStatus status{node->Description().instanceId, node->State() == DeviceNodeState::Started, 0, 0};
    status.problem = node->Problem(&status.problemStatus);
    statuses.push_back(std::move(status));
  }
  return statuses;
}

// A refused query-stop is followed by cancel-stop, and the refusal's status is what Stop answers.
NTSTATUS DeviceNode::Stop() {
  NTSTATUS status = SendPnp(IRP_MN_QUERY_STOP_DEVICE);
  if (!NT_SUCCESS(status)) {
    SendPnp(IRP_MN_CANCEL_STOP_DEVICE);
    return status;
  }
  return SendPnp(IRP_MN_STOP_DEVICE);
}

// Refuses with STATUS_ACCESS_DENIED while any file is open, before any IRP is sent; a refused
// query-remove is cancelled, and its status returned.
NTSTATUS DeviceNode::Remove() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->openFiles > 0) return STATUS_ACCESS_DENIED;
  }
  NTSTATUS status = SendPnp(IRP_MN_QUERY_REMOVE_DEVICE);
  if (!NT_SUCCESS(status)) {
    SendPnp(IRP_MN_CANCEL_REMOVE_DEVICE);
    return status;
  }
  return SendPnp(IRP_MN_REMOVE_DEVICE);
}

void DeviceNode::SurpriseRemove() { SendPnp(IRP_MN_SURPRISE_REMOVAL); }

void DeviceNode::WaitRemoved() {
  VerifyIrqlAtMost("DeviceNode::WaitRemoved", PASSIVE_LEVEL);
  // The event is a notification event, so once REMOVE has been handled every later wait returns at
  // once until AddDevice clears it.
  KeWaitForSingleObject(&impl_->removed, Executive, KernelMode, FALSE, nullptr);
}

DeviceNode* DeviceNodeOf(PDEVICE_OBJECT pdo) { return pdo != nullptr ? IoExtensionOf(pdo)->Node : nullptr; }

// The drop to zero on a surprise-removed node is what queues its deferred REMOVE.
void CountOpenFile(DeviceNode* node, int delta) {
  DeviceNode::Impl& impl = NodeImpl(node);
  std::lock_guard lock(impl.mutex);
  impl.openFiles += delta;
  if (impl.openFiles == 0 && impl.state == DeviceNodeState::SurpriseRemoved) impl.QueueRemoveLocked();
}

namespace {

// A new, surprise-removed or removed node takes no opens; every other state, stopped and pending
// included, does.
bool Accepting(DeviceNodeState state) {
  return state != DeviceNodeState::SurpriseRemoved && state != DeviceNodeState::Removed &&
         state != DeviceNodeState::Initialized;
}

}  // namespace

bool AcceptsOpens(DeviceNode* node) { return Accepting(node->State()); }

// Checks and counts under one lock, so no open can slip in after a surprise removal has seen zero
// open files and queued REMOVE.
bool CountNewOpen(DeviceNode* node) {
  DeviceNode::Impl& impl = NodeImpl(node);
  std::lock_guard lock(impl.mutex);
  if (!Accepting(impl.state)) return false;
  ++impl.openFiles;
  return true;
}

std::mutex& ShareLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

SHARE_ACCESS* ShareAccessOf(DeviceNode* node, std::u16string_view fileName) {
  // A new name gets an empty SHARE_ACCESS; names that differ only in case share one entry. The
  // caller holds ShareLock.
  return &NodeImpl(node).shares[sim::Upcase(fileName)];
}

DeviceNode::Impl& NodeImpl(DeviceNode* node) { return *node->impl_; }

}  // namespace kernel

namespace {

// The node's answer to a property: its text (or, for id lists, its entries) as the platform stores it.
bool PropertyText(const kernel::DeviceDescription& description, DEVICE_REGISTRY_PROPERTY property,
                  std::u16string& data, bool& known) {
  // Id lists come out as a multi-string, each id followed by a NUL and one more NUL at the end:
  // {"A","B"} gives A\0B\0\0. A single text gets one NUL. An empty list or text is not found, and
  // a property not handled here sets known false.
  known = true;
  auto multi = [&data](const std::vector<std::u16string>& ids) {
    for (const std::u16string& id : ids) {
      data += id;
      data += u'\0';
    }
    if (ids.empty()) return false;
    data += u'\0';
    return true;
  };
  auto text = [&data](const std::u16string& value) {
    if (value.empty()) return false;
    data = value;
    data += u'\0';
    return true;
  };
  switch (property) {
    case DevicePropertyHardwareID:
      return multi(description.hardwareIds);
    case DevicePropertyCompatibleIDs:
      return multi(description.compatibleIds);
    case DevicePropertyDeviceDescription:
      return text(description.deviceDescription);
    case DevicePropertyFriendlyName:
      return text(description.friendlyName);
    case DevicePropertyManufacturer:
      return text(description.manufacturer);
    case DevicePropertyDriverKeyName:
      return text(description.driverKeyName);
    case DevicePropertyLocationInformation:
      return text(description.locationInformation);
    case DevicePropertyEnumeratorName:
      return text(description.enumeratorName);
    default:
      known = false;
      return false;
  }
}

}  // namespace

NTSTATUS IoGetDeviceProperty(PDEVICE_OBJECT DeviceObject, DEVICE_REGISTRY_PROPERTY DeviceProperty,
                             ULONG BufferLength, PVOID PropertyBuffer, PULONG ResultLength) {
  kernel::VerifyIrqlAtMost("IoGetDeviceProperty", PASSIVE_LEVEL);
  kernel::DeviceNode* node = kernel::DeviceNodeOf(DeviceObject);
  if (node == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
  std::u16string data;
  bool known;
  if (!PropertyText(node->Description(), DeviceProperty, data, known)) {
    *ResultLength = 0;
    return known ? STATUS_OBJECT_NAME_NOT_FOUND : STATUS_INVALID_PARAMETER_2;
  }
  // The byte count includes every terminating NUL, and ResultLength gets it before the size check,
  // so a caller with too small a buffer learns the size it needs.
  ULONG bytes = static_cast<ULONG>(data.size() * sizeof(WCHAR));
  *ResultLength = bytes;
  if (BufferLength < bytes) return STATUS_BUFFER_TOO_SMALL;
  std::memcpy(PropertyBuffer, data.data(), bytes);
  return STATUS_SUCCESS;
}

NTSTATUS IoOpenDeviceRegistryKey(PDEVICE_OBJECT DeviceObject, ULONG DevInstKeyType, ACCESS_MASK DesiredAccess,
                                 PHANDLE DevInstRegKey) {
  kernel::VerifyIrqlAtMost("IoOpenDeviceRegistryKey", PASSIVE_LEVEL);
  // Only the device's hardware key is served: the node's "Device Parameters" key under
  // Enum\<instance id>.
  if (DevInstKeyType != PLUGPLAY_REGKEY_DEVICE) return STATUS_INVALID_PARAMETER;
  kernel::DeviceNode* node = kernel::DeviceNodeOf(DeviceObject);
  if (node == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
  std::u16string path =
      u"\\Registry\\Machine\\System\\CurrentControlSet\\Enum\\" + node->Description().instanceId + u"\\Device Parameters";
  return sim::OpenDeviceKey(std::move(path), DesiredAccess, DevInstRegKey);
}
