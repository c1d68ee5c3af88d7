/*
 * Wraps the Win32 and KS calls a user-mode test makes on the driver's filters: opening handles,
 * enabling KS events, setting properties and creating music pins. Failures come back as null or
 * false, and an event handle made here is closed again on that path.
 */
#include "UserModeClient.h"

#include <windows.h>

#include <ks.h>
#include <ksmedia.h>

#include <ControlFilterRecords.h>

#include <cstdint>

namespace usermode {

void* Open(const std::u16string& path) {
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  // INVALID_HANDLE_VALUE becomes null, so callers test a single value.
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

bool Close(void* handle) { return CloseHandle(handle) != FALSE; }

void* EnableEvent(void* filter, const GUID& set, unsigned long id) {
  // The event is manual-reset and starts unsignalled, so a signal stays visible until TakeEvent
  // resets it.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  KSEVENT request{};
  request.Set = set;
  request.Id = id;
  request.Flags = KSEVENT_TYPE_ENABLE;
  KSEVENTDATA data{};
  // With KSEVENTF_EVENT_HANDLE, the kernel sets this event when the driver raises the KS event.
  data.NotificationType = KSEVENTF_EVENT_HANDLE;
  data.EventHandle.Event = event;
  DWORD returned = 0;
  if (!DeviceIoControl(filter, IOCTL_KS_ENABLE_EVENT, &request, sizeof(request), &data, sizeof(data), &returned,
                       nullptr)) {
    CloseHandle(event);
    return nullptr;
  }
  return event;
}

bool SetProperty(void* filter, const GUID& set, unsigned long id, const void* data, unsigned long bytes) {
  KSPROPERTY request{};
  request.Set = set;
  request.Id = id;
  request.Flags = KSPROPERTY_TYPE_SET;
  DWORD returned = 0;
  // For a KS set-property request the data travels in the output buffer, and the KSPROPERTY goes
  // in the input buffer.
  return DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof(request), const_cast<void*>(data), bytes,
                         &returned, nullptr) != FALSE;
}

void* NewEvent() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }

void* SetNotifyEvent(void* filter) {
  HANDLE event = NewEvent();
  // The handle's value is widened into the 64-bit record.
  NotifyEventRecord64 record{reinterpret_cast<uintptr_t>(event)};
  if (!SetProperty(filter, KSPROPSETID_DriverControl, KSPROPERTY_DRIVERCONTROL_NOTIFY_EVENT, &record,
                   sizeof(record))) {
    CloseHandle(event);
    return nullptr;
  }
  return event;
}

bool TakeEvent(void* event) {
  // A zero timeout only polls, and the reset means the next call sees only later signals.
  bool set = WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
  ResetEvent(event);
  return set;
}

void* CreateMusicPin(void* filter, unsigned long pinId, const GUID& subFormat, unsigned long* error) {
  // KsCreatePin expects the data format right after the KSPIN_CONNECT, so both sit in one struct.
  struct {
    KSPIN_CONNECT connect;
    KSDATAFORMAT format;
  } create{};
  create.connect.Interface.Set = KSINTERFACESETID_Standard;
  create.connect.Medium.Set = KSMEDIUMSETID_Standard;
  create.connect.PinId = pinId;
  create.connect.Priority = {KSPRIORITY_NORMAL, 1};
  create.format.FormatSize = sizeof(KSDATAFORMAT);
  create.format.MajorFormat = KSDATAFORMAT_TYPE_MUSIC;
  create.format.SubFormat = subFormat;
  create.format.Specifier = KSDATAFORMAT_SPECIFIER_NONE;
  HANDLE pin = nullptr;
  *error = KsCreatePin(filter, &create.connect, GENERIC_READ | GENERIC_WRITE, &pin);
  return *error == ERROR_SUCCESS ? pin : nullptr;
}

}  // namespace usermode
