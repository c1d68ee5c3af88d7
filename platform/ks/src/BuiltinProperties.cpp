/*
 * Answers the built-in property sets: per-pin descriptor queries, topology and general data for a
 * filter, and state, format and framing for a pin. Each handler runs under ServeProperty, finds
 * its Filter or Pin from the IRP's file object, and writes into the system buffer through Answer
 * or AnswerList. Both follow CheckRoom's size-query convention, in which a zero output length
 * reports the needed size with STATUS_BUFFER_OVERFLOW. The item tables give each handler its
 * minimum request and data sizes, and the two automation tables at the end expose those sets for
 * filters and for pins.
 */
#include "BuiltinProperties.h"

#include <ksmedia.h>

#include <cstring>

#include "DataRange.h"
#include "Filter.h"
#include "Pin.h"
#include "PoolTags.h"

namespace ks {
namespace {

// Lists of variable-size items are padded to this boundary item by item.
constexpr ULONG kItemAlignment = 8;
// Example: 1 through 8 give 8, 20 gives 24, and 0 stays 0.
ULONG Aligned(ULONG bytes) { return (bytes + kItemAlignment - 1) & ~(kItemAlignment - 1); }

ULONG OutputLength(PIRP irp) { return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength; }
ULONG InputLength(PIRP irp) { return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.InputBufferLength; }

// Null when the file object maps to no object or to a pin, so filter properties sent to a pin fail
// with STATUS_INVALID_DEVICE_REQUEST.
Filter* FilterOf(PIRP irp) {
  KsObject* object = KsObject::FromFile(IoGetCurrentIrpStackLocation(irp)->FileObject);
  return object && object->Kind() == ObjectKind::Filter ? static_cast<Filter*>(object) : nullptr;
}

Pin* PinOf(PIRP irp) {
  KsObject* object = KsObject::FromFile(IoGetCurrentIrpStackLocation(irp)->FileObject);
  return object && object->Kind() == ObjectKind::Pin ? static_cast<Pin*>(object) : nullptr;
}

// What a handler answers for `needed` bytes: STATUS_BUFFER_OVERFLOW with the size for a size query, too
// small, or fine (the handler then writes them).
NTSTATUS CheckRoom(PIRP irp, ULONG needed) {
  ULONG length = OutputLength(irp);
  if (length == 0) {
    irp->IoStatus.Information = needed;
    return STATUS_BUFFER_OVERFLOW;
  }
  // Example: with 16 bytes needed, an output of 8 answers too small, while an output of 0 answers
  // overflow with 16 as the information.
  return length < needed ? STATUS_BUFFER_TOO_SMALL : STATUS_SUCCESS;
}

// Information is set only on success. On failure it keeps what CheckRoom set for a size query, or
// what ServeProperty set before the call.
NTSTATUS Answer(PIRP irp, PVOID data, const void* value, ULONG bytes) {
  NTSTATUS status = CheckRoom(irp, bytes);
  if (!NT_SUCCESS(status)) return status;
  std::memcpy(data, value, bytes);
  irp->IoStatus.Information = bytes;
  return STATUS_SUCCESS;
}

// A KSMULTIPLE_ITEM list of `count` items laid out by `write`. A buffer just large enough for the header
// gets the header alone, so a client can learn the size that way too.
template <typename Write>
NTSTATUS AnswerList(PIRP irp, PVOID data, ULONG count, ULONG itemBytes, Write write) {
  // Example: three 16-byte GUIDs give size 8 + 48 = 56 and count 3, and an output of exactly 8
  // bytes receives only {56, 3} with success.
  ULONG size = sizeof(KSMULTIPLE_ITEM) + itemBytes;
  KSMULTIPLE_ITEM header{size, count};
  // An empty list is exactly header size, so it takes the normal path below and answers the
  // header.
  if (OutputLength(irp) == sizeof(KSMULTIPLE_ITEM) && size > sizeof(KSMULTIPLE_ITEM)) {
    return Answer(irp, data, &header, sizeof(header));
  }
  NTSTATUS status = CheckRoom(irp, size);
  if (!NT_SUCCESS(status)) return status;
  std::memcpy(data, &header, sizeof(header));
  // write receives the byte after the header and fills the itemBytes counted in size.
  write(static_cast<UCHAR*>(data) + sizeof(header));
  irp->IoStatus.Information = size;
  return STATUS_SUCCESS;
}

template <typename T>
NTSTATUS AnswerArray(PIRP irp, PVOID data, ULONG count, const T* items) {
  return AnswerList(irp, data, count, count * sizeof(T), [&](UCHAR* out) {
    // The copy is skipped for zero items, so the array pointer is not touched then.
    if (count) std::memcpy(out, items, count * sizeof(T));
  });
}

// The pin type a KSP_PIN request names, or null.
const KSPIN_DESCRIPTOR_EX* RequestedPin(PIRP irp, PKSIDENTIFIER request, Filter** filter) {
  *filter = FilterOf(irp);
  // The request is read as KSP_PIN; the item tables demand sizeof(KSP_PIN) request bytes, so PinId
  // lies inside the copy.
  return *filter ? (*filter)->PinDescriptor(reinterpret_cast<PKSP_PIN>(request)->PinId) : nullptr;
}

// ---- KSPROPSETID_Pin ----

NTSTATUS PinCTypes(PIRP irp, PKSIDENTIFIER, PVOID data) {
  Filter* filter = FilterOf(irp);
  if (!filter) return STATUS_INVALID_DEVICE_REQUEST;
  ULONG count = filter->Descriptor()->PinDescriptorsCount;
  return Answer(irp, data, &count, sizeof(count));
}

NTSTATUS PinCInstances(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  Filter* filter;
  const KSPIN_DESCRIPTOR_EX* pin = RequestedPin(irp, request, &filter);
  if (!pin) return STATUS_INVALID_PARAMETER;
  // The instance count is read under the filter's mutex, which is released before Answer writes
  // the copy.
  filter->Mutex().Acquire();
  KSPIN_CINSTANCES instances{pin->InstancesPossible, filter->PinInstances(reinterpret_cast<PKSP_PIN>(request)->PinId)};
  filter->Mutex().Release();
  return Answer(irp, data, &instances, sizeof(instances));
}

NTSTATUS PinNecessaryInstances(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  Filter* filter;
  const KSPIN_DESCRIPTOR_EX* pin = RequestedPin(irp, request, &filter);
  return pin ? Answer(irp, data, &pin->InstancesNecessary, sizeof(ULONG)) : STATUS_INVALID_PARAMETER;
}

NTSTATUS PinDataFlow(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  Filter* filter;
  const KSPIN_DESCRIPTOR_EX* pin = RequestedPin(irp, request, &filter);
  return pin ? Answer(irp, data, &pin->PinDescriptor.DataFlow, sizeof(KSPIN_DATAFLOW)) : STATUS_INVALID_PARAMETER;
}

NTSTATUS PinCommunication(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  Filter* filter;
  const KSPIN_DESCRIPTOR_EX* pin = RequestedPin(irp, request, &filter);
  return pin ? Answer(irp, data, &pin->PinDescriptor.Communication, sizeof(KSPIN_COMMUNICATION))
             : STATUS_INVALID_PARAMETER;
}

NTSTATUS PinCategory(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  Filter* filter;
  const KSPIN_DESCRIPTOR_EX* pin = RequestedPin(irp, request, &filter);
  if (!pin) return STATUS_INVALID_PARAMETER;
  // A pin with no category answers STATUS_NOT_FOUND rather than a null GUID.
  if (!pin->PinDescriptor.Category) return STATUS_NOT_FOUND;
  return Answer(irp, data, pin->PinDescriptor.Category, sizeof(GUID));
}

NTSTATUS PinInterfaces(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  Filter* filter;
  const KSPIN_DESCRIPTOR_EX* pin = RequestedPin(irp, request, &filter);
  if (!pin) return STATUS_INVALID_PARAMETER;
  return AnswerArray(irp, data, pin->PinDescriptor.InterfacesCount, pin->PinDescriptor.Interfaces);
}

NTSTATUS PinMediums(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  Filter* filter;
  const KSPIN_DESCRIPTOR_EX* pin = RequestedPin(irp, request, &filter);
  if (!pin) return STATUS_INVALID_PARAMETER;
  return AnswerArray(irp, data, pin->PinDescriptor.MediumsCount, pin->PinDescriptor.Mediums);
}

NTSTATUS PinDataRanges(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  Filter* filter;
  const KSPIN_DESCRIPTOR_EX* pin = RequestedPin(irp, request, &filter);
  if (!pin) return STATUS_INVALID_PARAMETER;
  const KSPIN_DESCRIPTOR& descriptor = pin->PinDescriptor;
  ULONG bytes = 0;
  // Each range is padded to 8 bytes, so a 60-byte range takes 64, and the list size counts the
  // padding.
  for (ULONG i = 0; i < descriptor.DataRangesCount; ++i) bytes += Aligned(descriptor.DataRanges[i]->FormatSize);
  return AnswerList(irp, data, descriptor.DataRangesCount, bytes, [&](UCHAR* out) {
    for (ULONG i = 0; i < descriptor.DataRangesCount; ++i) {
      ULONG size = descriptor.DataRanges[i]->FormatSize;
      std::memcpy(out, descriptor.DataRanges[i], size);
      // The padding up to the next 8-byte boundary is zeroed before the next range starts.
      std::memset(out + size, 0, Aligned(size) - size);
      out += Aligned(size);
    }
  });
}

// The narrower of two ranges without specifier parts, wildcards filled from the other.
NTSTATUS DefaultIntersection(PIRP irp, PVOID data, const KSDATARANGE& client, const KSDATARANGE& pin) {
  // Starts from the pin's range, so its non-null GUIDs win. FormatSize is set to a bare
  // KSDATAFORMAT because no specifier data follows.
  KSDATAFORMAT format = pin;
  format.FormatSize = sizeof(KSDATAFORMAT);
  if (format.MajorFormat == GUID_NULL) format.MajorFormat = client.MajorFormat;
  if (format.SubFormat == GUID_NULL) format.SubFormat = client.SubFormat;
  if (format.Specifier == GUID_NULL) format.Specifier = client.Specifier;
  return Answer(irp, data, &format, sizeof(format));
}

NTSTATUS PinDataIntersection(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  Filter* filter;
  const KSPIN_DESCRIPTOR_EX* pin = RequestedPin(irp, request, &filter);
  if (!pin) return STATUS_INVALID_PARAMETER;
  ULONG length = InputLength(irp);
  // The client's ranges follow the KSP_PIN as a KSMULTIPLE_ITEM list inside the request copy.
  if (length < sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM)) return STATUS_INVALID_BUFFER_SIZE;
  auto* list = reinterpret_cast<const UCHAR*>(request) + sizeof(KSP_PIN);
  KSMULTIPLE_ITEM header;
  std::memcpy(&header, list, sizeof(header));
  // The declared list size must fit in what the request holds after the KSP_PIN, so each later
  // check against header.Size stays inside the copy.
  if (header.Size < sizeof(header) || header.Size > length - sizeof(KSP_PIN)) return STATUS_INVALID_BUFFER_SIZE;
  ULONG offset = sizeof(header);
  for (ULONG i = 0; i < header.Count; ++i) {
    // header.Size - offset cannot wrap, because offset is clamped to header.Size after each range.
    if (header.Size - offset < sizeof(KSDATARANGE)) return STATUS_INVALID_BUFFER_SIZE;
    auto* client = reinterpret_cast<PKSDATARANGE>(const_cast<UCHAR*>(list + offset));
    if (client->FormatSize < sizeof(KSDATARANGE) || client->FormatSize > header.Size - offset) {
      return STATUS_INVALID_BUFFER_SIZE;
    }
    const KSPIN_DESCRIPTOR& descriptor = pin->PinDescriptor;
    for (ULONG r = 0; r < descriptor.DataRangesCount; ++r) {
      PKSDATARANGE candidate = descriptor.DataRanges[r];
      // Pin ranges are tried in order for each client range, and the first status other than
      // STATUS_NO_MATCH ends the query, whether success, overflow or error.
      if (!RangesOverlap(*client, *candidate)) continue;
      NTSTATUS status;
      if (pin->IntersectHandler) {
        ULONG size = 0;
        status = pin->IntersectHandler(filter->Public(), irp, reinterpret_cast<PKSP_PIN>(request), client, candidate,
                                       OutputLength(irp), data, &size);
        // The handler's size is reported for success and for a size query; other statuses leave
        // Information as ServeProperty set it.
        if (status == STATUS_SUCCESS || status == STATUS_BUFFER_OVERFLOW) irp->IoStatus.Information = size;
      } else if (RangesWithoutSpecifier(*client, *candidate)) {
        status = DefaultIntersection(irp, data, *client, *candidate);
      } else {
        continue;
      }
      if (status != STATUS_NO_MATCH) return status;
    }
    // Example: a 72-byte or a 68-byte client range both advance by 72. The clamp keeps offset at
    // most header.Size when the padding runs past the end, so the next range's check fails
    // cleanly.
    offset += Aligned(client->FormatSize);
    if (offset > header.Size) offset = header.Size;
  }
  return STATUS_NO_MATCH;
}

// The name a pin's Name GUID stands for in the media categories.
NTSTATUS PinName(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  Filter* filter;
  const KSPIN_DESCRIPTOR_EX* pin = RequestedPin(irp, request, &filter);
  if (!pin) return STATUS_INVALID_PARAMETER;
  if (!pin->PinDescriptor.Name) return STATUS_NOT_FOUND;
  UNICODE_STRING guid;
  // The GUID's string form names the subkey under MediaCategories.
  NTSTATUS status = RtlStringFromGUID(*pin->PinDescriptor.Name, &guid);
  if (!NT_SUCCESS(status)) return status;
  WCHAR path[128] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\MediaCategories\\";
  // MaximumLength is the whole array, so the append fails rather than growing past it.
  UNICODE_STRING keyName{0, sizeof(path), path};
  keyName.Length = static_cast<USHORT>(std::char_traits<char16_t>::length(path) * sizeof(WCHAR));
  status = RtlAppendUnicodeStringToString(&keyName, &guid);
  RtlFreeUnicodeString(&guid);
  if (!NT_SUCCESS(status)) return status;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &keyName, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  HANDLE key;
  status = ZwOpenKey(&key, KEY_READ, &attributes);
  // Any failure to open the key is reported as STATUS_NOT_FOUND.
  if (!NT_SUCCESS(status)) return STATUS_NOT_FOUND;
  UNICODE_STRING valueName = RTL_CONSTANT_STRING(u"Name");
  ULONG needed = 0;
  // This first query only learns the needed size. Its status is ignored, and a size of zero means
  // there is no value.
  ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, nullptr, 0, &needed);
  auto* value = needed ? static_cast<PKEY_VALUE_PARTIAL_INFORMATION>(
                             ExAllocatePoolWithTag(PagedPool, needed, kTagName))
                       : nullptr;
  status = value ? ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, value, needed, &needed)
                 : STATUS_NOT_FOUND;
  ZwClose(key);
  // Only a REG_SZ value is answered, as its DataLength bytes exactly as stored; any other type
  // answers STATUS_NOT_FOUND.
  if (NT_SUCCESS(status) && value->Type == REG_SZ) {
    status = Answer(irp, data, value->Data, value->DataLength);
  } else if (NT_SUCCESS(status)) {
    status = STATUS_NOT_FOUND;
  }
  if (value) ExFreePoolWithTag(value, kTagName);
  return status;
}

