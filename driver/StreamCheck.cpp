/*
 * Decides whether the streams at the current alternate settings can run an audio configuration
 * and, if they cannot, writes one reason for the user. StreamsRunConfiguration checks each stream
 * first, then each direction's channel count, then packet room for the configuration's rates. Each
 * check offers its reason to a Refusal that writes into the caller's buffer and keeps only the
 * reason of the lowest rank. FindStreamSetting searches the descriptors for another alternate
 * setting or interface that has what the driver needs, so the message can say where it lies. The
 * rate checks size the largest packet with LargestPacketBytes at the device's clock and compare it
 * with each audio stream's maximum packet size.
 */
#include "StreamCheck.h"

#include <ntstrsafe.h>
#include <usbspec.h>

#include "UsbDescriptorWalk.h"
#include "UsbStream.h"
#include "UsbTransport.h"

namespace {

constexpr UCHAR kAudioStreamingSubclass = 2;

// What blocks, most telling first: a user can do nothing about a stream on another interface, while a
// setting the driver does not use but which has what it needs at least shows the device is close.
enum Rank : ULONG {
  // Lower values win. A reason replaces the kept one only when its rank is strictly lower, and
  // kRankNone, the last value, means no reason has been kept yet.
  kRankPlacement,
  kRankAudioClass1,
  kRankInterval,
  kRankSlots,
  kRankBits,
  kRankChannels,
  kRankSlotsElsewhere,
  kRankRate,
  kRankNone,
};

class Refusal {
 public:
  // Writes the terminator into the first character, so the caller's buffer holds no text until a
  // reason is set; the buffer is held by reference and written in place.
  explicit Refusal(WCHAR (&text)[kStreamRefusalChars]) : text_(text) { text_[0] = 0; }

  // Whether a reason of this rank would replace the one kept; ask before composing it.
  bool Wants(Rank rank) const { return rank < rank_; }
  bool Any() const { return rank_ != kRankNone; }

  void Set(Rank rank, PCWSTR format, ...) {
    // Equal ranks do not replace each other, so among reasons of one rank the first stream checked
    // keeps its text.
    if (!Wants(rank)) return;
    rank_ = rank;
    va_list args;
    va_start(args, format);
    // Text longer than kStreamRefusalChars is cut to fit and stays NUL-terminated.
    RtlStringCchVPrintfW(text_, kStreamRefusalChars, format, args);
    va_end(args);
  }

