// The USB transport of the audio engine: its pipes, isochronous streams and class requests.
//
// Declared here only as far as the hardware model reads it; the transport's own implementation completes
// this class (its open and close, streams and control requests).
#pragma once

#include <winnt.h>

class UsbTransport {
 public:
  ULONG nominalRate;    // the rate last set on the device's clock
  ULONG effectiveRate;  // the rate the streams run at
  UCHAR highSpeed;      // the device runs at USB high speed
  LONG peakDelay;       // largest observed input completion lag, in 1 ms frames
};
