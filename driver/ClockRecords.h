// The clock records the hardware model answers to property requests. Their layouts are the control
// filter's wire records (ClockSourceEntry, ClockSourceList, ClockState), published to user mode.
#pragma once

#include <winnt.h>

#include <ControlFilterRecords.h>

// Clock status values.
constexpr LONG CLOCK_STATUS_NO_LOCK = 0;
constexpr LONG CLOCK_STATUS_LOCKED = 1;             // locked at the current rate
constexpr LONG CLOCK_STATUS_LOCKED_OTHER_RATE = 2;  // locked, at another rate