 private:
  WCHAR (&text_)[kStreamRefusalChars];
  Rank rank_ = kRankNone;
};

PCWSTR Direction(BOOLEAN input) { return input ? u"input" : u"output"; }

// Each direction has one fixed interface, and a stream of that direction on any other interface is
// reported as misplaced.
ULONG PlannedInterface(BOOLEAN input) { return input ? kDriverCaptureInterface : kDriverPlaybackInterface; }

// Sample bytes are signed in the configuration, and only their size is compared: -3 and 3 both
// want 3-byte slots.
ULONG Magnitude(LONG sampleBytes) { return static_cast<ULONG>(sampleBytes < 0 ? -sampleBytes : sampleBytes); }

PCWSTR Interval(const UsbTransport& transport) { return transport.IsHighSpeed() ? u"microframe" : u"frame"; }

// The audio format of a streaming setting's data endpoint (its first), when it has one.
bool SettingFormat(const UsbDescriptorWalk& walk, const USB_INTERFACE_DESCRIPTOR* setting, UsbStreamFormat* format) {
  // Only audio-streaming interfaces at nonzero alternate settings count, read at endpoint 0;
  // feedback and non-audio endpoints are rejected.
  if (setting->bInterfaceSubClass != kAudioStreamingSubclass || setting->bAlternateSetting == 0) return false;
  return NT_SUCCESS(walk.ParseStreamFormat(setting, 0, format)) && format->IsAudio() && !format->isFeedback;
}

// The first streaming setting in the descriptors whose data endpoint carries audio in that direction: with
// `interfaceNumber` -1 on any interface but `skip`; else on that interface, at any alternate setting but
// `skip`, with `slotBytes`-byte slots. Null when none does.
const USB_INTERFACE_DESCRIPTOR* FindStreamSetting(const UsbDescriptorWalk& walk, BOOLEAN input, LONG interfaceNumber,
                                                  ULONG skip, ULONG slotBytes, UsbStreamFormat* found) {
  for (const USB_COMMON_DESCRIPTOR* d = walk.Next(nullptr); d != nullptr; d = walk.Next(d)) {
    // Skips other descriptor types and any interface descriptor too short to be read as one.
    if (d->bDescriptorType != USB_INTERFACE_DESCRIPTOR_TYPE || d->bLength < sizeof(USB_INTERFACE_DESCRIPTOR)) continue;
    auto* setting = reinterpret_cast<const USB_INTERFACE_DESCRIPTOR*>(d);
    UsbStreamFormat format;
    if (!SettingFormat(walk, setting, &format) || (format.isInput != 0) != (input != 0)) continue;
    // In the first mode `skip` is an interface number; in the second it is an alternate setting
    // and slotBytes must also match. For example, with planned interface 1, alternate 2 and 3-byte
    // slots, this finds the first other alternate of interface 1 that has 3-byte slots.
    const bool matches = interfaceNumber < 0
                             ? setting->bInterfaceNumber != skip
                             : setting->bInterfaceNumber == static_cast<ULONG>(interfaceNumber) &&
                                   setting->bAlternateSetting != skip && format.bytesPerSlot == slotBytes;
    if (matches) {
      *found = format;
      return setting;
    }
  }
  return nullptr;
}

void CheckStream(const UsbTransport& transport, const AltSettingPlan& plan, const UsbStream& stream,
                 const AudioConfiguration& configuration, Refusal& refusal) {
  const UsbStreamFormat& format = stream.format;
  const BOOLEAN input = format.isInput != 0;
  // A nonzero interval marks an endpoint the driver cannot pace. The rank is asked about first so
  // the text is composed only when it would be kept.
  if (format.interval != 0 && refusal.Wants(kRankInterval)) {
    if (format.interval <= 16) {
      // Values up to 16 are exponents: bInterval 3 gives 1 << 2 = 4 (micro)frames between packets.
      refusal.Set(kRankInterval, u"its %s endpoint is serviced every %lu %ss; the driver needs a packet every %s",
                  Direction(input), static_cast<ULONG>(1u << (format.interval - 1)), Interval(transport),
                  Interval(transport));
    } else {
      refusal.Set(kRankInterval, u"its %s endpoint has bInterval %lu; the driver needs a packet every %s",
                  Direction(input), static_cast<ULONG>(format.interval), Interval(transport));
    }
  }
  // The class is known also where the interval kept the format from being offered, and mending the
  // interval would not mend it: it is named before the interval.
  if (format.audioClass1) {
    refusal.Set(kRankAudioClass1,
                u"its %s stream on interface %lu is of Audio Class 1.0; the driver needs Audio Class 2.0, whose clock "
                u"entity sets the rate",
                Direction(input), static_cast<ULONG>(stream.interfaceNumber));
    return;
  }
  // A stream with no audio format has nothing further to check.
  if (!format.IsAudio()) return;
  const ULONG planned = PlannedInterface(input);
  // A stream on the wrong interface is reported for that alone, so the slot and bit checks are
  // skipped.
  if (stream.interfaceNumber != planned) {
    refusal.Set(kRankPlacement,
                u"its interface %lu carries an %s stream; the driver plays through interface %lu and records from "
                u"interface %lu",
                static_cast<ULONG>(stream.interfaceNumber), Direction(input),
                static_cast<ULONG>(kDriverPlaybackInterface),
                static_cast<ULONG>(kDriverCaptureInterface));
    return;
  }
  const ULONG wanted = Magnitude(input ? configuration.inputSampleBytes : configuration.outputSampleBytes);
  if (format.bytesPerSlot != wanted) {
    // This is the alternate the plan chose for the planned interface. The search skips it and
    // looks for another alternate that has the wanted slot size.
    const ULONG alternate = plan.alternate[planned];
    UsbStreamFormat other;
    // The descriptor walk runs only when its reason could still be kept.
    const USB_INTERFACE_DESCRIPTOR* elsewhere =
        refusal.Wants(kRankSlotsElsewhere)
            ? FindStreamSetting(transport.CurrentConfiguration(), input, static_cast<LONG>(planned), alternate, wanted,
                                &other)
            : nullptr;
    // When another alternate has the wanted slots, the reason takes the lower rank
    // kRankSlotsElsewhere, because switching to that setting would mend it; otherwise it takes
    // kRankSlots.
    if (elsewhere != nullptr) {
      refusal.Set(kRankSlotsElsewhere,
                  u"its %s stream carries %lu-byte sample slots at alternate setting %lu; the driver needs %lu-byte "
                  u"slots there (alternate setting %lu has them)",
                  Direction(input), static_cast<ULONG>(format.bytesPerSlot),
                  static_cast<ULONG>(alternate), static_cast<ULONG>(wanted),
                  static_cast<ULONG>(elsewhere->bAlternateSetting));
    } else {
      refusal.Set(kRankSlots, u"its %s stream carries %lu-byte sample slots; the driver needs %lu-byte slots",
                  Direction(input), static_cast<ULONG>(format.bytesPerSlot), static_cast<ULONG>(wanted));
    }
    return;
  }
  // The valid bits must fit the slot, so 3-byte slots allow 1 to 24.
  if (format.bitResolution == 0 || format.bitResolution > 8 * format.bytesPerSlot) {
    refusal.Set(kRankBits, u"its %s stream declares %lu valid bits in %lu-byte slots; the driver needs 1 to %lu",
                Direction(input), static_cast<ULONG>(format.bitResolution),
                static_cast<ULONG>(format.bytesPerSlot), static_cast<ULONG>(8 * format.bytesPerSlot));
  }
}

void CheckChannels(const UsbTransport& transport, BOOLEAN input, ULONG offered, ULONG needed, Refusal& refusal) {
  // Matching counts, both 0 included, need no reason.
  if (offered == needed) return;
  const ULONG planned = PlannedInterface(input);
  // The direction has channels, only the wrong number of them, so the stream is already on the
  // right interface.
  if (offered != 0) {
    refusal.Set(kRankChannels, u"its %s stream carries %lu channels; the driver needs %lu", Direction(input),
                static_cast<ULONG>(offered), static_cast<ULONG>(needed));
    return;
  }
  // Only a placement reason can follow, so the scan and the search are skipped once one is kept.
  if (!refusal.Wants(kRankPlacement)) return;
  // A stream the driver cannot pace has no format and so no channels: its interval is what blocks.
  for (ULONG i = 0; i < transport.StreamCount(); ++i) {
    const UsbStream* stream = transport.Stream(i);
    // A stream of this direction with a nonzero interval was already ranked for it in CheckStream,
    // and that interval explains the missing channels.
    if (stream->format.interval != 0 && (stream->format.isInput != 0) == (input != 0)) return;
  }
  UsbStreamFormat other;
  const USB_INTERFACE_DESCRIPTOR* elsewhere =
      FindStreamSetting(transport.CurrentConfiguration(), input, -1, planned, 0, &other);
  if (elsewhere != nullptr) {
    refusal.Set(kRankPlacement, u"its %lu %s channels are on interface %lu; the driver %s %lu %s interface %lu",
                static_cast<ULONG>(other.channels), Direction(input),
                static_cast<ULONG>(elsewhere->bInterfaceNumber), input ? u"records" : u"plays",
                static_cast<ULONG>(needed), input ? u"from" : u"through", static_cast<ULONG>(planned));
  } else {
    refusal.Set(kRankPlacement, u"it offers no %s stream; the driver %s %lu channels %s interface %lu",
                Direction(input), input ? u"records" : u"plays", static_cast<ULONG>(needed),
                input ? u"from" : u"through", static_cast<ULONG>(planned));
  }
}

// The first audio stream without room for the largest packet of `rate` at the device's clock, or null.
const UsbStream* StreamTooSmallFor(const UsbTransport& transport, ULONG rate) {
  // This clock can differ from `rate` when the transport measured a faster one.
  const ULONG clock = transport.DeviceClock(rate);
  for (ULONG i = 0; i < transport.StreamCount(); ++i) {
    const UsbStream* stream = transport.Stream(i);
    if (!stream->IsAudio()) continue;
    // For example, at 48000 Hz with 8000 intervals a second and 8-byte frames, (6 + 1) × 8 = 56
    // bytes.
    const ULONG needed = LargestPacketBytes(clock, transport.IntervalsPerSecond(), stream->format.FrameBytes());
    if (needed > stream->MaxPacketSize()) return stream;
  }
  return nullptr;
}

void RefuseRate(const UsbTransport& transport, const UsbStream& stream, ULONG rate, PCWSTR which, Refusal& refusal) {
  const ULONG frameBytes = stream.format.FrameBytes();
  const ULONG clock = transport.DeviceClock(rate);
  const ULONG needed = LargestPacketBytes(clock, transport.IntervalsPerSecond(), frameBytes);
  // A clock measured from the input's packets, which cannot show more than their room, may be faster still.
  WCHAR measured[64] = {};
  if (clock != rate) {
    RtlStringCchPrintfW(measured, ARRAYSIZE(measured), u", which the device's clock runs at %lu Hz or faster",
                        static_cast<ULONG>(clock));
  }
  // needed / frameBytes is exact, because needed is a whole number of frames.
  refusal.Set(kRankRate,
              u"its %s endpoint takes at most %lu bytes a %s; the driver needs %lu (%lu frames of %lu bytes, one "
              u"more than the %s's whole frames) at %lu Hz%s%s",
              Direction(stream.format.isInput != 0), static_cast<ULONG>(stream.MaxPacketSize()), Interval(transport),
              static_cast<ULONG>(needed), static_cast<ULONG>(needed / frameBytes), static_cast<ULONG>(frameBytes),
              clock != rate ? u"clock" : u"rate", static_cast<ULONG>(rate), measured, which);
}

}  // namespace

