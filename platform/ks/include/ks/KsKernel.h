// AVStream: the kernel-streaming object model a driver builds on. Included by <ks.h> in kernel code.
//
// Objects. A device (KSDEVICE) owns filter factories (KSFILTERFACTORY), each the door of one filter type
// under a reference string of the device's interfaces; every open of a factory's interface creates a filter
// (KSFILTER); a filter's pins (KSPIN) are created through its handle. Each object has a bag (items freed
// with the object), a Context for the driver (null until the driver sets it) and a control mutex: the device's for the device and its
// factories (KsAcquireDevice), the filter's for the filter and its pins (KsAcquireControl).
//
// Threads and levels. PnP callbacks, filter and pin create/close, property and event handlers and state
// changes run at PASSIVE_LEVEL in the thread of the request. Filter create and close hold the device mutex;
// pin create, close, format and state changes hold the filter's control mutex. A pin's Process runs at
// PASSIVE_LEVEL, or at DISPATCH_LEVEL for pins flagged KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING; it never runs
// during a state change, and never twice at once.
//
// Streaming. Frames a client submits queue on the pin. The leading edge stream pointer walks them; a clone
// keeps a frame alive after the leading edge has passed it. A frame is done when the leading edge has
// passed it and its last clone is deleted; the client's request completes when all its frames are done,
// with the first failure status set on one of them (KsStreamPointerSetStatusCode), else success. Stopping
// or resetting a pin completes every frame still queued with STATUS_CANCELLED: the clones' cancel callbacks
// run first (each deletes its clone). States change one step at a time (STOP, ACQUIRE, PAUSE, RUN and
// back); a stopped pin takes no frames. Lock order: the device mutex before a filter's control mutex.
//
// Requests: the layer completes what it answers itself. A handler that keeps a request pending completes
// it with KsCompletePendingRequest; the I/O manager then copies a get's data back to the caller.
#pragma once

#include <wdm.h>

#include <unknown.h>

typedef PVOID PSECURITY_DESCRIPTOR;

typedef PVOID KSOBJECT_BAG;
// The first pointer of a KS device object's extension.
typedef PVOID KSDEVICE_HEADER;

typedef struct _KSDEVICE KSDEVICE, *PKSDEVICE;
typedef struct _KSFILTERFACTORY KSFILTERFACTORY, *PKSFILTERFACTORY;
typedef struct _KSFILTER KSFILTER, *PKSFILTER;
typedef struct _KSPIN KSPIN, *PKSPIN;
typedef struct _KSSTREAM_POINTER KSSTREAM_POINTER, *PKSSTREAM_POINTER;
typedef struct _KSEVENT_ENTRY KSEVENT_ENTRY, *PKSEVENT_ENTRY;
typedef struct _KSFILTER_DESCRIPTOR KSFILTER_DESCRIPTOR, *PKSFILTER_DESCRIPTOR;
typedef struct _KSPIN_DESCRIPTOR_EX KSPIN_DESCRIPTOR_EX, *PKSPIN_DESCRIPTOR_EX;
// Filter-centric processing, custom clocks and allocators are not offered: their slots must stay null.
typedef struct _KSPROCESSPIN_INDEXENTRY* PKSPROCESSPIN_INDEXENTRY;
typedef struct _KSCLOCK_DISPATCH KSCLOCK_DISPATCH;
typedef struct _KSALLOCATOR_DISPATCH KSALLOCATOR_DISPATCH;
typedef struct _KSPROPERTY_VALUES KSPROPERTY_VALUES, *PKSPROPERTY_VALUES;
typedef struct _KSFASTPROPERTY_ITEM KSFASTPROPERTY_ITEM;

#define SIZEOF_ARRAY(a) (sizeof(a) / sizeof((a)[0]))

// ---- automation: property, method and event tables ----

// Request: the caller's KSPROPERTY (or the longer record the item takes); Data: the property data. Both are
// kernel copies. A get handler sets Irp->IoStatus.Information when it returns other than MinData bytes. A
// handler may mark the IRP pending and answer STATUS_PENDING; it completes it later with
// KsCompletePendingRequest.
typedef NTSTATUS (*PFNKSHANDLER)(PIRP Irp, PKSIDENTIFIER Request, PVOID Data);

