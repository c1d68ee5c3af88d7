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

  // An audio stream the transport moves samples on: a format with at least one channel.
  BOOLEAN IsAudio() const { return hasFormat != 0 && channels != 0; }
  ULONG FrameBytes() const { return bytesPerSlot * channels; }
};
