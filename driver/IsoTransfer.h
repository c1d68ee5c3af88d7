// One isochronous transfer of one stream for one ring slot: its IRP and URB, recycled from flight to
// flight while the stream runs.
#pragma once

#include <ntddk.h>
#include <usb.h>

struct UsbStream;

// Who may touch the IRP besides its flight: a resubmission in progress (kSending), a stop cancelling it
// (kCancelling), or nobody more because the transfer has retired and its IRP is gone or going
// (kRetired). A completion that retires while a sender or canceller holds the IRP leaves the freeing of
// the IRP to that holder.
enum IsoTransferState : LONG {
  kIsoTransferIdle = 0,
  kIsoTransferSending = 1,
  kIsoTransferCancelling = 2,
  kIsoTransferRetired = 3,
};

struct IsoTransfer {
  PIRP irp;
  PURB urb;  // room for the packet capacity
  ULONG slot;
  ULONG startFrame;
  UsbStream* stream;
  BOOLEAN priming;
  // Set while the IRP is being passed down: a completion that sees it came back inside its own submission.
  volatile BOOLEAN inCall;
  volatile LONG state;  // IsoTransferState
};
