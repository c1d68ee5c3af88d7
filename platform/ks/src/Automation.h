// Property requests: finding an item in an automation table and serving IOCTL_KS_PROPERTY with the
// item's size checks made before its handler runs.
#pragma once

#include <wdm.h>

#include <ks.h>

namespace ks {

// Walks the table with its declared item sizes. Null table, set or item: null.
const KSPROPERTY_ITEM* FindPropertyItem(const KSAUTOMATION_TABLE* table, const GUID& set, ULONG id);
const KSEVENT_ITEM* FindEventItem(const KSAUTOMATION_TABLE* table, const GUID& set, ULONG id,
                                  const KSEVENT_SET** eventSet);

// A user-mode caller's METHOD_NEITHER buffers, before anything reads them: STATUS_INVALID_BUFFER_SIZE when
// the lengths would not fit one system block, STATUS_ACCESS_VIOLATION when either buffer is not readable.
// Kernel-mode callers pass unchecked.
NTSTATUS CheckUserBuffers(PIRP irp);
// The output buffer of a user-mode request the layer writes back: STATUS_ACCESS_VIOLATION unless writable.
NTSTATUS ProbeUserOutput(PIRP irp);

// Reads the KSPROPERTY at the head of the request: STATUS_INVALID_BUFFER_SIZE when it is shorter, and
// STATUS_INVALID_PARAMETER unless it is exactly a get or a set (with or without the topology flag).
NTSTATUS ReadPropertyHeader(PIRP irp, KSPROPERTY* header);

// Refuses a request shorter than the item's (and the addressing's) minimum with STATUS_INVALID_BUFFER_SIZE
// and data shorter than MinData with STATUS_BUFFER_TOO_SMALL (a get with no data at all asks for the size:
// STATUS_BUFFER_OVERFLOW with MinData as the information). Otherwise copies both into one system buffer,
// [data | request], calls the handler with the copies, and answers what it answered. The I/O manager
// copies a get's data back, IoStatus.Information bytes of it, when the IRP completes.
NTSTATUS ServeProperty(PIRP irp, const KSPROPERTY& header, const KSPROPERTY_ITEM* item, ULONG minRequest);

// Inside a property handler: the kernel copy of the request.
const KSPROPERTY* PropertyRequestOf(PIRP irp);

}  // namespace ks