// ---- KSPROPSETID_Topology and KSPROPSETID_General ----

NTSTATUS TopologyCategories(PIRP irp, PKSIDENTIFIER, PVOID data) {
  Filter* filter = FilterOf(irp);
  if (!filter) return STATUS_INVALID_DEVICE_REQUEST;
  return AnswerArray(irp, data, filter->Descriptor()->CategoriesCount, filter->Descriptor()->Categories);
}

NTSTATUS TopologyNodes(PIRP irp, PKSIDENTIFIER, PVOID data) {
  Filter* filter = FilterOf(irp);
  if (!filter) return STATUS_INVALID_DEVICE_REQUEST;
  ULONG count = filter->Descriptor()->NodeDescriptorsCount;
  return AnswerList(irp, data, count, count * sizeof(GUID), [&](UCHAR* out) {
    for (ULONG i = 0; i < count; ++i) {
      // A node with no type GUID is listed as GUID_NULL, so each node keeps its index in the list.
      const GUID* type = filter->NodeDescriptor(i)->Type;
      std::memcpy(out + i * sizeof(GUID), type ? type : &GUID_NULL, sizeof(GUID));
    }
  });
}

NTSTATUS TopologyConnections(PIRP irp, PKSIDENTIFIER, PVOID data) {
  Filter* filter = FilterOf(irp);
  if (!filter) return STATUS_INVALID_DEVICE_REQUEST;
  return AnswerArray(irp, data, filter->Descriptor()->ConnectionsCount, filter->Descriptor()->Connections);
}

