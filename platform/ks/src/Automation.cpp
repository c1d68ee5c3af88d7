/*
 * Serves property requests for kernel-streaming objects in two stages. First a table lookup finds
 * the item for a set GUID and id. Then the request's METHOD_NEITHER buffers are checked, probed
 * and copied into one pool block laid out as [8-byte-aligned data | request], and the item's
 * handler runs on the copies. CheckUserBuffers and ReadPropertyHeader act on the caller's own
 * buffers before ServeProperty marks the IRP as buffered, so the I/O manager frees the block and,
 * for a get, copies the answer back on completion. PropertyRequestOf recomputes the same offset to
 * find the request copy from inside a handler.
 */
#include "Automation.h"

#include <km/Mdl.h>
#include <km/Pool.h>

#include <cstring>

#include "PoolTags.h"

namespace ks {
namespace {

// The request copy starts at the data length rounded up to this, so it lies on an 8-byte boundary
// from the block's start.
constexpr ULONG kDataAlignment = 8;

// Sizes in 64 bits: a caller's lengths near 2^32 must not wrap the sums.
ULONGLONG AlignedDataBytes(ULONGLONG outputLength) {
  // Rounds up to a multiple of 8: 0 stays 0, 1 through 8 give 8, 13 gives 16. MAXULONG gives 2^32,
  // which fits only because the sum is 64-bit.
  return (outputLength + kDataAlignment - 1) & ~ULONGLONG{kDataAlignment - 1};
}

// The bytes of the one system block holding [data | request].
ULONGLONG SystemBlockBytes(ULONG outputLength, ULONG inputLength) {
  // Example: output 13 and input 24 give 16 + 24 = 40 bytes, with the request starting at offset
  // 16.
  return AlignedDataBytes(outputLength) + inputLength;
}

// Probes a user-mode caller's buffer in a guarded block; STATUS_ACCESS_VIOLATION when it is not there.
NTSTATUS ProbeUserBuffer(PIRP irp, const void* buffer, ULONG length, bool write) {
  // Kernel-mode callers and empty buffers are not probed.
  if (irp->RequestorMode != UserMode || length == 0) return STATUS_SUCCESS;
  NTSTATUS status = STATUS_SUCCESS;
  // Alignment 1 demands no alignment. The probes raise rather than return a status, so the handler
  // turns the exception code into the result.
  SEH_TRY {
    if (write) {
      ProbeForWrite(const_cast<void*>(buffer), length, 1);
    } else {
      ProbeForRead(buffer, length, 1);
    }
  }
  SEH_EXCEPT(EXCEPTION_EXECUTE_HANDLER) { status = GetExceptionCode(); }
  return status;
}

// Steps by the table's declared item size rather than sizeof(Item), so items larger than Item are
// skipped whole. The product is taken in SIZE_T.
template <typename Item>
const Item* ItemAt(const Item* items, ULONG itemSize, ULONG index) {
  return reinterpret_cast<const Item*>(reinterpret_cast<const UCHAR*>(items) + static_cast<SIZE_T>(index) * itemSize);
}

}  // namespace

const KSPROPERTY_ITEM* FindPropertyItem(const KSAUTOMATION_TABLE* table, const GUID& set, ULONG id) {
  if (!table) return nullptr;
  // A zero PropertyItemSize means the entries are plain KSPROPERTY_ITEMs.
  ULONG itemSize = table->PropertyItemSize ? table->PropertyItemSize : sizeof(KSPROPERTY_ITEM);
  for (ULONG s = 0; s < table->PropertySetsCount; ++s) {
    const KSPROPERTY_SET& propertySet = table->PropertySets[s];
    // Sets with a null GUID pointer are skipped. The first item matching both set and id wins, so
    // a duplicate later in the table is never reached.
    if (!propertySet.Set || *propertySet.Set != set) continue;
    for (ULONG i = 0; i < propertySet.PropertiesCount; ++i) {
      const KSPROPERTY_ITEM* item = ItemAt(propertySet.PropertyItem, itemSize, i);
      if (item->PropertyId == id) return item;
    }
  }
  return nullptr;
}

const KSEVENT_ITEM* FindEventItem(const KSAUTOMATION_TABLE* table, const GUID& set, ULONG id,
                                  const KSEVENT_SET** eventSet) {
  if (!table) return nullptr;
  ULONG itemSize = table->EventItemSize ? table->EventItemSize : sizeof(KSEVENT_ITEM);
  for (ULONG s = 0; s < table->EventSetsCount; ++s) {
    const KSEVENT_SET& candidate = table->EventSets[s];
    if (!candidate.Set || *candidate.Set != set) continue;
    for (ULONG i = 0; i < candidate.EventsCount; ++i) {
      const KSEVENT_ITEM* item = ItemAt(candidate.EventItem, itemSize, i);
      if (item->EventId != id) continue;
      *eventSet = &candidate;
      return item;
    }
  }
  return nullptr;
}

NTSTATUS CheckUserBuffers(PIRP irp) {
  const auto& parameters = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl;
  // Checked before any probe, so the later allocation of data plus request cannot overflow a
  // ULONG.
  if (SystemBlockBytes(parameters.OutputBufferLength, parameters.InputBufferLength) > MAXULONG) {
    return STATUS_INVALID_BUFFER_SIZE;
  }
  NTSTATUS status = ProbeUserBuffer(irp, parameters.Type3InputBuffer, parameters.InputBufferLength, false);
  // Both buffers are probed here for reading; a get's output is probed for writing later, in
  // ServeProperty.
  if (NT_SUCCESS(status)) status = ProbeUserBuffer(irp, irp->UserBuffer, parameters.OutputBufferLength, false);
  return status;
}

NTSTATUS ProbeUserOutput(PIRP irp) {
  return ProbeUserBuffer(irp, irp->UserBuffer, IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength,
                         true);
}

NTSTATUS ReadPropertyHeader(PIRP irp, KSPROPERTY* header) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  const auto& parameters = stack->Parameters.DeviceIoControl;
  // The header is copied out of the caller's buffer, so the checks below and the dispatch work on
  // one fixed value.
  if (parameters.InputBufferLength < sizeof(KSPROPERTY) || !parameters.Type3InputBuffer) {
    return STATUS_INVALID_BUFFER_SIZE;
  }
  std::memcpy(header, parameters.Type3InputBuffer, sizeof(KSPROPERTY));
  // The topology flag is masked off and the rest must equal GET or SET exactly, so GET|SET, a
  // basic-support query or any extra flag is refused.
  ULONG type = header->Flags & ~KSPROPERTY_TYPE_TOPOLOGY;
  if (type != KSPROPERTY_TYPE_GET && type != KSPROPERTY_TYPE_SET) return STATUS_INVALID_PARAMETER;
  return STATUS_SUCCESS;
}

