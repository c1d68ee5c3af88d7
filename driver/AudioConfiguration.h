// The configuration records the hardware model builds and the engine, the ring, the stream hub and the
// filter factories copy by value. Each carries a sequence number: clients compare sequences, not rates, to
// notice that the configuration changed under them.
#pragma once

#include <guiddef.h>
#include <winnt.h>

// Channel kinds, four-character codes compared as 32-bit values.
constexpr ULONG CHANNEL_KIND_LINE = 0x6C696E65;           // 'line': analog line channel
constexpr ULONG CHANNEL_KIND_SPDIF = 0x73706466;          // 'spdf'
constexpr ULONG CHANNEL_KIND_SPDIF_OUTPUT = 0x7370646F;   // 'spdo'

// A configuration lists at most this many rates; the model refuses one with more.
constexpr ULONG AUDIO_CONFIGURATION_MAX_RATES = 4;

struct AudioConfiguration {
  ULONG sequence;
  ULONG inputChannels;
  LONG inputSampleBytes;  // bytes per sample in the USB stream; negative for big-endian samples
  ULONG inputChannelsPerPlane;
  ULONG inputExtraChannels;          // non-audio channels beside the audio ones
  ULONG inputExtraChannelsPerPlane;  // extra channels in each plane's frame; 0: they have a plane of their own
  const ULONG* inputKinds;    // one kind per input channel
  const WCHAR* const* inputNames;
  ULONG inputGroupCount;      // named input channel groups
  const ULONG* inputGroupChannels;
  const WCHAR* const* inputGroupNames;
  const GUID* const* inputGroupCategories;
  ULONG outputChannels;
  LONG outputSampleBytes;
  ULONG outputChannelsPerPlane;
  ULONG outputExtraChannels;
  ULONG outputExtraChannelsPerPlane;
  const ULONG* outputKinds;
  const WCHAR* const* outputNames;
  ULONG outputGroupCount;
  const ULONG* outputGroupChannels;
  const WCHAR* const* outputGroupNames;
  const GUID* const* outputGroupCategories;
  UCHAR spdifFollowsOutputs;  // the factory rebuild keeps the S/PDIF render filter and moves its first channel
  ULONG rateCount;
  const ULONG* rates;
  const ULONG* ratePacketFrames;     // per rate: render-alignment offset and latency period, in frames
  const ULONG* rateMinBufferFrames;  // per rate: smallest ASIO buffer
  ULONG maxBufferFrames;
  ULONG defaultBufferFrames;  // also the largest period a client hands over at once
};

// Index of the listed rate nearest to `rate`; a tie goes to the lower rate, a rate at or above the last
// listed one gives the last. The configuration must list at least one rate.
ULONG NearestRateIndex(const AudioConfiguration& configuration, ULONG rate);