NTSTATUS GeneralComponentId(PIRP irp, PKSIDENTIFIER, PVOID data) {
  Filter* filter = FilterOf(irp);
  if (!filter) return STATUS_INVALID_DEVICE_REQUEST;
  const KSCOMPONENTID* id = filter->Descriptor()->ComponentId;
  return id ? Answer(irp, data, id, sizeof(*id)) : STATUS_NOT_FOUND;
}

// ---- KSPROPSETID_Connection ----

NTSTATUS ConnectionGetState(PIRP irp, PKSIDENTIFIER, PVOID data) {
  Pin* pin = PinOf(irp);
  if (!pin) return STATUS_INVALID_DEVICE_REQUEST;
  KSSTATE state = pin->Public()->DeviceState;
  return Answer(irp, data, &state, sizeof(state));
}

NTSTATUS ConnectionSetState(PIRP irp, PKSIDENTIFIER, PVOID data) {
  Pin* pin = PinOf(irp);
  if (!pin) return STATUS_INVALID_DEVICE_REQUEST;
  // Checked as the caller's integer: a value outside the enumeration is no KSSTATE.
  ULONG state;
  std::memcpy(&state, data, sizeof(state));
  // The enumeration runs from STOP up to RUN, so anything above RUN is refused; read as an
  // unsigned ULONG, negative values land above it too.
  if (state > KSSTATE_RUN) return STATUS_INVALID_PARAMETER;
  // A set writes no data, so Information stays 0 and ChangeState's status is the answer.
  return pin->ChangeState(static_cast<KSSTATE>(state));
}

