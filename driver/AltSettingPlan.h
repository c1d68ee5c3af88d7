// Which alternate setting each interface runs while the device streams.
#pragma once

#include <winnt.h>

struct AltSettingPlan {
  ULONG reserved0;
  ULONG size;  // sizeof(AltSettingPlan)
  // Alternate setting of interfaces 0 to 7; 0 leaves the interface idle.
  UCHAR alternate[8];
  ULONG explicitFeedback;  // 0: rate adaptation is implicit, from the input stream's packet sizes
  ULONG reserved1;
};
static_assert(sizeof(AltSettingPlan) == 24);

// The driver's one plan: playback on interface 1 and capture on interface 2, each at alternate setting 1.
inline constexpr AltSettingPlan kDriverAltSettingPlan = {0, sizeof(AltSettingPlan), {0, 1, 1, 0, 0, 0, 0, 0}, 0, 0};
inline constexpr ULONG kDriverPlaybackInterface = 1;
inline constexpr ULONG kDriverCaptureInterface = 2;
