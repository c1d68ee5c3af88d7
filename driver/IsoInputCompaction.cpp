/*
 * Packets are walked in order with one write offset that only grows; each packet adds either its
 * whole frames or capped silence, and that sample count also feeds the clock follower and the
 * history.
 */
#include "IsoInputCompaction.h"

#include <string.h>

IsoInputCompaction IsoInputCompaction::Compact(PUCHAR buffer, const USBD_ISO_PACKET_DESCRIPTOR* packets, ULONG count,
                                               ULONG maxPacket, ULONG frameBytes, DeviceClockFollower* clock,
                                               ULONG baseSamples, PacketSizeHistory* history) {
  IsoInputCompaction result = {0, FALSE, FALSE};
  // This caps silence: with maxPacket 200 and frameBytes 6 it is 33 frames (198 bytes), so the
  // write offset never passes the next packet's start.
  const ULONG packetSamples = maxPacket / frameBytes;
  for (ULONG i = 0; i < count; ++i) {
    const USBD_ISO_PACKET_DESCRIPTOR& packet = packets[i];
    ULONG bytes = 0;
    ULONG samples = 0;
    if (USBD_SUCCESS(packet.Status)) {
      // Whole frames only; one division per packet.
      samples = (packet.Length < maxPacket ? packet.Length : maxPacket) / frameBytes;
      bytes = samples * frameBytes;
    } else if (packet.Status == USBD_STATUS_BAD_START_FRAME) {
      result.badStartFrame = TRUE;
    }
    // A successful packet shorter than one frame also lands here and is treated as lost.
    if (bytes == 0) {
      samples = clock != nullptr ? clock->Lost() : baseSamples;
      if (samples > packetSamples) samples = packetSamples;
      memset(buffer + result.bytes, 0, samples * frameBytes);
      result.replaced = TRUE;
      if (history != nullptr) history->RecordLost(static_cast<USHORT>(samples));
    } else {
      const ULONG offset = i * maxPacket;
      // The destination may lie less than `bytes` below the source, so the ranges can overlap.
      if (offset != result.bytes) memmove(buffer + result.bytes, buffer + offset, bytes);
      if (clock != nullptr) clock->Delivered(samples);
      if (history != nullptr) history->Record(static_cast<USHORT>(samples));
    }
    result.bytes += samples * frameBytes;
  }
  return result;
}