typedef struct {
  ULONG PropertyId;
  PFNKSHANDLER GetPropertyHandler;  // null: the item cannot be read
  ULONG MinProperty;                // shorter requests are refused before a handler runs
  ULONG MinData;                    // shorter data buffers are refused before a handler runs
  PFNKSHANDLER SetPropertyHandler;  // null: the item cannot be written
  const KSPROPERTY_VALUES* Values;
  ULONG RelationsCount;
  const KSPROPERTY* Relations;
  PFNKSHANDLER SupportHandler;
  ULONG SerializedSize;
} KSPROPERTY_ITEM, *PKSPROPERTY_ITEM;

typedef struct {
  const GUID* Set;
  ULONG PropertiesCount;
  const KSPROPERTY_ITEM* PropertyItem;
  ULONG FastIoCount;
  const KSFASTPROPERTY_ITEM* FastIoTable;
} KSPROPERTY_SET, *PKSPROPERTY_SET;

typedef struct {
  ULONG MethodId;
  PFNKSHANDLER MethodHandler;
  ULONG MinMethod;
  ULONG MinData;
  PFNKSHANDLER SupportHandler;
  ULONG Flags;
} KSMETHOD_ITEM, *PKSMETHOD_ITEM;

typedef struct {
  const GUID* Set;
  ULONG MethodsCount;
  const KSMETHOD_ITEM* MethodItem;
  ULONG FastIoCount;
  const void* FastIoTable;
} KSMETHOD_SET, *PKSMETHOD_SET;

// Add: null for the default, which lists the entry on the object; a handler of its own must list it with
// the same lock discipline (it runs with nothing held). Remove: null for the default unlisting.
typedef NTSTATUS (*PFNKSADDEVENT)(PIRP Irp, PKSEVENTDATA EventData, PKSEVENT_ENTRY EventEntry);
typedef void (*PFNKSREMOVEEVENT)(PFILE_OBJECT FileObject, PKSEVENT_ENTRY EventEntry);

typedef struct {
  ULONG EventId;
  ULONG DataInput;       // the least KSEVENTDATA size accepted (sizeof(KSEVENTDATA))
  ULONG ExtraEntryData;  // bytes kept for the driver behind the KSEVENT_ENTRY
  PFNKSADDEVENT AddHandler;
  PFNKSREMOVEEVENT RemoveHandler;
  PFNKSHANDLER SupportHandler;
} KSEVENT_ITEM, *PKSEVENT_ITEM;

typedef struct {
  const GUID* Set;
  ULONG EventsCount;
  const KSEVENT_ITEM* EventItem;
} KSEVENT_SET, *PKSEVENT_SET;

// One enabled event. Object is the referenced event object that generating the event sets.
struct _KSEVENT_ENTRY {
  LIST_ENTRY ListEntry;
  PVOID Object;
  PKSEVENTDATA EventData;  // the caller's record: it names the event when it is disabled
  ULONG NotificationType;
  const KSEVENT_SET* EventSet;
  const KSEVENT_ITEM* EventItem;
  PFILE_OBJECT FileObject;
  ULONG SemaphoreAdjustment;
  ULONG Reserved;
  ULONG Flags;  // KSEVENT_TYPE_ONESHOT
};

typedef struct {
  ULONG PropertySetsCount;
  ULONG PropertyItemSize;
  const KSPROPERTY_SET* PropertySets;
  ULONG MethodSetsCount;  // must be 0
  ULONG MethodItemSize;
  const KSMETHOD_SET* MethodSets;
  ULONG EventSetsCount;
  ULONG EventItemSize;
  const KSEVENT_SET* EventSets;
} KSAUTOMATION_TABLE, *PKSAUTOMATION_TABLE;

#define DEFINE_KSPROPERTY_TABLE(tablename) const KSPROPERTY_ITEM tablename[] =
// The handlers are not cast: the layer calls each through the table's type, and a function called through a
// pointer of another type is undefined, so a handler must be declared with exactly that type (it casts its
// request and data itself).
#define DEFINE_KSPROPERTY_ITEM(PropertyId, GetHandler, MinProperty, MinData, SetHandler, Values, RelationsCount, \
                               Relations, SupportHandler, SerializedSize)                                     \
  {                                                                                                            \
    (ULONG)(PropertyId), GetHandler, (ULONG)(MinProperty), (ULONG)(MinData), SetHandler,                       \
        (const KSPROPERTY_VALUES*)(Values), (ULONG)(RelationsCount), (const KSPROPERTY*)(Relations),           \
        SupportHandler, (ULONG)(SerializedSize)                                                                \
  }
