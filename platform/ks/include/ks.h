// Kernel streaming: the records, constants and identifiers that user mode and drivers exchange, with their
// 64-bit layouts. A driver includes <ntddk.h> (or <wdm.h>) first and then gets the AVStream object model as
// well (<ks/KsKernel.h>); user mode gets the pin-creation call of the user-mode library (<ks/KsUser.h>).
//
// Requests from user mode are device I/O controls on a filter or pin handle:
//   IOCTL_KS_PROPERTY      input: KSPROPERTY (24 bytes, longer when the item takes more); output: the data
//                          (the data of a set travels in the output buffer too)
//   IOCTL_KS_ENABLE_EVENT  input: KSEVENT; output: the caller's KSEVENTDATA, whose address names the event
//   IOCTL_KS_DISABLE_EVENT input: that KSEVENTDATA (none: every event the handle enabled)
//   IOCTL_KS_WRITE_STREAM / IOCTL_KS_READ_STREAM  output: KSSTREAM_HEADERs, one per frame, each Size a
//                          multiple of 8; each frame's FrameExtent bytes at Data readable (write) or
//                          writable (read) by the caller, else STATUS_ACCESS_VIOLATION
//   IOCTL_KS_RESET_STATE   input: KSRESET
#pragma once

#include <guiddef.h>
#include <ntstatus.h>
#include <winnt.h>

#include <cstddef>

#define IOCTL_KS_PROPERTY 0x002F0003
#define IOCTL_KS_ENABLE_EVENT 0x002F0007
#define IOCTL_KS_DISABLE_EVENT 0x002F000B
#define IOCTL_KS_METHOD 0x002F000F
#define IOCTL_KS_WRITE_STREAM 0x002F8013
#define IOCTL_KS_READ_STREAM 0x002F4017
#define IOCTL_KS_RESET_STATE 0x002F001B

// ---- identifiers of properties, events and methods ----

typedef struct {
  union {
    struct {
      GUID Set;
      ULONG Id;
      ULONG Flags;
    };
    LONGLONG Alignment;
  };
} KSIDENTIFIER, *PKSIDENTIFIER;
static_assert(sizeof(KSIDENTIFIER) == 24);

typedef KSIDENTIFIER KSPROPERTY, *PKSPROPERTY, KSMETHOD, *PKSMETHOD, KSEVENT, *PKSEVENT;

#define KSPROPERTY_TYPE_GET 0x00000001
#define KSPROPERTY_TYPE_SET 0x00000002
// The request addresses a node of the filter: it is a KSP_NODE.
#define KSPROPERTY_TYPE_TOPOLOGY 0x10000000

#define KSEVENT_TYPE_ENABLE 0x00000001
// The event is disabled by its first signal.
#define KSEVENT_TYPE_ONESHOT 0x00000002
#define KSEVENT_TYPE_TOPOLOGY 0x10000000

// A property of one pin type of a filter.
typedef struct {
  KSPROPERTY Property;
  ULONG PinId;
  ULONG Reserved;
} KSP_PIN, *PKSP_PIN;
static_assert(sizeof(KSP_PIN) == 32);

// A property of one node of a filter (with KSPROPERTY_TYPE_TOPOLOGY).
typedef struct {
  KSPROPERTY Property;
  ULONG NodeId;
  ULONG Reserved;
} KSP_NODE, *PKSP_NODE;
static_assert(sizeof(KSP_NODE) == 32);

// A list of items: Size counts the whole list with this header.
typedef struct {
  ULONG Size;
  ULONG Count;
} KSMULTIPLE_ITEM, *PKSMULTIPLE_ITEM;
typedef KSMULTIPLE_ITEM KSATTRIBUTE_LIST, *PKSATTRIBUTE_LIST;

// ---- events ----

#define KSEVENTF_EVENT_HANDLE 0x00000001

// What a client gives to enable an event. From a 32-bit caller the record is 16 bytes with a 4-byte handle
// at byte 4.
typedef struct {
  ULONG NotificationType;
  union {
    struct {
      HANDLE Event;
      ULONG_PTR Reserved[2];
    } EventHandle;
    struct {
      PVOID Unused;
      LONG_PTR Alignment[2];
    } Alignment;
  };
} KSEVENTDATA, *PKSEVENTDATA;
static_assert(sizeof(KSEVENTDATA) == 32);

