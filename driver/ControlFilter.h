// The control filter: the device's one static filter and the private door of user-mode programs. It
// streams nothing (its one pin can never be instantiated); its automation table carries the driver's
// private property sets A (driver control), B (the ASIO buffer exchange), C (device-request
// pass-through) and D (user-mode MIDI ports) and the event sets A, C and D. Every open handle gets its own ControlFilterContext. The
// sets' wire records are in <ControlFilterRecords.h>.
#pragma once

#include <ntddk.h>

#include <ks.h>

#include <ControlFilterRecords.h>

extern const KSFILTER_DESCRIPTOR ControlFilterDescriptor;

// Up to DISPATCH_LEVEL: sets the notification event the open control filter's client registered (set A),
// if any. The event cannot be released meanwhile.
VOID ControlFilterSignalNotifyEvent(PKSFILTER filter);
// Any level: whether the open control filter's ASIO buffer exchange has an active hub client.
bool ControlFilterExchangeRunning(PKSFILTER filter);
