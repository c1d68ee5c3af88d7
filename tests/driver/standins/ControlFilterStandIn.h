// Test stand-in for the control filter, as far as the device lifecycle meets it, until the control filter
// itself joins these tests: the device's one static filter (topology category, the product GUID as its
// reference GUID) with the event sets A and C, whose create and close keep the device's list of open
// control filters and its open-filter count as the real one does. Each open filter has a notification
// event that counts how often the device signalled it, and an "exchange running" answer a test sets.
#pragma once

#include <ControlFilter.h>
#include <DeviceContext.h>

struct ControlFilterStandIn {
  KEVENT notify;
  volatile LONG signals;          // times the device asked for the notification event
  volatile LONG exchangeRunning;  // what ControlFilterExchangeRunning answers
};

// The stand-in state of an open control filter, or null for another filter.
ControlFilterStandIn* ControlFilterStandInOf(PKSFILTER filter);
// The open control filters of a device, oldest first (at most `capacity`); answers the count.
ULONG OpenControlFilters(PKSDEVICE device, PKSFILTER* filters, ULONG capacity);
// The device's control filter factories (a restart must not leave a second one behind).
ULONG ControlFilterFactories(PKSDEVICE device);
