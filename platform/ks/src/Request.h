// Finishing the requests the layer serves itself.
#pragma once

#include <wdm.h>

namespace ks {

// Completes the IRP with `status` unless it is STATUS_PENDING (the IRP then belongs to whoever pended it);
// answers `status`. A failure carries no information; a warning keeps what was set.
inline NTSTATUS CompleteIrp(PIRP irp, NTSTATUS status) {
  if (status == STATUS_PENDING) return status;
  if (NT_ERROR(status)) irp->IoStatus.Information = 0;
  irp->IoStatus.Status = status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

}  // namespace ks
