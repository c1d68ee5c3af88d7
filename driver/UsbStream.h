// One endpoint of the selected alternate settings: its pipe, what its descriptors say about it, its data
// buffers (one per ring slot) and the isochronous state of its transfers.
//
// Stream records are built by every alternate-setting selection and freed by the next one or by close,
// always at passive level with streaming stopped.
#pragma once

#include <ntddk.h>
#include <usb.h>

#include "IsoTransfer.h"
#include "UsbStreamFormat.h"

class UsbTransport;
struct BulkTransfer;

struct UsbStream {
  // Data buffers and transfers: one per ring slot, and the ring never has more slots.
  static constexpr ULONG kMaxSlots = 15;

  // Null when pool runs out. The record comes from non-paged pool and holds no buffers yet.
  static UsbStream* Create(const USBD_PIPE_INFORMATION& pipe, ULONG interfaceNumber, ULONG channelBase);
  // Passive level: frees the buffers (output buffers are contiguous memory) and the record. The stream's
  // transfers are the transport's to free.
  static VOID Destroy(UsbStream* stream);

  // Passive level. kMaxSlots buffers of `depth` frames of `packetsPerFrame` packets at the pipe's maximum
  // packet size: non-paged pool for input, contiguous memory below 4 GB for output (the controller reads
  // it), zero-filled. On failure nothing stays allocated and the stream loses its audio format, so it is
  // never streamed without buffers. STATUS_INSUFFICIENT_RESOURCES then.
  NTSTATUS AllocateBuffers(ULONG packetsPerFrame, ULONG depth);
  // Zero-fills the first `slots` buffers' first `bytes` bytes (output silence before a start).
  VOID ZeroBuffers(ULONG slots, ULONG bytes);

  ULONG MaxPacketSize() const { return pipe.MaximumPacketSize; }
  // Whether this stream moves audio: a format with channels (and so, buffers).
  BOOLEAN IsAudio() const { return format.IsAudio(); }

  USBD_PIPE_INFORMATION pipe;
  ULONG interfaceNumber;
  // Audio: channels of the earlier streams of the same direction. MIDI: earlier MIDI endpoints of it.
  ULONG channelBase;
  UsbStreamFormat format;
  PUCHAR buffers[kMaxSlots];
  ULONG bufferBytes;
  // packets per frame x maximum packet size: what one frame's transfer may fill.
  ULONG bytesPerFrame;

  // ---- isochronous state (the transport's) ----
  UsbTransport* owner;
  BOOLEAN isMaster;
  // Completions of each slot seen by this stream.
  ULONG slotCompletions[kMaxSlots];
  IsoTransfer* transfers[kMaxSlots];

  // ---- MIDI input state (the transport's) ----
  // Whether the pipe is bulk or interrupt, which the MIDI pipes move data on.
  BOOLEAN IsMidiPipe() const {
    return format.isMidiStreaming != 0 &&
           (pipe.PipeType == UsbdPipeTypeBulk || pipe.PipeType == UsbdPipeTypeInterrupt);
  }
  BulkTransfer* midiTransfers[2];
  // Reading transfers in flight; midiDrained is set when the count reaches 0.
  volatile LONG midiInFlight;
  // Set before a stop cancels the reading transfers, so that a completion retires instead of resubmitting.
  volatile LONG midiStopping;
  KEVENT midiDrained;

 private:
  VOID FreeBuffers();
};
