// A render pin's stream-hub client: the pin hands it a period of frames and the hub mixes them into the
// render ring at the client's own ring position.
#pragma once

#include <ntddk.h>

#include "StreamClient.h"
#include "StreamClientOwner.h"

struct DirectStreamClient : StreamClient {
  explicit DirectStreamClient(StreamClientOwner* clientOwner);

  VOID SetPending(LONG value);

  StreamClientOwner* owner;
  // Frames written ahead of the capture clock; a period waits while it is above 0.
  LONG pending;
  DirectStreamClient* next;
  BOOLEAN writePending;  // a period waits for delivery to write it
  BOOLEAN restartRequest;
};
