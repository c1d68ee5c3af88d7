/*
 * Builds and frees stream records and the per-slot data buffers they own. Create gives a zeroed
 * record. AllocateBuffers then sizes and fills every slot from the pipe's packet size. FreeBuffers
 * picks the matching free call by the stream's direction.
 */
#include "UsbStream.h"

#include <string.h>

#include "PoolTags.h"

UsbStream* UsbStream::Create(const USBD_PIPE_INFORMATION& pipe, ULONG interfaceNumber, ULONG channelBase) {
  auto* stream = static_cast<UsbStream*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(UsbStream), POOL_TAG_PIPE));
  if (stream == nullptr) return nullptr;
  // Zeroing leaves every buffer pointer null and the format and counters at 0, which FreeBuffers
  // relies on.
  memset(stream, 0, sizeof *stream);
  stream->pipe = pipe;
  stream->interfaceNumber = interfaceNumber;
  stream->channelBase = channelBase;
  // Signalled from the start, since no reading transfer is in flight yet.
  KeInitializeEvent(&stream->midiDrained, NotificationEvent, TRUE);
  return stream;
}

VOID UsbStream::Destroy(UsbStream* stream) {
  if (stream == nullptr) return;
  stream->FreeBuffers();
  ExFreePoolWithTag(stream, POOL_TAG_PIPE);
}

VOID UsbStream::FreeBuffers() {
  for (PUCHAR& buffer : buffers) {
    if (buffer == nullptr) continue;
    // The free must match how AllocateBuffers got the block, chosen by the same format.isInput.
    if (format.isInput) {
      ExFreePoolWithTag(buffer, POOL_TAG_DATA);
    } else {
      MmFreeContiguousMemory(buffer);
    }
    buffer = nullptr;
  }
}

NTSTATUS UsbStream::AllocateBuffers(ULONG packetsPerFrame, ULONG depth) {
  // Example: 8 packets of 196 bytes make bytesPerFrame 1568, and a depth of 4 makes each buffer
  // 6272 bytes.
  bytesPerFrame = packetsPerFrame * MaxPacketSize();
  bufferBytes = depth * bytesPerFrame;
  PHYSICAL_ADDRESS below4GB;
  below4GB.QuadPart = 0xFFFFFFFF;
  for (PUCHAR& buffer : buffers) {
    buffer = static_cast<PUCHAR>(format.isInput ? ExAllocatePoolWithTag(NonPagedPoolNx, bufferBytes, POOL_TAG_DATA)
                                                : MmAllocateContiguousMemory(bufferBytes, below4GB));
    if (buffer == nullptr) {
      FreeBuffers();
      format.hasFormat = 0;
      return STATUS_INSUFFICIENT_RESOURCES;
    }
    memset(buffer, 0, bufferBytes);
  }
  return STATUS_SUCCESS;
}

VOID UsbStream::ZeroBuffers(ULONG slots, ULONG bytes) {
  for (ULONG i = 0; i < slots && i < kMaxSlots; ++i) {
    // Never clears past a buffer's real size.
    if (buffers[i] != nullptr) memset(buffers[i], 0, bytes < bufferBytes ? bytes : bufferBytes);
  }
}
