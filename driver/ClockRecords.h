// The clock records the hardware model answers to property requests. Their layouts are published to user
// mode (the ASIO driver reads them as they stand).
#pragma once

#include <winnt.h>

// One clock source as the ASIO interface describes it.
struct ClockSourceEntry {
  LONG index;
  LONG associatedChannel;
  LONG associatedGroup;
  LONG isCurrentSource;
  char name[32];
};
static_assert(sizeof(ClockSourceEntry) == 48);

constexpr ULONG CLOCK_SOURCE_LIST_MAX = 12;

struct ClockSourceList {
  ULONG count;
  ClockSourceEntry entries[CLOCK_SOURCE_LIST_MAX];
};

struct ClockState {
  ULONG sequence;
  ULONG sourceCount;
  ULONG selectedSource;
};

// Clock status values.
constexpr LONG CLOCK_STATUS_NO_LOCK = 0;
constexpr LONG CLOCK_STATUS_LOCKED = 1;             // locked at the current rate
constexpr LONG CLOCK_STATUS_LOCKED_OTHER_RATE = 2;  // locked, at another rate