// ---- data formats and ranges ----

typedef union {
  struct {
    ULONG FormatSize;  // of the whole record, specifier-dependent part included
    ULONG Flags;
    ULONG SampleSize;
    ULONG Reserved;
    GUID MajorFormat;
    GUID SubFormat;
    GUID Specifier;
  };
  LONGLONG Alignment;
} KSDATAFORMAT, *PKSDATAFORMAT, KSDATARANGE, *PKSDATARANGE;
static_assert(sizeof(KSDATAFORMAT) == 64);

// GUID_NULL in a range's field matches any value of the format's field.
DEFINE_GUID(KSDATAFORMAT_TYPE_WILDCARD, 0x00000000L, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);
DEFINE_GUID(KSDATAFORMAT_SUBTYPE_WILDCARD, 0x00000000L, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x00);
DEFINE_GUID(KSDATAFORMAT_SPECIFIER_WILDCARD, 0x00000000L, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x00);
// The format has no specifier-dependent part.
DEFINE_GUID(KSDATAFORMAT_SPECIFIER_NONE, 0x0F6417D6L, 0xC318, 0x11D0, 0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96);

// ---- pins ----

typedef enum {
  KSPIN_DATAFLOW_IN = 1,  // data enters the filter through the pin (render)
  KSPIN_DATAFLOW_OUT,     // data leaves the filter through the pin (capture)
} KSPIN_DATAFLOW, *PKSPIN_DATAFLOW;

typedef enum {
  KSPIN_COMMUNICATION_NONE,  // cannot be instantiated
  KSPIN_COMMUNICATION_SINK,  // a client connects to it
  KSPIN_COMMUNICATION_SOURCE,
  KSPIN_COMMUNICATION_BOTH,
  KSPIN_COMMUNICATION_BRIDGE,
} KSPIN_COMMUNICATION, *PKSPIN_COMMUNICATION;

typedef KSIDENTIFIER KSPIN_INTERFACE, *PKSPIN_INTERFACE, KSPIN_MEDIUM, *PKSPIN_MEDIUM;

DEFINE_GUID(KSINTERFACESETID_Standard, 0x1A8766A0L, 0x62CE, 0x11CF, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00);
#define KSINTERFACE_STANDARD_STREAMING 0
#define KSINTERFACE_STANDARD_LOOPED_STREAMING 1
DEFINE_GUID(KSMEDIUMSETID_Standard, 0x4747B320L, 0x62CE, 0x11CF, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00);
#define KSMEDIUM_TYPE_ANYINSTANCE 0
#define KSMEDIUM_STANDARD_DEVIO KSMEDIUM_TYPE_ANYINSTANCE

typedef struct {
  ULONG PriorityClass;
  ULONG PrioritySubClass;
} KSPRIORITY, *PKSPRIORITY;
#define KSPRIORITY_NORMAL 0x40000000

// The create record of a pin; the connection's KSDATAFORMAT follows it directly.
typedef struct {
  KSPIN_INTERFACE Interface;
  KSPIN_MEDIUM Medium;
  ULONG PinId;
  HANDLE PinToHandle;  // null: the client itself is the other end
  KSPRIORITY Priority;
} KSPIN_CONNECT, *PKSPIN_CONNECT;
static_assert(sizeof(KSPIN_CONNECT) == 72);

typedef struct {
  ULONG PossibleCount;
  ULONG CurrentCount;
} KSPIN_CINSTANCES, *PKSPIN_CINSTANCES;

typedef enum {
  KSSTATE_STOP,
  KSSTATE_ACQUIRE,
  KSSTATE_PAUSE,
  KSSTATE_RUN,
} KSSTATE, *PKSSTATE;

typedef enum {
  KSRESET_BEGIN,
  KSRESET_END,
} KSRESET;

// The name a pin is created under, relative to its filter's handle.
DEFINE_GUID(KSNAME_Pin, 0x146F1A80L, 0x4791, 0x11D0, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00);
#define KSSTRING_Pin u"{146F1A80-4791-11D0-A5D6-28DB04C10000}"

// ---- stream headers ----

typedef struct {
  LONGLONG Time;
  ULONG Numerator;
  ULONG Denominator;
} KSTIME, *PKSTIME;

