// The samples of a completed isochronous input transfer, made contiguous in place: each packet's frames
// move down to follow the previous packet's, and a packet that failed or came empty is replaced by the
// silence the device would have sent. Optionally each packet's sample count goes to the packet-size
// history (a replaced one marked as lost, with its silence), which the output side replays.
//
// Any IRQL; no allocation. The caller serialises it with other users of the device's clock and the history.
#pragma once

#include <usb.h>

#include "DeviceClockFollower.h"
#include "PacketSizeHistory.h"

struct IsoInputCompaction {
  ULONG bytes;            // contiguous from the buffer's start, whole frames
  BOOLEAN replaced;       // at least one packet became silence
  BOOLEAN badStartFrame;  // a packet reported USBD_STATUS_BAD_START_FRAME

  // `buffer` holds `count` packets at offsets i x maxPacket (as the transfer asked for them). Each packet
  // keeps at most maxPacket bytes, cut to whole frames, so the write position never passes the packet
  // being read. `clock` follows the device's clock through the delivered packets and sizes the silence of a
  // lost one; without it (a stream that is not the device's clock) the silence is `baseSamples`. Silence is
  // never more than a packet holds. `history` may be null.
  static IsoInputCompaction Compact(PUCHAR buffer, const USBD_ISO_PACKET_DESCRIPTOR* packets, ULONG count,
                                    ULONG maxPacket, ULONG frameBytes, DeviceClockFollower* clock, ULONG baseSamples,
                                    PacketSizeHistory* history);
};