#define DEFINE_KSPROPERTY_SET_TABLE(tablename) const KSPROPERTY_SET tablename[] =
#define DEFINE_KSPROPERTY_SET(Set, PropertiesCount, PropertyItem, FastIoCount, FastIoTable) \
  { Set, PropertiesCount, PropertyItem, FastIoCount, FastIoTable }
#define DEFINE_KSEVENT_TABLE(tablename) const KSEVENT_ITEM tablename[] =
#define DEFINE_KSEVENT_ITEM(EventId, DataInput, ExtraEntryData, AddHandler, RemoveHandler, SupportHandler) \
  {                                                                                                          \
    (ULONG)(EventId), (ULONG)(DataInput), (ULONG)(ExtraEntryData), AddHandler, RemoveHandler,               \
        SupportHandler                                                                                       \
  }
#define DEFINE_KSEVENT_SET_TABLE(tablename) const KSEVENT_SET tablename[] =
#define DEFINE_KSEVENT_SET(Set, EventsCount, EventItem) { Set, EventsCount, EventItem }
#define DEFINE_KSAUTOMATION_TABLE(tablename) const KSAUTOMATION_TABLE tablename =
#define DEFINE_KSAUTOMATION_PROPERTIES(table) SIZEOF_ARRAY(table), sizeof(KSPROPERTY_ITEM), table
#define DEFINE_KSAUTOMATION_PROPERTIES_NULL 0, sizeof(KSPROPERTY_ITEM), NULL
#define DEFINE_KSAUTOMATION_METHODS_NULL 0, sizeof(KSMETHOD_ITEM), NULL
#define DEFINE_KSAUTOMATION_EVENTS(table) SIZEOF_ARRAY(table), sizeof(KSEVENT_ITEM), table
#define DEFINE_KSAUTOMATION_EVENTS_NULL 0, sizeof(KSEVENT_ITEM), NULL

// ---- the device ----

typedef NTSTATUS (*PFNKSDEVICECREATE)(PKSDEVICE Device);
typedef NTSTATUS (*PFNKSDEVICEPNPSTART)(PKSDEVICE Device, PIRP Irp, PCM_RESOURCE_LIST TranslatedResourceList,
                                        PCM_RESOURCE_LIST UntranslatedResourceList);
typedef NTSTATUS (*PFNKSDEVICE)(PKSDEVICE Device);
typedef NTSTATUS (*PFNKSDEVICEIRP)(PKSDEVICE Device, PIRP Irp);
typedef void (*PFNKSDEVICEIRPVOID)(PKSDEVICE Device, PIRP Irp);
typedef NTSTATUS (*PFNKSDEVICEQUERYCAPABILITIES)(PKSDEVICE Device, PIRP Irp, PDEVICE_CAPABILITIES Capabilities);
typedef NTSTATUS (*PFNKSDEVICEQUERYPOWER)(PKSDEVICE Device, PIRP Irp, DEVICE_POWER_STATE DeviceTo,
                                          DEVICE_POWER_STATE DeviceFrom, SYSTEM_POWER_STATE SystemTo,
                                          SYSTEM_POWER_STATE SystemFrom, POWER_ACTION Action);
typedef void (*PFNKSDEVICESETPOWER)(PKSDEVICE Device, PIRP Irp, DEVICE_POWER_STATE To, DEVICE_POWER_STATE From);

// Every slot may be null. The PnP manager's requests reach them in the device's thread of PnP requests:
//   Add          the device object exists; static factories not yet created
//   Start        after the lower drivers started; a failure fails the start. Started is set on success,
//                then PostStart runs and the static factories' interfaces are turned on
//   QueryStop / CancelStop / Stop, QueryRemove / CancelRemove / Remove, SurpriseRemoval: as their requests;
//                a removal of a started device runs Stop first; after Remove the device's objects go
//   QueryCapabilities  after the lower drivers filled the capabilities
//   QueryPower / SetPower  device power requests; a refused query fails it
typedef struct {
  PFNKSDEVICECREATE Add;
  PFNKSDEVICEPNPSTART Start;
  PFNKSDEVICE PostStart;
  PFNKSDEVICEIRP QueryStop;
  PFNKSDEVICEIRPVOID CancelStop;
  PFNKSDEVICEIRPVOID Stop;
  PFNKSDEVICEIRP QueryRemove;
  PFNKSDEVICEIRPVOID CancelRemove;
  PFNKSDEVICEIRPVOID Remove;
  PFNKSDEVICEQUERYCAPABILITIES QueryCapabilities;
  PFNKSDEVICEIRPVOID SurpriseRemoval;
  PFNKSDEVICEQUERYPOWER QueryPower;
  PFNKSDEVICESETPOWER SetPower;
  PFNKSDEVICEIRP QueryInterface;
} KSDEVICE_DISPATCH, *PKSDEVICE_DISPATCH;

