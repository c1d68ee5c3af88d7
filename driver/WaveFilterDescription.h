// What the factory rebuild hands to a wave filter factory: one filter of the device's channels, as the
// audio stack is to see it. The factory keeps a copy and is matched against later descriptions by it.
#pragma once

#include <guiddef.h>
#include <winnt.h>

// Characters of a filter name, its terminating NUL included.
constexpr ULONG WAVE_FILTER_NAME_CHARS = 32;

enum WaveFilterKind : LONG {
  WaveFilterKindLine = 0,
  WaveFilterKindSpdif = 1,
  WaveFilterKindMixed = 3,  // line and S/PDIF channels in one filter
};

enum WaveFilterDirection : UCHAR {
  WaveFilterRender = 0,
  WaveFilterCapture = 1,
};

struct WaveFilterDescription {
  ULONG osVersion;  // NTDDI version of the running system
  WCHAR name[WAVE_FILTER_NAME_CHARS];
  ULONG firstChannel;  // of the filter, within its direction's channels
  ULONG channelCount;  // 0: no filter
  LONG kind;           // WaveFilterKind
  UCHAR mainOutput;    // the preferred default render device
  UCHAR direction;     // WaveFilterDirection
  UCHAR hasSpdif;      // S/PDIF channels: the non-PCM formats are offered
  const GUID* pinNameGuid;  // the bridge pin's name
  ULONG minRate;
  ULONG maxRate;
  UCHAR enable;  // initial state of the factory's interfaces
};
