// What a stream-hub client tells its owner (a wave pin or an ASIO buffer exchange).
//
// The hub calls these with its list lock held, and for buffered clients in delivery also its activation
// lock; an owner must not take either again, nor create or remove clients. It may deactivate a buffered
// client (HubSetClientActive): the hub sees that the caller already holds its activation lock and issues
// the engine and device notifications once it released it.
#pragma once

#include <ntddk.h>

struct StreamClient;

class StreamClientOwner {
 public:
  // The client's current period is complete (buffered) or was written to the render ring (direct).
  virtual VOID OnPeriodComplete(StreamClient* client) = 0;
  // The device's configuration is now `sequence`; the client takes no data until it is configured for it.
  virtual VOID OnConfigurationChanged(StreamClient* client, ULONG sequence) = 0;
  // 0x1 output missed or not written, 0x2 input overflow, 0x100 streaming restarted.
  virtual VOID OnStatusFlags(StreamClient* client, ULONG flags) = 0;
  // Buffered clients, before the hub converts a batch of `frames` captured frames: the batch's first
  // frame is frame `batchStart` of the client's stream (counted from 0 after the batch that aligns it;
  // negative for that batch) and was captured at `batchTime` (100 ns units of the machine's clock, kNoTime
  // when unknown). The owner may end the current period within the batch (ClientCutPeriod), or answer FALSE to
  // let the client skip the batch that would align it (its stream then begins with a later one).
  virtual BOOLEAN OnCaptureBatch(StreamClient* client, ULONGLONG batchTime, ULONG frames, LONGLONG batchStart) {
    return TRUE;
  }

 protected:
  ~StreamClientOwner() = default;
};
