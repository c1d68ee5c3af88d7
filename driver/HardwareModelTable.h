// The product's values, as data.
#pragma once

#include <winnt.h>

#include "AudioConfiguration.h"

namespace product {

constexpr ULONG kVendorId = 0x3A7C;
constexpr ULONG kProductId = 0x0201;
inline constexpr WCHAR kHardwareId[] = u"USB\\VID_3A7C&PID_0201";
inline constexpr WCHAR kProductNameW[] = u"Tarvix";
inline constexpr char kProductNameA[] = "Tarvix";
inline constexpr char kInternalClockName[] = "Internal";
// Reported at bytes 16 and 340 of the device information record.
constexpr ULONG kDeviceInfoField16 = 533;
constexpr ULONG kDeviceInfoField340 = 96;
constexpr ULONG kMaxChannelsA = 2;
constexpr ULONG kMaxChannelsB = 2;  // the capture pin sizes its scratch buffer from it
constexpr ULONG kScratchFrames = 128;

inline constexpr ULONG kInputKinds[] = {CHANNEL_KIND_LINE, CHANNEL_KIND_LINE};
inline constexpr const WCHAR* kInputNames[] = {u"In 1", u"In 2"};
inline constexpr ULONG kOutputKinds[] = {CHANNEL_KIND_LINE, CHANNEL_KIND_LINE};
inline constexpr const WCHAR* kOutputNames[] = {u"Out 1", u"Out 2"};

// Per rate, in the order listed.
inline constexpr ULONG kRates[] = {44100, 48000, 88200, 96000};
inline constexpr ULONG kRatePacketFrames[] = {46, 50, 91, 99};     // render alignment; latency period
inline constexpr ULONG kRateMinBufferFrames[] = {64, 64, 128, 128};  // smallest ASIO buffer
inline constexpr ULONG kRateGranularity[] = {32, 32, 64, 64};      // ASIO buffer-size step
constexpr ULONG kRateCount = sizeof(kRates) / sizeof(kRates[0]);
static_assert(sizeof(kRatePacketFrames) / sizeof(ULONG) == kRateCount &&
              sizeof(kRateMinBufferFrames) / sizeof(ULONG) == kRateCount &&
              sizeof(kRateGranularity) / sizeof(ULONG) == kRateCount);

constexpr ULONG kMaxBufferFrames = 4096;
constexpr ULONG kDefaultBufferFrames = 512;

// Extra latency frames at each rate; a rate not listed adds none.
struct LatencyRow {
  ULONG rate;
  ULONG extraInput;
  ULONG extraOutput;
};
inline constexpr LatencyRow kLatencyTable[] = {
    {44100, 48, 48},
    {48000, 39, 38},
    {88200, 21, 20},
    {96000, 21, 20},
};

}  // namespace product
