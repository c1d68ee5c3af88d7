// The state of one open handle of the control filter: the notification event its client registered
// through set A, its ASIO buffer exchange (set B) and its user-mode MIDI ports (set D). It lives in non-paged pool from the filter's create
// until AVStream frees the filter's object bag after close.
//
// The device's notification signal (stop, surprise removal) may run on any thread while the client
// registers or releases its event: the event is set and swapped out under the context's spin lock, so a
// released event is never set. Registration and release are serialised by the context's mutex.
#pragma once

#include <ntddk.h>

#include <ks.h>

#include "AsioBufferExchange.h"
#include "MidiPortBridge.h"

class DeviceContext;

class ControlFilterContext {
 public:
  // Passive level. Null without pool.
  static ControlFilterContext* Create(PKSFILTER filter, DeviceContext* device);
  // The object bag's free callback, also the create failure path: closes the MIDI ports, tears down the
  // exchange, releases the notification event and frees the context. Passive level.
  static VOID Destroy(PVOID context);
  // The context of an open control filter, or null.
  static ControlFilterContext* FromFilter(PKSFILTER filter);

  // Set A id 7: STATUS_UNSUCCESSFUL while a handle is held (also one whose reference failed, until
  // ReleaseNotifyEvent), else the status of referencing `handle` as an event for modify access.
  NTSTATUS RegisterNotifyEvent(HANDLE handle, PFILE_OBJECT owner);
  // Set A id 8.
  VOID ReleaseNotifyEvent();
  // Up to DISPATCH_LEVEL: sets the registered event, if any.
  VOID SignalNotifyEvent();
  HANDLE NotifyHandle();

  PKSFILTER filter;
  DeviceContext* device;  // null when the filter's device has no context
  AsioBufferExchange exchange;
  MidiPortBridge midiPorts;

 private:
  ControlFilterContext(PKSFILTER owner, DeviceContext* deviceContext);
  ~ControlFilterContext();
  ControlFilterContext(const ControlFilterContext&) = delete;
  ControlFilterContext& operator=(const ControlFilterContext&) = delete;

  HANDLE notifyHandle_;
  PKEVENT notifyEvent_;  // under notifyLock_
  PFILE_OBJECT notifyOwner_;
  KMUTEX notifyMutex_;
  KSPIN_LOCK notifyLock_;
};