NTSTATUS ConnectionGetFormat(PIRP irp, PKSIDENTIFIER, PVOID data) {
  Pin* pin = PinOf(irp);
  if (!pin) return STATUS_INVALID_DEVICE_REQUEST;
  // The pin's mutex is held across both reading the format pointer and copying FormatSize bytes of
  // it.
  pin->Mutex().Acquire();
  PKSDATAFORMAT format = pin->Public()->ConnectionFormat;
  NTSTATUS status = Answer(irp, data, format, format->FormatSize);
  pin->Mutex().Release();
  return status;
}

NTSTATUS ConnectionSetFormat(PIRP irp, PKSIDENTIFIER, PVOID data) {
  Pin* pin = PinOf(irp);
  if (!pin) return STATUS_INVALID_DEVICE_REQUEST;
  if (!data) return STATUS_BUFFER_TOO_SMALL;
  // The data length is passed on, so ChangeFormat can check the format against it.
  return pin->ChangeFormat(static_cast<const KSDATAFORMAT*>(data), OutputLength(irp));
}

NTSTATUS ConnectionAllocatorFraming(PIRP irp, PKSIDENTIFIER, PVOID data) {
  Pin* pin = PinOf(irp);
  if (!pin) return STATUS_INVALID_DEVICE_REQUEST;
  const KSALLOCATOR_FRAMING_EX* framing = pin->Public()->Descriptor->AllocatorFraming;
  if (!framing) return STATUS_NOT_FOUND;
  // KSALLOCATOR_FRAMING_EX already holds one framing item, so only the rest are added, and zero
  // items still count as one. Example: 3 items add 2 * sizeof(KS_FRAMING_ITEM).
  ULONG items = framing->CountItems ? framing->CountItems : 1;
  ULONG size = sizeof(KSALLOCATOR_FRAMING_EX) + (items - 1) * sizeof(KS_FRAMING_ITEM);
  return Answer(irp, data, framing, size);
}

