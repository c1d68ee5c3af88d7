// What the descriptors say about one endpoint of a streaming interface setting.
#pragma once

#include <winnt.h>

struct UsbStreamFormat {
  ULONG isInput;
  ULONG isOutput;
  ULONG isMidiStreaming;
  ULONG hasFormat;
  ULONG isFeedback;
  ULONG channels;
  ULONG bytesPerSlot;  // 1 to 4 whenever hasFormat is set
  ULONG bitResolution;  // valid bits in each slot, as the format descriptor says
  ULONG audioClass1;    // the format came from an Audio Class 1.0 descriptor (no clock entities to set a rate)
  ULONG interval;       // bInterval of an isochronous data endpoint whose format was refused for it, else 0

  // An audio stream the transport moves samples on: a format with at least one channel.
  BOOLEAN IsAudio() const { return hasFormat != 0 && channels != 0; }
  ULONG FrameBytes() const { return bytesPerSlot * channels; }
};