#define KSDEVICE_DESCRIPTOR_VERSION 0x100

typedef struct {
  const KSDEVICE_DISPATCH* Dispatch;
  ULONG FilterDescriptorsCount;
  const KSFILTER_DESCRIPTOR* const* FilterDescriptors;  // static factories, created at Add
  ULONG Version;
} KSDEVICE_DESCRIPTOR, *PKSDEVICE_DESCRIPTOR;

struct _KSDEVICE {
  const KSDEVICE_DESCRIPTOR* Descriptor;
  KSOBJECT_BAG Bag;
  PVOID Context;
  PDEVICE_OBJECT FunctionalDeviceObject;
  PDEVICE_OBJECT PhysicalDeviceObject;
  PDEVICE_OBJECT NextDeviceObject;
  BOOLEAN Started;
  SYSTEM_POWER_STATE SystemPowerState;
  DEVICE_POWER_STATE DevicePowerState;
};

// ---- filter factories and filters ----

typedef void (*PFNKSFILTERFACTORYPOWER)(PKSFILTERFACTORY FilterFactory, DEVICE_POWER_STATE State);

struct _KSFILTERFACTORY {
  const KSFILTER_DESCRIPTOR* FilterDescriptor;
  KSOBJECT_BAG Bag;
  PVOID Context;
};

// Create items. With KSCREATE_ITEM_FREEONSTOP, KsFreeObjectCreateItemsByContext may free the factory.
#define KSCREATE_ITEM_SECURITYCHANGED 0x00000001
#define KSCREATE_ITEM_WILDCARD 0x00000002
#define KSCREATE_ITEM_NOPARAMETERS 0x00000004
#define KSCREATE_ITEM_FREEONSTOP 0x00000008

typedef NTSTATUS (*PFNKSFILTERIRP)(PKSFILTER Filter, PIRP Irp);
typedef NTSTATUS (*PFNKSFILTERPROCESS)(PKSFILTER Filter, PKSPROCESSPIN_INDEXENTRY Index);
typedef NTSTATUS (*PFNKSFILTERVOID)(PKSFILTER Filter);

typedef struct {
  PFNKSFILTERIRP Create;
  PFNKSFILTERIRP Close;
  PFNKSFILTERPROCESS Process;  // must be null: processing is pin-centric
  PFNKSFILTERVOID Reset;
} KSFILTER_DISPATCH, *PKSFILTER_DISPATCH;

typedef struct {
  const KSAUTOMATION_TABLE* AutomationTable;  // its properties answer requests with KSPROPERTY_TYPE_TOPOLOGY
  const GUID* Type;
  const GUID* Name;
} KSNODE_DESCRIPTOR, *PKSNODE_DESCRIPTOR;

#define KSFILTER_DESCRIPTOR_VERSION ((ULONG)-1)

struct _KSFILTER_DESCRIPTOR {
  const KSFILTER_DISPATCH* Dispatch;
  const KSAUTOMATION_TABLE* AutomationTable;
  ULONG Version;
  ULONG Flags;
  const GUID* ReferenceGuid;
  ULONG PinDescriptorsCount;
  ULONG PinDescriptorSize;
  const KSPIN_DESCRIPTOR_EX* PinDescriptors;
  ULONG CategoriesCount;  // one device interface per category
  const GUID* Categories;
  ULONG NodeDescriptorsCount;
  ULONG NodeDescriptorSize;
  const KSNODE_DESCRIPTOR* NodeDescriptors;
  ULONG ConnectionsCount;
  const KSTOPOLOGY_CONNECTION* Connections;
  const KSCOMPONENTID* ComponentId;
};

struct _KSFILTER {
  const KSFILTER_DESCRIPTOR* Descriptor;
  KSOBJECT_BAG Bag;
  PVOID Context;
};

// ---- pins ----

