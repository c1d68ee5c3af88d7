// Cancel-safe IRP queues for requests a driver keeps pending.
//
// Lock order: the I/O manager's cancel spin lock before a queue's lock. A queued IRP keeps its queue's
// lock (KSQUEUE_SPINLOCK_IRP_STORAGE), so its cancel routine can take it.
#include <wdm.h>

#include <ks.h>

void KsAddIrpToCancelableQueue(PLIST_ENTRY QueueHead, PKSPIN_LOCK SpinLock, PIRP Irp,
                               KSLIST_ENTRY_LOCATION ListLocation, PDRIVER_CANCEL DriverCancel) {
  PDRIVER_CANCEL cancel = DriverCancel ? DriverCancel : KsCancelRoutine;
  KSQUEUE_SPINLOCK_IRP_STORAGE(Irp) = SpinLock;
  KIRQL irql;
  KeAcquireSpinLock(SpinLock, &irql);
  if (ListLocation == KsListEntryHead) {
    InsertHeadList(QueueHead, &Irp->Tail.Overlay.ListEntry);
  } else {
    InsertTailList(QueueHead, &Irp->Tail.Overlay.ListEntry);
  }
  IoSetCancelRoutine(Irp, cancel);
  // Cancelled before the routine was set: nobody will call it, so this call does.
  bool cancelNow = __atomic_load_n(&Irp->Cancel, __ATOMIC_SEQ_CST) && IoSetCancelRoutine(Irp, nullptr) != nullptr;
  KeReleaseSpinLock(SpinLock, irql);
  if (cancelNow) {
    IoAcquireCancelSpinLock(&Irp->CancelIrql);
    cancel(IoGetCurrentIrpStackLocation(Irp)->DeviceObject, Irp);
  }
}

PIRP KsRemoveIrpFromCancelableQueue(PLIST_ENTRY QueueHead, PKSPIN_LOCK SpinLock, KSLIST_ENTRY_LOCATION ListLocation,
                                    KSIRP_REMOVAL_OPERATION RemovalOperation) {
  bool single = RemovalOperation == KsAcquireOnlySingleItem || RemovalOperation == KsAcquireAndRemoveOnlySingleItem;
  bool remove = RemovalOperation == KsAcquireAndRemove || RemovalOperation == KsAcquireAndRemoveOnlySingleItem;
  PIRP found = nullptr;
  KIRQL irql;
  KeAcquireSpinLock(SpinLock, &irql);
  for (PLIST_ENTRY entry = ListLocation == KsListEntryHead ? QueueHead->Flink : QueueHead->Blink; entry != QueueHead;
       entry = ListLocation == KsListEntryHead ? entry->Flink : entry->Blink) {
    PIRP irp = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
    // An IRP whose cancel routine is already taken is being cancelled: the routine unlists it.
    if (IoSetCancelRoutine(irp, nullptr)) {
      if (remove) {
        RemoveEntryList(entry);
        InitializeListHead(entry);
      }
      found = irp;
      break;
    }
    if (single) break;
  }
  KeReleaseSpinLock(SpinLock, irql);
  return found;
}

void KsCancelRoutine(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
  PKSPIN_LOCK lock = KSQUEUE_SPINLOCK_IRP_STORAGE(Irp);
  KeAcquireSpinLockAtDpcLevel(lock);
  RemoveEntryList(&Irp->Tail.Overlay.ListEntry);
  InitializeListHead(&Irp->Tail.Overlay.ListEntry);
  KeReleaseSpinLockFromDpcLevel(lock);
  IoReleaseCancelSpinLock(Irp->CancelIrql);
  Irp->IoStatus.Status = STATUS_CANCELLED;
  Irp->IoStatus.Information = 0;
  IoCompleteRequest(Irp, IO_NO_INCREMENT);
}
