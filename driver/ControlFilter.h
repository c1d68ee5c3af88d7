// The control filter: the device's one static filter, the private door of user-mode programs, with the
// driver's private property and event sets.
//
// Declared here only as far as the device context uses it; the control filter's own implementation
// defines these.
#pragma once

#include <ntddk.h>

#include <ks.h>

#include <ControlFilterRecords.h>

extern const KSFILTER_DESCRIPTOR ControlFilterDescriptor;

// The notification event an open control filter's client registered (set A), or null.
PKEVENT ControlFilterNotifyEvent(PKSFILTER filter);
// Whether the open control filter's ASIO buffer exchange has an active hub client.
bool ControlFilterExchangeRunning(PKSFILTER filter);