// Client range, then the matching range of the pin's descriptor. DataBufferSize 0 asks for the size only:
// answer it in *DataSize with STATUS_BUFFER_OVERFLOW. STATUS_NO_MATCH lets the next range be tried.
typedef NTSTATUS (*PFNKSINTERSECTHANDLEREX)(PVOID Context, PIRP Irp, PKSP_PIN Pin, PKSDATARANGE DataRange,
                                            PKSDATARANGE MatchingDataRange, ULONG DataBufferSize, PVOID Data,
                                            PULONG DataSize);

typedef struct {
  ULONG InterfacesCount;
  const KSPIN_INTERFACE* Interfaces;
  ULONG MediumsCount;
  const KSPIN_MEDIUM* Mediums;
  ULONG DataRangesCount;
  const PKSDATARANGE* DataRanges;
  KSPIN_DATAFLOW DataFlow;
  KSPIN_COMMUNICATION Communication;
  const GUID* Category;
  const GUID* Name;
  union {
    LONGLONG Reserved;
    struct {
      ULONG ConstrainedDataRangesCount;
      PKSDATARANGE* ConstrainedDataRanges;
    };
  };
} KSPIN_DESCRIPTOR, *PKSPIN_DESCRIPTOR;

typedef NTSTATUS (*PFNKSPINIRP)(PKSPIN Pin, PIRP Irp);
typedef NTSTATUS (*PFNKSPIN)(PKSPIN Pin);
typedef void (*PFNKSPINVOID)(PKSPIN Pin);
// OldFormat null: the call at creation, before Create. Later calls come from a client's set of
// KSPROPERTY_CONNECTION_DATAFORMAT with the new format already in Pin->ConnectionFormat; a failure restores
// the old one.
typedef NTSTATUS (*PFNKSPINSETDATAFORMAT)(PKSPIN Pin, PKSDATAFORMAT OldFormat, PKSMULTIPLE_ITEM OldAttributeList,
                                          const KSDATARANGE* DataRange, const KSATTRIBUTE_LIST* AttributeRange);
typedef NTSTATUS (*PFNKSPINSETDEVICESTATE)(PKSPIN Pin, KSSTATE ToState, KSSTATE FromState);

typedef struct {
  PFNKSPINIRP Create;
  PFNKSPINIRP Close;
  PFNKSPIN Process;  // STATUS_PENDING: no new call until KsPinAttemptProcessing
  PFNKSPINVOID Reset;
  PFNKSPINSETDATAFORMAT SetDataFormat;
  PFNKSPINSETDEVICESTATE SetDeviceState;
  PFNKSPINVOID Connect;
  PFNKSPINVOID Disconnect;
  const KSCLOCK_DISPATCH* Clock;
  const KSALLOCATOR_DISPATCH* Allocator;
} KSPIN_DISPATCH, *PKSPIN_DISPATCH;

#define KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING 0x00000001
#define KSPIN_FLAG_CRITICAL_PROCESSING 0x00000002
#define KSPIN_FLAG_HYPERCRITICAL_PROCESSING 0x00000004
#define KSPIN_FLAG_ASYNCHRONOUS_PROCESSING 0x00000008
// Frames arriving do not start processing; only KsPinAttemptProcessing does.
#define KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING 0x00000010
#define KSPIN_FLAG_INITIATE_PROCESSING_ON_EVERY_ARRIVAL 0x00000020
// Process runs even while no frame waits at the leading edge.
#define KSPIN_FLAG_FRAMES_NOT_REQUIRED_FOR_PROCESSING 0x00000040
#define KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY 0x00010000

// No limit on the instances of a pin type.
#define KSINSTANCE_INDETERMINATE ((ULONG)-1)

struct _KSPIN_DESCRIPTOR_EX {
  const KSPIN_DISPATCH* Dispatch;
  const KSAUTOMATION_TABLE* AutomationTable;
  KSPIN_DESCRIPTOR PinDescriptor;
  ULONG Flags;
  ULONG InstancesPossible;
  ULONG InstancesNecessary;
  const KSALLOCATOR_FRAMING_EX* AllocatorFraming;
  PFNKSINTERSECTHANDLEREX IntersectHandler;
};