ULONG LargestPacketBytes(ULONG clock, ULONG intervalsPerSecond, ULONG frameBytes) {
  if (intervalsPerSecond == 0) return 0;
  // For example, 44100 Hz at 1000 intervals a second gives 44 whole frames plus 1, which is 45
  // frames or 270 bytes with 6-byte frames. Zero intervals give 0 bytes, which every stream has
  // room for.
  return (clock / intervalsPerSecond + 1) * frameBytes;
}

ULONG RatesCarried(const UsbTransport& transport, const ULONG* rates, ULONG count) {
  ULONG carried = 0;
  // Only the first 32 rates fit the mask, so later rates are never marked as carried.
  for (ULONG i = 0; i < count && i < 32; ++i) {
    if (StreamTooSmallFor(transport, rates[i]) == nullptr) carried |= 1u << i;
  }
  return carried;
}

BOOLEAN StreamsRunConfiguration(const UsbTransport& transport, const AltSettingPlan& plan, ULONG inputChannels,
                                ULONG outputChannels, const AudioConfiguration& configuration, ULONG rate,
                                ULONG* carried, WCHAR (&reason)[kStreamRefusalChars]) {
  Refusal refusal(reason);
  *carried = 0;
  for (ULONG i = 0; i < transport.StreamCount(); ++i) {
    CheckStream(transport, plan, *transport.Stream(i), configuration, refusal);
  }
  // Channels are checked after every stream, so they can defer to the interval or placement
  // reasons the streams raised.
  CheckChannels(transport, TRUE, inputChannels, configuration.inputChannels, refusal);
  CheckChannels(transport, FALSE, outputChannels, configuration.outputChannels, refusal);
  if (refusal.Any()) return FALSE;

  *carried = RatesCarried(transport, configuration.rates, configuration.rateCount);
  if (configuration.rateCount != 0 && *carried == 0) {
    // The lowest rate needs the smallest packets: what it lacks is the least the device falls short by.
    ULONG lowest = configuration.rates[0];
    for (ULONG i = 1; i < configuration.rateCount; ++i) {
      if (configuration.rates[i] < lowest) lowest = configuration.rates[i];
    }
    // With no rate carried, even the lowest rate lacks room, so StreamTooSmallFor returns a stream
    // here.
    RefuseRate(transport, *StreamTooSmallFor(transport, lowest), lowest, u", its lowest rate", refusal);
    return FALSE;
  }
  // A requested rate must itself be carried even when other rates are; 0 skips this check.
  if (rate != 0) {
    if (const UsbStream* small = StreamTooSmallFor(transport, rate)) {
      RefuseRate(transport, *small, rate, u"", refusal);
      return FALSE;
    }
  }
  return TRUE;
}