// ---- the tables ----

#define KS_ITEM(id, get, set, minRequest, minData) DEFINE_KSPROPERTY_ITEM(id, get, minRequest, minData, set, nullptr, 0, nullptr, nullptr, 0)

// Each row gives the request size its addressing needs (KSP_PIN for per-pin ids) and the MinData
// that ServeProperty checks. Variable-size answers use 0 and check their room themselves.
DEFINE_KSPROPERTY_TABLE(kPinItems){
    KS_ITEM(KSPROPERTY_PIN_CINSTANCES, PinCInstances, nullptr, sizeof(KSP_PIN), sizeof(KSPIN_CINSTANCES)),
    KS_ITEM(KSPROPERTY_PIN_CTYPES, PinCTypes, nullptr, sizeof(KSPROPERTY), sizeof(ULONG)),
    KS_ITEM(KSPROPERTY_PIN_DATAFLOW, PinDataFlow, nullptr, sizeof(KSP_PIN), sizeof(KSPIN_DATAFLOW)),
    KS_ITEM(KSPROPERTY_PIN_DATARANGES, PinDataRanges, nullptr, sizeof(KSP_PIN), 0),
    KS_ITEM(KSPROPERTY_PIN_DATAINTERSECTION, PinDataIntersection, nullptr, sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM), 0),
    KS_ITEM(KSPROPERTY_PIN_INTERFACES, PinInterfaces, nullptr, sizeof(KSP_PIN), 0),
    KS_ITEM(KSPROPERTY_PIN_MEDIUMS, PinMediums, nullptr, sizeof(KSP_PIN), 0),
    KS_ITEM(KSPROPERTY_PIN_COMMUNICATION, PinCommunication, nullptr, sizeof(KSP_PIN), sizeof(KSPIN_COMMUNICATION)),
    KS_ITEM(KSPROPERTY_PIN_NECESSARYINSTANCES, PinNecessaryInstances, nullptr, sizeof(KSP_PIN), sizeof(ULONG)),
    KS_ITEM(KSPROPERTY_PIN_CATEGORY, PinCategory, nullptr, sizeof(KSP_PIN), sizeof(GUID)),
    KS_ITEM(KSPROPERTY_PIN_NAME, PinName, nullptr, sizeof(KSP_PIN), 0),
};