struct _KSPIN {
  const KSPIN_DESCRIPTOR_EX* Descriptor;
  KSOBJECT_BAG Bag;
  PVOID Context;
  ULONG Id;
  KSPIN_COMMUNICATION Communication;
  BOOLEAN ConnectionIsExternal;
  KSPIN_INTERFACE ConnectionInterface;
  KSPIN_MEDIUM ConnectionMedium;
  KSPRIORITY ConnectionPriority;
  PKSDATAFORMAT ConnectionFormat;
  PKSMULTIPLE_ITEM AttributeList;
  ULONG StreamHeaderSize;
  KSPIN_DATAFLOW DataFlow;
  KSSTATE DeviceState;  // the state the driver has reached
  KSRESET ResetState;
  KSSTATE ClientState;  // the state the client asked for
};

// ---- stream pointers ----

// Data: the current position in the frame; Count: the frame's bytes; Remaining: bytes from Data to the end.
typedef struct {
  PUCHAR Data;
  ULONG Count;
  ULONG Remaining;
} KSSTREAM_POINTER_OFFSET, *PKSSTREAM_POINTER_OFFSET;

// Pins with KSPIN_DATAFLOW_IN read their frames through OffsetIn (DataUsed bytes); pins with
// KSPIN_DATAFLOW_OUT fill theirs through OffsetOut (FrameExtent bytes), and advancing OffsetOut adds to the
// frame's DataUsed. Offset points at the one in use. Its Data is the system address of the frame's data,
// locked until the frame's request completes, so it may be used at DISPATCH_LEVEL.
struct _KSSTREAM_POINTER {
  PVOID Context;  // a clone's context bytes
  PKSPIN Pin;
  PKSSTREAM_HEADER StreamHeader;
  PKSSTREAM_POINTER_OFFSET Offset;
  KSSTREAM_POINTER_OFFSET OffsetIn;
  KSSTREAM_POINTER_OFFSET OffsetOut;
};

typedef enum {
  KSSTREAM_POINTER_STATE_UNLOCKED = 0,
  KSSTREAM_POINTER_STATE_LOCKED,
} KSSTREAM_POINTER_STATE;

typedef void (*PFNKSSTREAMPOINTER)(PKSSTREAM_POINTER StreamPointer);

// ---- the reference clock of a pin's stream ----

typedef struct {
  LONGLONG Granularity;
  LONGLONG Error;
} KSRESOLUTION, *PKSRESOLUTION;

// Times in 100 ns units.
struct IKsReferenceClock : public IUnknown {
  virtual LONGLONG STDMETHODCALLTYPE GetTime() = 0;
  virtual LONGLONG STDMETHODCALLTYPE GetPhysicalTime() = 0;
  virtual LONGLONG STDMETHODCALLTYPE GetCorrelatedTime(PLONGLONG SystemTime) = 0;
  virtual LONGLONG STDMETHODCALLTYPE GetCorrelatedPhysicalTime(PLONGLONG SystemTime) = 0;
  virtual NTSTATUS STDMETHODCALLTYPE GetResolution(PKSRESOLUTION Resolution) = 0;
  virtual NTSTATUS STDMETHODCALLTYPE GetState(PKSSTATE State) = 0;
};
typedef IKsReferenceClock* PIKSREFERENCECLOCK;

// ---- IRP queues ----

typedef enum {
  KsListEntryTail,
  KsListEntryHead,
} KSLIST_ENTRY_LOCATION;

typedef enum {
  KsAcquireOnly,
  KsAcquireAndRemove,
  KsAcquireOnlySingleItem,
  KsAcquireAndRemoveOnlySingleItem,
} KSIRP_REMOVAL_OPERATION;

// Where a queued IRP keeps its queue's lock.
#define KSQUEUE_SPINLOCK_IRP_STORAGE(Irp) (*(PKSPIN_LOCK*)&(Irp)->Tail.Overlay.DriverContext[3])

// ---- calls ----

typedef void (*PFNKSFREE)(PVOID Data);
typedef BOOLEAN (*PFNKSGENERATEEVENTCALLBACK)(PVOID Context, PKSEVENT_ENTRY EventEntry);

// Takes over the driver object's dispatch, AddDevice and unload; the driver may chain its own unload.
NTSTATUS KsInitializeDriver(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath,
                            const KSDEVICE_DESCRIPTOR* Descriptor);

