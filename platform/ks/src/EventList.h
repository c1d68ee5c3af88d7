// The events enabled on one object (a filter or a pin): enabling and disabling them from a client's
// requests, generating them, and dropping a closing file's events.
#pragma once

#include <wdm.h>

#include <ks.h>

namespace ks {


class EventList {
 public:
  EventList();
  ~EventList();
  EventList(const EventList&) = delete;
  EventList& operator=(const EventList&) = delete;

  // IOCTL_KS_ENABLE_EVENT. The event must be in the object's table; the client's KSEVENTDATA names an event
  // handle (KSEVENTF_EVENT_HANDLE), which is referenced for the entry's life.
  NTSTATUS Enable(PIRP irp, const KSAUTOMATION_TABLE* table);
  // IOCTL_KS_DISABLE_EVENT: the entry enabled with the same KSEVENTDATA, or every entry of the request's
  // file when no KSEVENTDATA comes.
  NTSTATUS Disable(PIRP irp);
  // Up to DISPATCH_LEVEL. Sets the event of every matching entry; one-shot entries go.
  void Generate(const GUID* set, ULONG id, PFNKSGENERATEEVENTCALLBACK callback, PVOID callbackContext);
  // Passive level: every entry (the object is closing).
  void FreeAll();

 private:
  static void FreeEntry(PKSEVENT_ENTRY entry);
  void FreeMatching(PFILE_OBJECT file, PKSEVENTDATA eventData, ULONG* freed);

  KSPIN_LOCK lock_;
  LIST_ENTRY entries_;
};

}  // namespace ks
