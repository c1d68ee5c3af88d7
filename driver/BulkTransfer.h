// One bulk (or interrupt) transfer of a MIDI pipe: its IRP, URB and data buffer of the pipe's maximum
// packet size. Reading transfers are recycled from flight to flight while the pipe runs; an output
// transfer is filled by the MIDI tick, sent once and freed by its completion, whether the device took it
// or not.
#pragma once

#include <ntddk.h>
#include <usb.h>

class UsbTransport;
struct UsbStream;

struct BulkTransfer {
  // Allocates the record, its IRP (`stackSize` locations), a zeroed URB and a zeroed buffer of
  // `bufferBytes` for `pipe`. Null when pool runs out, with nothing kept.
  static BulkTransfer* Create(UsbTransport* owner, USBD_PIPE_HANDLE pipe, BOOLEAN isInput, ULONG bufferBytes,
                              CCHAR stackSize);
  // Frees the IRP (if any), URB, buffer and record.
  static VOID Destroy(BulkTransfer* transfer);
  // Sets the URB up for one transfer of `length` bytes of the buffer on the stream's pipe.
  VOID PrepareUrb(ULONG length);

  UsbTransport* owner;
  PIRP irp;
  PURB urb;
  UsbStream* stream;  // reading transfers only; output transfers may outlive stream records
  USBD_PIPE_HANDLE pipe;
  PUCHAR buffer;
  ULONG capacity;
  ULONG length;  // bytes filled (output)
  BOOLEAN isInput;
  // Output: the cables left inside system exclusive after its last packet (bit n: cable n), which the
  // device is in once it took the transfer (see UsbTransport).
  ULONG openAfter;
};