PKSDEVICE KsGetDeviceForDeviceObject(PDEVICE_OBJECT FunctionalDeviceObject);
// The device of any KS object.
PKSDEVICE KsGetDevice(PVOID Object);
void KsAcquireDevice(PKSDEVICE Device);
void KsReleaseDevice(PKSDEVICE Device);
// The control mutex of a filter or pin (its filter's), or the device mutex for a device or factory.
void KsAcquireControl(PVOID Object);
void KsReleaseControl(PVOID Object);
inline void KsFilterAcquireControl(PKSFILTER Filter) { KsAcquireControl(Filter); }
inline void KsFilterReleaseControl(PKSFILTER Filter) { KsReleaseControl(Filter); }
inline void KsPinAcquireControl(PKSPIN Pin) { KsAcquireControl(Pin); }
inline void KsPinReleaseControl(PKSPIN Pin) { KsReleaseControl(Pin); }

// The caller holds the bag's object's control mutex. Free null: the item is pool and freed with ExFreePool.
// Items are freed in the reverse order of their adding.
NTSTATUS KsAddItemToObjectBag(KSOBJECT_BAG ObjectBag, PVOID Item, PFNKSFREE Free);
// Answers 1 when the item was in the bag, else 0; Free: run its free callback.
ULONG KsRemoveItemFromObjectBag(KSOBJECT_BAG ObjectBag, PVOID Item, BOOLEAN Free);

// Walking the object tree: device -> factories -> filters -> pins, in creation order.
PVOID KsGetParent(PVOID Object);
PVOID KsGetFirstChild(PVOID Object);
PVOID KsGetNextSibling(PVOID Object);
inline PKSDEVICE KsFilterFactoryGetParentDevice(PKSFILTERFACTORY FilterFactory) {
  return (PKSDEVICE)KsGetParent(FilterFactory);
}
inline PKSFILTERFACTORY KsFilterGetParentFilterFactory(PKSFILTER Filter) {
  return (PKSFILTERFACTORY)KsGetParent(Filter);
}
inline PKSFILTER KsPinGetParentFilter(PKSPIN Pin) { return (PKSFILTER)KsGetParent(Pin); }
// Pins of one type of a filter; the caller holds the filter's control mutex.
PKSPIN KsFilterGetFirstChildPin(PKSFILTER Filter, ULONG PinId);
PKSPIN KsPinGetNextSiblingPin(PKSPIN Pin);
ULONG KsFilterGetChildPinCount(PKSFILTER Filter, ULONG PinId);

// The object of a request's file object: the filter of a filter or pin request, the pin of a pin request.
PKSFILTER KsGetFilterFromIrp(PIRP Irp);
PKSPIN KsGetPinFromIrp(PIRP Irp);
// The node a KSPROPERTY_TYPE_TOPOLOGY request addresses, or KSFILTER_NODE.
ULONG KsGetNodeIdFromIrp(PIRP Irp);

// The caller holds the device mutex (KsCreateFilterFactory takes it itself). RefString names the factory in
// its interfaces' paths; the interfaces are registered for each category of the descriptor and turned on
// (unless the device has not started yet: then they come on with the start).
NTSTATUS KsCreateFilterFactory(PDEVICE_OBJECT DeviceObject, const KSFILTER_DESCRIPTOR* Descriptor, PWSTR RefString,
                               PSECURITY_DESCRIPTOR SecurityDescriptor, ULONG CreateItemFlags,
                               PFNKSFILTERFACTORYPOWER SleepCallback, PFNKSFILTERFACTORYPOWER WakeCallback,
                               PKSFILTERFACTORY* FilterFactory);
NTSTATUS KsFilterFactorySetDeviceClassesState(PKSFILTERFACTORY FilterFactory, BOOLEAN NewState);
// The symbolic link of the factory's first interface.
PUNICODE_STRING KsFilterFactoryGetSymbolicLink(PKSFILTERFACTORY FilterFactory);
// Frees the create items whose context is Context: a factory's item has the factory as context, and freeing
// it destroys the factory (at once, or when its last open filter closes).
NTSTATUS KsFreeObjectCreateItemsByContext(KSDEVICE_HEADER Header, PVOID Context);

// EventSet null: every set; the event id must match. Callback (may be null) vetoes single entries.
void KsGenerateEvents(PVOID Object, const GUID* EventSet, ULONG EventId, ULONG DataSize, PVOID Data,
                      PFNKSGENERATEEVENTCALLBACK CallBack, PVOID CallBackContext);