NTSTATUS ServeProperty(PIRP irp, const KSPROPERTY& header, const KSPROPERTY_ITEM* item, ULONG minRequest) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  const auto& parameters = stack->Parameters.DeviceIoControl;
  ULONG inputLength = parameters.InputBufferLength;
  ULONG outputLength = parameters.OutputBufferLength;
  bool get = (header.Flags & KSPROPERTY_TYPE_GET) != 0;
  PFNKSHANDLER handler = get ? item->GetPropertyHandler : item->SetPropertyHandler;
  if (!handler) return STATUS_INVALID_DEVICE_REQUEST;
  // minRequest is the addressing's own size, such as KSP_PIN for a per-pin property, and is
  // checked beside the item's MinProperty.
  if (inputLength < minRequest || inputLength < item->MinProperty) return STATUS_INVALID_BUFFER_SIZE;
  if (outputLength < item->MinData) {
    // Example: with MinData 8, an output of 0 answers STATUS_BUFFER_OVERFLOW with 8 as the
    // information, and an output of 4 answers STATUS_BUFFER_TOO_SMALL.
    if (get && outputLength == 0) {
      irp->IoStatus.Information = item->MinData;
      return STATUS_BUFFER_OVERFLOW;
    }
    return STATUS_BUFFER_TOO_SMALL;
  }
  if (outputLength && !irp->UserBuffer) return STATUS_INVALID_PARAMETER;
  // Repeated here so the ULONG cast of the aligned size and the sum dataBytes + inputLength stay
  // in range whatever the caller ran first.
  if (SystemBlockBytes(outputLength, inputLength) > MAXULONG) return STATUS_INVALID_BUFFER_SIZE;
  if (get) {
    NTSTATUS probed = ProbeUserOutput(irp);
    if (!NT_SUCCESS(probed)) return probed;
  }

  auto dataBytes = static_cast<ULONG>(AlignedDataBytes(outputLength));
  auto* buffer = static_cast<UCHAR*>(kernel::AllocateRequestPool(dataBytes + inputLength, kTagRequestBuffer));
  if (!buffer) return STATUS_INSUFFICIENT_RESOURCES;
  // The request copy goes after the data, so both live in one allocation that
  // IRP_DEALLOCATE_BUFFER frees on completion.
  std::memcpy(buffer + dataBytes, parameters.Type3InputBuffer, inputLength);
  if (get) {
    // A get's data starts zeroed, so bytes the handler leaves unwritten are copied back as zeros.
    std::memset(buffer, 0, dataBytes);
  } else if (outputLength) {
    // A set's data is the caller's input; the handler reads the kernel copy.
    std::memcpy(buffer, irp->UserBuffer, outputLength);
  }
  irp->AssociatedIrp.SystemBuffer = buffer;
  // IRP_INPUT_OPERATION has the I/O manager copy the system buffer back to UserBuffer on
  // completion, and only a get sets it.
  irp->Flags |= IRP_BUFFERED_IO | IRP_DEALLOCATE_BUFFER | (get ? IRP_INPUT_OPERATION : 0);
  // A get starts with MinData as its answered size; a handler that answers a different size sets
  // Information itself.
  irp->IoStatus.Information = get ? item->MinData : 0;

  NTSTATUS status =
      handler(irp, reinterpret_cast<PKSIDENTIFIER>(buffer + dataBytes), outputLength ? buffer : nullptr);
  // A pending request keeps its flags and Information for the later completion.
  if (status == STATUS_PENDING) return status;
  // Errors clear Information so nothing is copied back. Warnings such as STATUS_BUFFER_OVERFLOW
  // keep the size they report.
  if (NT_ERROR(status)) irp->IoStatus.Information = 0;
  // A size answered beyond the caller's buffer is reported, not copied.
  if (irp->IoStatus.Information > outputLength) irp->Flags &= ~IRP_INPUT_OPERATION;
  return status;
}

const KSPROPERTY* PropertyRequestOf(PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  auto* buffer = static_cast<const UCHAR*>(irp->AssociatedIrp.SystemBuffer);
  // Null when no system buffer has been set, such as before ServeProperty has run.
  if (!buffer) return nullptr;
  return reinterpret_cast<const KSPROPERTY*>(buffer +
                                            AlignedDataBytes(stack->Parameters.DeviceIoControl.OutputBufferLength));
}

}  // namespace ks