// One frame of a stream: Data points at FrameExtent bytes of which DataUsed are valid.
typedef struct {
  ULONG Size;  // of this header
  ULONG TypeSpecificFlags;
  KSTIME PresentationTime;
  LONGLONG Duration;
  ULONG FrameExtent;
  ULONG DataUsed;
  PVOID Data;
  ULONG OptionsFlags;
  ULONG Reserved;
} KSSTREAM_HEADER, *PKSSTREAM_HEADER;
static_assert(sizeof(KSSTREAM_HEADER) == 56);

#define KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT 0x00000001
#define KSSTREAM_HEADER_OPTIONSF_PREROLL 0x00000002
#define KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY 0x00000004
#define KSSTREAM_HEADER_OPTIONSF_TYPECHANGED 0x00000008
#define KSSTREAM_HEADER_OPTIONSF_TIMEVALID 0x00000010
#define KSSTREAM_HEADER_OPTIONSF_TIMEDISCONTINUITY 0x00000040
#define KSSTREAM_HEADER_OPTIONSF_FLUSHONPAUSE 0x00000080
#define KSSTREAM_HEADER_OPTIONSF_DURATIONVALID 0x00000100
#define KSSTREAM_HEADER_OPTIONSF_ENDOFSTREAM 0x00000200
#define KSSTREAM_HEADER_OPTIONSF_LOOPEDDATA 0x80000000

// ---- allocator framing ----

typedef struct {
  ULONG RatioNumerator;
  ULONG RatioDenominator;
  ULONG RatioConstantMargin;
} KS_COMPRESSION, *PKS_COMPRESSION;

typedef struct {
  ULONG MinFrameSize;
  ULONG MaxFrameSize;
  ULONG Stepping;
} KS_FRAMING_RANGE, *PKS_FRAMING_RANGE;

typedef struct {
  KS_FRAMING_RANGE Range;
  ULONG InPlaceWeight;
  ULONG NotInPlaceWeight;
} KS_FRAMING_RANGE_WEIGHTED, *PKS_FRAMING_RANGE_WEIGHTED;

typedef struct {
  GUID MemoryType;
  GUID BusType;
  ULONG MemoryFlags;
  ULONG BusFlags;
  ULONG Flags;
  ULONG Frames;
  union {
    ULONG FileAlignment;
    LONG FramePitch;
  };
  ULONG MemoryTypeWeight;
  KS_FRAMING_RANGE PhysicalRange;
  KS_FRAMING_RANGE_WEIGHTED FramingRange;
} KS_FRAMING_ITEM, *PKS_FRAMING_ITEM;

typedef struct {
  ULONG CountItems;
  ULONG PinFlags;
  KS_COMPRESSION OutputCompression;
  ULONG PinWeight;
  KS_FRAMING_ITEM FramingItem[1];
} KSALLOCATOR_FRAMING_EX, *PKSALLOCATOR_FRAMING_EX;

#define KSALLOCATOR_REQUIREMENTF_INPLACE_MODIFIER 0x00000001
#define KSALLOCATOR_REQUIREMENTF_SYSTEM_MEMORY 0x00000002
#define KSALLOCATOR_REQUIREMENTF_FRAME_INTEGRITY 0x00000004
#define KSALLOCATOR_REQUIREMENTF_MUST_ALLOCATE 0x00000008
#define KSALLOCATOR_REQUIREMENTF_PREFERENCES_ONLY 0x80000000

DEFINE_GUID(KSMEMORY_TYPE_SYSTEM, 0x091BB638L, 0x603F, 0x11D1, 0xB0, 0x67, 0x00, 0xA0, 0xC9, 0x06, 0x28, 0x02);
DEFINE_GUID(KSMEMORY_TYPE_KERNEL_PAGED, 0xD833F8F8L, 0x7894, 0x11D1, 0xB0, 0x69, 0x00, 0xA0, 0xC9, 0x06, 0x28, 0x02);
DEFINE_GUID(KSMEMORY_TYPE_KERNEL_NONPAGED, 0x4A6D5FC4L, 0x7895, 0x11D1, 0xB0, 0x69, 0x00, 0xA0, 0xC9, 0x06, 0x28,
            0x02);

// ---- topology ----

typedef struct {
  ULONG FromNode;
  ULONG FromNodePin;
  ULONG ToNode;
  ULONG ToNodePin;
} KSTOPOLOGY_CONNECTION, *PKSTOPOLOGY_CONNECTION;
// As a connection's node: the filter's own pins.
#define KSFILTER_NODE ((ULONG)-1)