inline void KsFilterGenerateEvents(PKSFILTER Filter, const GUID* EventSet, ULONG EventId, ULONG DataSize,
                                   PVOID Data, PFNKSGENERATEEVENTCALLBACK CallBack, PVOID CallBackContext) {
  KsGenerateEvents(Filter, EventSet, EventId, DataSize, Data, CallBack, CallBackContext);
}
inline void KsPinGenerateEvents(PKSPIN Pin, const GUID* EventSet, ULONG EventId, ULONG DataSize, PVOID Data,
                                PFNKSGENERATEEVENTCALLBACK CallBack, PVOID CallBackContext) {
  KsGenerateEvents(Pin, EventSet, EventId, DataSize, Data, CallBack, CallBackContext);
}

// Asynchronous, or called at DISPATCH_LEVEL for a passive-level pin: processing runs later on a worker
// (a DPC for dispatch-level pins). Otherwise it runs at once, unless processing is running already, in which
// case it runs again when that pass ends.
void KsPinAttemptProcessing(PKSPIN Pin, BOOLEAN Asynchronous);
// STATUS_DEVICE_NOT_READY when the stream has no clock. The interface holds a reference: Release it.
NTSTATUS KsPinGetReferenceClockInterface(PKSPIN Pin, PIKSREFERENCECLOCK* Interface);

// Null when no frame waits at the leading edge.
PKSSTREAM_POINTER KsPinGetLeadingEdgeStreamPointer(PKSPIN Pin, KSSTREAM_POINTER_STATE State);
PKSSTREAM_POINTER KsPinGetFirstCloneStreamPointer(PKSPIN Pin);
PKSSTREAM_POINTER KsStreamPointerGetNextClone(PKSSTREAM_POINTER StreamPointer);
// The clone refers to the same frame at the same position, in the same lock state. CancelCallback runs when
// the frame is cancelled (stop, reset, the client's cancel); it must delete the clone.
NTSTATUS KsStreamPointerClone(PKSSTREAM_POINTER StreamPointer, PFNKSSTREAMPOINTER CancelCallback,
                              ULONG ContextSize, PKSSTREAM_POINTER* CloneStreamPointer);
// Clones only.
void KsStreamPointerDelete(PKSSTREAM_POINTER StreamPointer);
// Moves by the bytes used; reaching the frame's end, or Eject, moves to the next frame.
// STATUS_DEVICE_NOT_READY when there is no next frame: the leading edge then waits for the next arrival.
NTSTATUS KsStreamPointerAdvanceOffsets(PKSSTREAM_POINTER StreamPointer, ULONG InUsed, ULONG OutUsed,
                                       BOOLEAN Eject);
NTSTATUS KsStreamPointerAdvanceOffsetsAndUnlock(PKSSTREAM_POINTER StreamPointer, ULONG InUsed, ULONG OutUsed,
                                                BOOLEAN Eject);
NTSTATUS KsStreamPointerAdvance(PKSSTREAM_POINTER StreamPointer);
// STATUS_DEVICE_NOT_READY when the frame has been cancelled.
NTSTATUS KsStreamPointerLock(PKSSTREAM_POINTER StreamPointer);
void KsStreamPointerUnlock(PKSSTREAM_POINTER StreamPointer, BOOLEAN Eject);
// The status the frame's request completes with when it is its first failure.
NTSTATUS KsStreamPointerSetStatusCode(PKSSTREAM_POINTER StreamPointer, NTSTATUS Status);

// Marks nothing: the caller marks the IRP pending first. The queue's lock is kept with the IRP
// (KSQUEUE_SPINLOCK_IRP_STORAGE). DriverCancel null: KsCancelRoutine.
void KsAddIrpToCancelableQueue(PLIST_ENTRY QueueHead, PKSPIN_LOCK SpinLock, PIRP Irp,
                               KSLIST_ENTRY_LOCATION ListLocation, PDRIVER_CANCEL DriverCancel);
// The first (or last) IRP that is not being cancelled, no longer cancellable; the ...Remove operations
// also take it off the queue. The SingleItem forms look at that one IRP only. Null when there is none.
PIRP KsRemoveIrpFromCancelableQueue(PLIST_ENTRY QueueHead, PKSPIN_LOCK SpinLock,
                                    KSLIST_ENTRY_LOCATION ListLocation, KSIRP_REMOVAL_OPERATION RemovalOperation);
// The default cancel routine: unlists the IRP, releases the cancel spin lock and completes the IRP with
// STATUS_CANCELLED. A driver's own cancel routine may clean up and then call it.
void KsCancelRoutine(PDEVICE_OBJECT DeviceObject, PIRP Irp);
// Completes an IRP that a KS handler left pending.
void KsCompletePendingRequest(PIRP Irp);
