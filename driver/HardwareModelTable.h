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
// The device information record's opaque model values, before the name (byte 16) and closing it (byte 340).
constexpr ULONG kDeviceInfoHead = 533;
constexpr ULONG kDeviceInfoTail = 96;
constexpr ULONG kMaxOutputChannels = 2;  // a render pair is the main output only up to this many
constexpr ULONG kMaxInputChannels = 2;   // the capture pin sizes its scratch buffer from it
constexpr ULONG kScratchFrames = 128;

inline constexpr ULONG kInputKinds[] = {CHANNEL_KIND_LINE, CHANNEL_KIND_LINE};
inline constexpr const WCHAR* kInputNames[] = {u"In 1", u"In 2"};
inline constexpr ULONG kOutputKinds[] = {CHANNEL_KIND_LINE, CHANNEL_KIND_LINE};
inline constexpr const WCHAR* kOutputNames[] = {u"Out 1", u"Out 2"};

// One row per rate, in the order listed.
struct RateRow {
  ULONG rate;
  ULONG packetFrames;     // render alignment; latency period
  ULONG minBufferFrames;  // smallest ASIO buffer
  ULONG granularity;      // ASIO buffer-size step
};
inline constexpr RateRow kRateTable[] = {
    {44100, 46, 64, 32},
    {48000, 50, 64, 32},
    {88200, 91, 128, 64},
    {96000, 99, 128, 64},
};
constexpr ULONG kRateCount = sizeof(kRateTable) / sizeof(kRateTable[0]);

// The configuration hands the rates out column by column.
struct RateColumns {
  ULONG rates[kRateCount];
  ULONG packetFrames[kRateCount];
  ULONG minBufferFrames[kRateCount];
};
constexpr RateColumns ColumnsOf(const RateRow (&rows)[kRateCount]) {
  RateColumns columns{};
  for (ULONG i = 0; i < kRateCount; ++i) {
    columns.rates[i] = rows[i].rate;
    columns.packetFrames[i] = rows[i].packetFrames;
    columns.minBufferFrames[i] = rows[i].minBufferFrames;
  }
  return columns;
}
inline constexpr RateColumns kRateColumns = ColumnsOf(kRateTable);

// The columns of every choice of rows (bit i: row i), in the order listed: what a device whose endpoints
// have room for some rates only is offered. A configuration points into this table, so it never changes.
constexpr ULONG kAllRates = (1u << kRateCount) - 1;
struct RateChoice {
  ULONG count;
  RateColumns columns;
};
struct RateChoices {
  RateChoice of[kAllRates + 1];
};
constexpr RateChoices ChoicesOf(const RateRow (&rows)[kRateCount]) {
  RateChoices choices{};
  for (ULONG mask = 0; mask <= kAllRates; ++mask) {
    RateChoice& choice = choices.of[mask];
    for (ULONG i = 0; i < kRateCount; ++i) {
      if ((mask & 1u << i) == 0) continue;
      choice.columns.rates[choice.count] = rows[i].rate;
      choice.columns.packetFrames[choice.count] = rows[i].packetFrames;
      choice.columns.minBufferFrames[choice.count] = rows[i].minBufferFrames;
      ++choice.count;
    }
  }
  return choices;
}
inline constexpr RateChoices kRateChoices = ChoicesOf(kRateTable);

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