typedef struct {
  GUID Manufacturer;
  GUID Product;
  GUID Component;
  GUID Name;
  ULONG Version;
  ULONG Revision;
} KSCOMPONENTID, *PKSCOMPONENTID;
static_assert(sizeof(KSCOMPONENTID) == 72);

// ---- property sets the layer serves itself (the driver may add items) ----

DEFINE_GUID(KSPROPSETID_General, 0x1464EDA5L, 0x6A8F, 0x11D1, 0x9A, 0xA7, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96);
typedef enum {
  KSPROPERTY_GENERAL_COMPONENTID,
} KSPROPERTY_GENERAL;

// Filter properties of its pin types; the requests are KSP_PIN.
DEFINE_GUID(KSPROPSETID_Pin, 0x8C134960L, 0x51AD, 0x11CF, 0x87, 0x8A, 0x94, 0xF8, 0x01, 0xC1, 0x00, 0x00);
typedef enum {
  KSPROPERTY_PIN_CINSTANCES,        // KSPIN_CINSTANCES
  KSPROPERTY_PIN_CTYPES,            // ULONG, a plain KSPROPERTY request
  KSPROPERTY_PIN_DATAFLOW,          // KSPIN_DATAFLOW
  KSPROPERTY_PIN_DATARANGES,        // KSMULTIPLE_ITEM, then each range 8-byte aligned
  KSPROPERTY_PIN_DATAINTERSECTION,  // request followed by the client's ranges as a KSMULTIPLE_ITEM
  KSPROPERTY_PIN_INTERFACES,        // KSMULTIPLE_ITEM of KSPIN_INTERFACE
  KSPROPERTY_PIN_MEDIUMS,           // KSMULTIPLE_ITEM of KSPIN_MEDIUM
  KSPROPERTY_PIN_COMMUNICATION,     // KSPIN_COMMUNICATION
  KSPROPERTY_PIN_GLOBALCINSTANCES,
  KSPROPERTY_PIN_NECESSARYINSTANCES,
  KSPROPERTY_PIN_PHYSICALCONNECTION,
  KSPROPERTY_PIN_CATEGORY,  // GUID
  KSPROPERTY_PIN_NAME,      // the name as WCHARs with their NUL
  KSPROPERTY_PIN_CONSTRAINEDDATARANGES,
  KSPROPERTY_PIN_PROPOSEDATAFORMAT,
} KSPROPERTY_PIN;

DEFINE_GUID(KSPROPSETID_Topology, 0x720D4AC0L, 0x7533, 0x11D0, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00);
typedef enum {
  KSPROPERTY_TOPOLOGY_CATEGORIES,   // KSMULTIPLE_ITEM of GUID
  KSPROPERTY_TOPOLOGY_NODES,        // KSMULTIPLE_ITEM of node type GUIDs
  KSPROPERTY_TOPOLOGY_CONNECTIONS,  // KSMULTIPLE_ITEM of KSTOPOLOGY_CONNECTION
  KSPROPERTY_TOPOLOGY_NAME,
} KSPROPERTY_TOPOLOGY;

// Pin properties of the connection.
DEFINE_GUID(KSPROPSETID_Connection, 0x1D58C920L, 0xAC9B, 0x11CF, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00);
typedef enum {
  KSPROPERTY_CONNECTION_STATE,  // KSSTATE
  KSPROPERTY_CONNECTION_PRIORITY,
  KSPROPERTY_CONNECTION_DATAFORMAT,  // KSDATAFORMAT with its specifier part
  KSPROPERTY_CONNECTION_ALLOCATORFRAMING,
  KSPROPERTY_CONNECTION_PROPOSEDATAFORMAT,
  KSPROPERTY_CONNECTION_ACQUIREORDERING,
  KSPROPERTY_CONNECTION_ALLOCATORFRAMING_EX,  // KSALLOCATOR_FRAMING_EX
  KSPROPERTY_CONNECTION_STARTAT,
} KSPROPERTY_CONNECTION;

// Kernel code has the kernel's types (and with them its IRQL names) in scope before it includes this.
#if defined(PASSIVE_LEVEL)
#include <ks/KsKernel.h>
#else
#include <ks/KsUser.h>
#endif