DEFINE_KSPROPERTY_TABLE(kTopologyItems){
    KS_ITEM(KSPROPERTY_TOPOLOGY_CATEGORIES, TopologyCategories, nullptr, sizeof(KSPROPERTY), 0),
    KS_ITEM(KSPROPERTY_TOPOLOGY_NODES, TopologyNodes, nullptr, sizeof(KSPROPERTY), 0),
    KS_ITEM(KSPROPERTY_TOPOLOGY_CONNECTIONS, TopologyConnections, nullptr, sizeof(KSPROPERTY), 0),
};

DEFINE_KSPROPERTY_TABLE(kGeneralItems){
    KS_ITEM(KSPROPERTY_GENERAL_COMPONENTID, GeneralComponentId, nullptr, sizeof(KSPROPERTY), sizeof(KSCOMPONENTID)),
};

// Only state and data format accept a set; ServeProperty refuses a set of the framing item with
// STATUS_INVALID_DEVICE_REQUEST.
DEFINE_KSPROPERTY_TABLE(kConnectionItems){
    KS_ITEM(KSPROPERTY_CONNECTION_STATE, ConnectionGetState, ConnectionSetState, sizeof(KSPROPERTY), sizeof(KSSTATE)),
    KS_ITEM(KSPROPERTY_CONNECTION_DATAFORMAT, ConnectionGetFormat, ConnectionSetFormat, sizeof(KSPROPERTY), 0),
    KS_ITEM(KSPROPERTY_CONNECTION_ALLOCATORFRAMING_EX, ConnectionAllocatorFraming, nullptr, sizeof(KSPROPERTY), 0),
};

DEFINE_KSPROPERTY_SET_TABLE(kFilterSets){
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_Pin, SIZEOF_ARRAY(kPinItems), kPinItems, 0, nullptr),
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_Topology, SIZEOF_ARRAY(kTopologyItems), kTopologyItems, 0, nullptr),
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_General, SIZEOF_ARRAY(kGeneralItems), kGeneralItems, 0, nullptr),
};

DEFINE_KSPROPERTY_SET_TABLE(kPinSets){
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_Connection, SIZEOF_ARRAY(kConnectionItems), kConnectionItems, 0, nullptr),
};

}  // namespace

// Filters get the pin, topology and general sets, while pins get the connection set. Neither table
// has methods or events.
const KSAUTOMATION_TABLE kFilterBuiltinTable = {
    DEFINE_KSAUTOMATION_PROPERTIES(kFilterSets),
    DEFINE_KSAUTOMATION_METHODS_NULL,
    DEFINE_KSAUTOMATION_EVENTS_NULL,
};

const KSAUTOMATION_TABLE kPinBuiltinTable = {
    DEFINE_KSAUTOMATION_PROPERTIES(kPinSets),
    DEFINE_KSAUTOMATION_METHODS_NULL,
    DEFINE_KSAUTOMATION_EVENTS_NULL,
};

}  // namespace ks
