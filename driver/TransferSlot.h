// One place of the isochronous ring: what the transfers of every stream for this slot carry next.
// Guarded by the transport's slot lock wherever one stream's completion reads what another's writes.
#pragma once

#include <winnt.h>

struct TransferSlot {
  static constexpr ULONG kMaxPackets = 32;

  ULONG nextStartFrame;
  USHORT samplesPerPacket[kMaxPackets];
  ULONG packetCount;
  ULONG samples;           // of the transfer being prepared (the sum of samplesPerPacket)
  ULONG nextSamples;       // of the transfers in flight for this slot
  ULONG completedSamples;  // of the transfers that completed last
  ULONG generation;        // completions of this slot seen so far (by the first stream to report each)
};
