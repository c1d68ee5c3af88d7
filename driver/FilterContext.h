// The context of every open wave or MIDI filter: its pin lists under one spin lock.
//
// Declared here only as far as the device context walks it; the filters' own implementation completes it.
#pragma once

#include <ntddk.h>

#include <ks.h>

// A node of a filter's pin lists.
struct PinListNode {
  PinListNode* next;
  PKSPIN pin;
};

class FilterContext {
 public:
  virtual ~FilterContext() = default;

  PKSFILTER filter;
  LONG openPins;
  PinListNode* capturePins;
  PinListNode* renderPins;
  KSPIN_LOCK pinListLock;
};

// What the busy queries ask of a pin's context (a wave pin's or a MIDI pin's): whether its hub client
// exists and is active.
class StreamingPin {
 public:
  virtual ~StreamingPin() = default;
  virtual bool IsClientActive() = 0;
};
