/*
 * Decides which wave formats the streaming pins accept and offer. A proposal is routed by
 * subformat to a PCM or a non-PCM check. An intersection writes a KSDATAFORMAT header,
 * DirectSound's eight description bytes when that specifier is used, and a WAVEFORMATEXTENSIBLE at
 * a rate chosen from the device's rate list and the two ranges. A set-format checks the connection
 * format against the pin's range and the device's readiness, and stores it only on a change made
 * while stopped. Every read of a wave part goes through FormatWavePart's size bounds.
 */
#include "WavePinFormats.h"

#include <cstring>

#include "AsioBufferExchange.h"
#include "DeviceContext.h"
#include "HardwareModel.h"
#include "WaveFilterFactory.h"
#include "WavePin.h"

namespace {

// Compared with GetOsVersion in ProposedRateAccepted to choose between the current-rate and
// any-listed-rate tests.
constexpr ULONG kWindows8 = 0x06020000;
constexpr ULONG kDsoundDescriptionBytes = sizeof(ULONG) * 2;  // Flags and Control before the wave part
constexpr ULONG kIntersectionBytes = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEXTENSIBLE);
// Caps the valid bits of an intersection, so a 32-bit container announces 24 valid bits.
constexpr ULONG kLargestValidBits = 24;

enum class SubFormat { Pcm, NonPcm, Other };

// A non-audio major format is Other. Of the IEC 61937 types, only AC-3 and WMA Pro count as
// NonPcm.
SubFormat SubFormatOf(const KSDATAFORMAT& format) {
  if (format.MajorFormat != KSDATAFORMAT_TYPE_AUDIO) return SubFormat::Other;
  if (format.SubFormat == KSDATAFORMAT_SUBTYPE_PCM) return SubFormat::Pcm;
  if (format.SubFormat == KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL ||
      format.SubFormat == KSDATAFORMAT_SUBTYPE_IEC61937_WMA_PRO) {
    return SubFormat::NonPcm;
  }
  return SubFormat::Other;
}

ULONG Min(ULONG a, ULONG b) { return a < b ? a : b; }
ULONG Max(ULONG a, ULONG b) { return a > b ? a : b; }

bool BytesPerSecondAgree(const WAVEFORMATEX& wave) {
  // The product is widened to 64 bits so it cannot overflow. For example, a block align of 4 at
  // 48000 Hz requires nAvgBytesPerSec to be 192000.
  return static_cast<ULONGLONG>(wave.nBlockAlign) * wave.nSamplesPerSec == wave.nAvgBytesPerSec;
}

DeviceContext* DeviceOf(PVOID object) { return DeviceContext::FromDevice(KsGetDevice(object)); }

// The audio range of a range record, or null for a record too short to be one.
const KSDATARANGE_AUDIO* AudioRange(const KSDATARANGE* range) {
  // FormatSize is checked before the cast, so the audio fields are read only from a record large
  // enough to hold them.
  return range && range->FormatSize >= sizeof(KSDATARANGE_AUDIO) ? reinterpret_cast<const KSDATARANGE_AUDIO*>(range)
                                                                  : nullptr;
}

// The rate test of a proposal: the current rate before Windows 8, any listed rate from then on.
bool ProposedRateAccepted(DeviceContext* device, ULONG rate) {
  AudioConfiguration configuration;
  ULONG index;
  // index names the device's current rate in the list. If the configuration cannot be read, every
  // rate is refused.
  if (!device->model || !AsioBufferExchange::ReadRateConfiguration(device->model, &configuration, &index)) {
    return false;
  }
  if (GetOsVersion(device) < kWindows8) return configuration.rates[index] == rate;
  for (ULONG i = 0; i < configuration.rateCount; ++i) {
    if (configuration.rates[i] == rate) return true;
  }
  return false;
}

// The first range's channel count of a pin of the filter, 0 for a pin it does not have.
ULONG PinChannels(PKSFILTER filter, ULONG pinId) {
  const KSFILTER_DESCRIPTOR* descriptor = filter->Descriptor;
  if (pinId >= descriptor->PinDescriptorsCount) return 0;
  const KSPIN_DESCRIPTOR& pin = descriptor->PinDescriptors[pinId].PinDescriptor;
  // Only the pin's first data range is consulted.
  const KSDATARANGE_AUDIO* range = pin.DataRangesCount ? AudioRange(pin.DataRanges[0]) : nullptr;
  return range ? range->MaximumChannels : 0;
}

NTSTATUS CheckPcmProposal(PKSFILTER filter, ULONG pinId, const WAVEFORMATEX* wave) {
  // A proposal too short to hold a wave part passes on its header alone.
  if (!wave) return STATUS_SUCCESS;
  DeviceContext* device = DeviceOf(filter);
  if (!device) return STATUS_NO_MATCH;
  const ULONG pinChannels = PinChannels(filter, pinId);
  const bool rateAccepted = ProposedRateAccepted(device, wave->nSamplesPerSec);
  if ((wave->wBitsPerSample != 16 && wave->wBitsPerSample != 32) || !rateAccepted) return STATUS_NO_MATCH;
  if (!BytesPerSecondAgree(*wave)) return STATUS_NO_MATCH;
  // Plain PCM must be stereo. Extensible PCM may instead match the pin's channel count, for
  // example 8 channels on a pin whose range allows 8. An unknown pin yields a channel count of 0.
  if (wave->wFormatTag == WAVE_FORMAT_PCM && wave->cbSize == 0) {
    return wave->nChannels == 2 ? STATUS_SUCCESS : STATUS_NO_MATCH;
  }
  if (wave->wFormatTag == WAVE_FORMAT_EXTENSIBLE && wave->cbSize == WAVEFORMATEXTENSIBLE_EXTRA) {
    return wave->nChannels == 2 || wave->nChannels == pinChannels ? STATUS_SUCCESS : STATUS_NO_MATCH;
  }
  return STATUS_NO_MATCH;
}

NTSTATUS CheckNonPcmProposal(PKSFILTER filter, ULONG pinId, const WAVEFORMATEX* wave) {
  DeviceContext* device = DeviceOf(filter);
  if (!device) return STATUS_NO_MATCH;
  const KSFILTER_DESCRIPTOR* descriptor = filter->Descriptor;
  // An in-range pin must be the S/PDIF pin with data flowing in.
  if (pinId < descriptor->PinDescriptorsCount &&
      (pinId != WAVE_SPDIF_PIN_ID || descriptor->PinDescriptors[pinId].PinDescriptor.DataFlow != KSPIN_DATAFLOW_IN)) {
    return STATUS_NO_MATCH;
  }
  // Pass-through is refused while any ASIO exchange runs or any wave pin is busy.
  if (AnyAsioExchangeRunning(device) || AnyWavePinBusy(device)) return STATUS_NO_MATCH;
  if (!wave) return STATUS_SUCCESS;
  return wave->wBitsPerSample == 16 && wave->nChannels == 2 && BytesPerSecondAgree(*wave) ? STATUS_SUCCESS
                                                                                          : STATUS_NO_MATCH;
}

// The rate an intersection offers, or 0 when the client's range admits none the device can run.
ULONG IntersectionRate(DeviceContext* device, const KSDATARANGE_AUDIO& client, const KSDATARANGE_AUDIO& pin) {
  HardwareModel* model = device->model;
  if (!model) return 0;
  if (IsStreamingBusy(device)) {
    // The device's rate is not the client's to choose while something streams.
    const ULONG rate = model->ModelGetSampleRate();
    return rate >= client.MinimumSampleFrequency && rate <= client.MaximumSampleFrequency ? rate : 0;
  }
  // When nothing streams, the current listed rate is clamped into the overlap of the two ranges.
  // For example, a current rate of 96000 with lo 44100 and hi 48000 gives Min(96000, 48000) =
  // 48000 and Max(44100, 48000) = 48000. If lo exceeds hi, Max yields lo. The result must still be
  // a rate the model supports.
  const ULONG lo = Max(pin.MinimumSampleFrequency, client.MinimumSampleFrequency);
  const ULONG hi = Min(pin.MaximumSampleFrequency, client.MaximumSampleFrequency);
  AudioConfiguration configuration;
  ULONG index;
  if (!AsioBufferExchange::ReadRateConfiguration(model, &configuration, &index)) return 0;
  const ULONG rate = Max(lo, Min(configuration.rates[index], hi));
  return model->ModelIsRateSupported(rate) ? rate : 0;
}

NTSTATUS Intersect(PVOID context, bool render, PKSDATARANGE clientRange, PKSDATARANGE pinRange, ULONG bufferSize,
                   PVOID data, PULONG dataSize) {
  // With no specifier, the result is the client's bare header. A zero-sized buffer is a size
  // query: dataSize is set first, then STATUS_BUFFER_OVERFLOW returns.
  if (clientRange->Specifier == KSDATAFORMAT_SPECIFIER_NONE) {
    *dataSize = sizeof(KSDATAFORMAT);
    if (bufferSize == 0) return STATUS_BUFFER_OVERFLOW;
    if (bufferSize < sizeof(KSDATAFORMAT)) return STATUS_BUFFER_TOO_SMALL;
    memcpy(data, clientRange, sizeof(KSDATAFORMAT));
    return STATUS_SUCCESS;
  }
  const SubFormat sub = SubFormatOf(*clientRange);
  // Pass-through subformats are offered only by render pins.
  if (sub == SubFormat::Other || (sub == SubFormat::NonPcm && !render)) return STATUS_INVALID_PARAMETER;
  const bool dsound = clientRange->Specifier == KSDATAFORMAT_SPECIFIER_DSOUND;
  // A capture pin takes only the WAVEFORMATEX specifier: it offers no format its set-format would refuse.
  if (dsound && !render) return STATUS_NO_MATCH;
  const ULONG resultBytes = kIntersectionBytes + (dsound ? kDsoundDescriptionBytes : 0);
  *dataSize = resultBytes;
  if (bufferSize == 0) return STATUS_BUFFER_OVERFLOW;
  if (bufferSize < resultBytes) return STATUS_BUFFER_TOO_SMALL;

  DeviceContext* device = DeviceOf(context);
  const KSDATARANGE_AUDIO* client = AudioRange(clientRange);
  const KSDATARANGE_AUDIO* own = AudioRange(pinRange);
  if (!device || !client || !own) return STATUS_NO_MATCH;
  const ULONG rate = IntersectionRate(device, *client, *own);
  if (rate == 0) return STATUS_NO_MATCH;
  // The range overlap is checked only after a rate was found.
  if (own->MinimumSampleFrequency > client->MaximumSampleFrequency ||
      own->MaximumSampleFrequency < client->MinimumSampleFrequency) {
    return STATUS_NO_MATCH;
  }

  WAVEFORMATEXTENSIBLE wave{};
  ULONG bits = 16;
  ULONG channels = 2;
  ULONG mask = KSAUDIO_SPEAKER_STEREO;
  ULONG validBits = 16;
  if (sub == SubFormat::Pcm) {
    // Two channels with a stereo mask are kept unless the smaller of the two maximum channel
    // counts differs from 2; then the pin's count is used with no mask.
    if (Min(client->MaximumChannels, own->MaximumChannels) != 2) {
      channels = own->MaximumChannels;
      mask = 0;
    }
    // 32 bits are chosen when both maxima exceed 16. For example, a client maximum of 24 and a pin
    // maximum of 32 give 32, which then fails the client's maximum of 24.
    bits = Min(client->MaximumBitsPerSample, own->MaximumBitsPerSample) > 16 ? 32 : 16;
    if (bits < own->MinimumBitsPerSample || bits > own->MaximumBitsPerSample || bits < client->MinimumBitsPerSample ||
        bits > client->MaximumBitsPerSample) {
      return STATUS_NO_MATCH;
    }
    validBits = Min(bits, kLargestValidBits);
  }
  // For example, 8 channels of 32 bits give a block align of 32; pass-through always gives 16 * 2
  // / 8 = 4.
  const ULONG blockAlign = bits * channels / 8;
  const bool ac3 = clientRange->SubFormat == KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL;
  const WORD nonPcmTag = ac3 ? WAVE_FORMAT_DOLBY_AC3_SPDIF : WAVE_FORMAT_WMA_SPDIF;
  // PCM and DirectSound results carry the extensible tag. Only a WAVEFORMATEX pass-through result
  // carries the IEC tag.
  wave.Format.wFormatTag = sub == SubFormat::Pcm || dsound ? WAVE_FORMAT_EXTENSIBLE : nonPcmTag;
  wave.Format.nChannels = static_cast<WORD>(channels);
  wave.Format.nSamplesPerSec = rate;
  wave.Format.nAvgBytesPerSec = blockAlign * rate;
  wave.Format.nBlockAlign = static_cast<WORD>(blockAlign);
  wave.Format.wBitsPerSample = static_cast<WORD>(bits);
  wave.Format.cbSize = WAVEFORMATEXTENSIBLE_EXTRA;
  wave.Samples.wValidBitsPerSample = static_cast<WORD>(validBits);
  wave.dwChannelMask = mask;
  wave.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;

  KSDATAFORMAT header{};
  header.FormatSize = resultBytes;
  header.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
  header.SubFormat = sub == SubFormat::Pcm ? KSDATAFORMAT_SUBTYPE_PCM : clientRange->SubFormat;
  header.Specifier = dsound ? KSDATAFORMAT_SPECIFIER_DSOUND : KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
  auto* out = static_cast<BYTE*>(data);
  memcpy(out, &header, sizeof(header));
  out += sizeof(header);
  // The zeroed description bytes place the wave part at the offset FormatWavePart expects for this
  // specifier.
  if (dsound) {
    memset(out, 0, kDsoundDescriptionBytes);
    out += kDsoundDescriptionBytes;
  }
  memcpy(out, &wave, sizeof(wave));
  return STATUS_SUCCESS;
}

NTSTATUS SetDataFormat(PKSPIN pin, PKSDATAFORMAT oldFormat, const KSDATARANGE* range, bool capture) {
  DeviceContext* device = DeviceOf(pin);
  // A device that is not ready, is rebuilding or is not started refuses with a resource error
  // rather than a mismatch.
  if (!device || !DeviceIsHardwareReady(device) || ReadAcquire(&device->rebuildPending) ||
      !device->IsStarted()) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  if (device->model->ModelIsUnavailable()) return STATUS_NO_MATCH;
  const KSDATAFORMAT* format = pin->ConnectionFormat;
  const SubFormat sub = SubFormatOf(*format);
  const bool waveSpecifier = format->Specifier == KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
  // Capture takes only PCM with the WAVEFORMATEX specifier.
  if (sub == SubFormat::Other || (capture && (sub != SubFormat::Pcm || !waveSpecifier))) return STATUS_NO_MATCH;
  if (sub == SubFormat::NonPcm && (AnyAsioExchangeRunning(device) || AnyWavePinBusy(device))) return STATUS_NO_MATCH;
  const WAVEFORMATEX* wave = FormatWavePart(format, format->FormatSize, sizeof(WAVEFORMATEX));
  const KSDATARANGE_AUDIO* audio = AudioRange(range);
  if (!wave || !audio) return STATUS_NO_MATCH;
  // The pin stores what the tag says the format holds: an extensible format must carry its extension.
  if (wave->wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
      !FormatWavePart(format, format->FormatSize, sizeof(WAVEFORMATEXTENSIBLE))) {
    return STATUS_NO_MATCH;
  }

  if (wave->wBitsPerSample < audio->MinimumBitsPerSample || wave->wBitsPerSample > audio->MaximumBitsPerSample ||
      wave->nSamplesPerSec < audio->MinimumSampleFrequency || wave->nSamplesPerSec > audio->MaximumSampleFrequency) {
    return STATUS_NO_MATCH;
  }
  if (sub == SubFormat::Pcm) {
    // Bytes per sample come from the block align. Multiples of 3 are refused; for example, packed
    // 24-bit stereo has a block align of 6, which gives 3.
    const ULONG bytesPerSample = wave->nChannels ? wave->nBlockAlign / wave->nChannels : 0;
    if (bytesPerSample == 0 || bytesPerSample % 3 == 0) return STATUS_NO_MATCH;
    if (wave->nChannels != audio->MaximumChannels && wave->nChannels != 2) return STATUS_NO_MATCH;
    // Render pins need at least 16 bits.
    if (!capture && wave->wBitsPerSample < 16) return STATUS_NO_MATCH;
    // The hub moves ceil(bits / 8) bytes per sample: a frame that holds fewer would be read past its end.
    if (wave->nBlockAlign != wave->nChannels * ((wave->wBitsPerSample + 7) / 8)) return STATUS_NO_MATCH;
  } else if (wave->nBlockAlign != 4 || wave->wBitsPerSample != 16 || wave->nChannels != 2) {
    return STATUS_NO_MATCH;
  }
  if (!device->model->ModelIsRateSupported(wave->nSamplesPerSec)) return STATUS_NO_MATCH;
  // Without an old format, only the checks run and nothing is stored here.
  if (!oldFormat) return STATUS_SUCCESS;
  // A format change is taken only while the pin is stopped.
  if (pin->DeviceState != KSSTATE_STOP) return STATUS_INVALID_DEVICE_STATE;
  WavePin* context = WavePin::FromPin(pin);
  return context && context->StoreFormat() ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

}  // namespace

const WAVEFORMATEX* FormatWavePart(const KSDATAFORMAT* format, ULONG length, ULONG waveBytes) {
  ULONG offset;
  if (format->Specifier == KSDATAFORMAT_SPECIFIER_WAVEFORMATEX) {
    offset = sizeof(KSDATAFORMAT);
  } else if (format->Specifier == KSDATAFORMAT_SPECIFIER_DSOUND) {
    offset = sizeof(KSDATAFORMAT) + kDsoundDescriptionBytes;
  } else {
    return nullptr;
  }
  // The smaller of the declared and arrived sizes bounds the wave part. size is checked against
  // offset before the subtraction, so the subtraction cannot wrap.
  const ULONG size = Min(format->FormatSize, length);
  if (size < offset || size - offset < waveBytes) return nullptr;
  return reinterpret_cast<const WAVEFORMATEX*>(reinterpret_cast<const BYTE*>(format) + offset);
}

NTSTATUS CheckProposedFormat(PKSFILTER filter, ULONG pinId, const KSDATAFORMAT* format, ULONG length) {
  // Proposals are taken only with the WAVEFORMATEX specifier.
  if (length < sizeof(KSDATAFORMAT) || format->Specifier != KSDATAFORMAT_SPECIFIER_WAVEFORMATEX) {
    return STATUS_NO_MATCH;
  }
  const WAVEFORMATEX* wave = FormatWavePart(format, length, sizeof(WAVEFORMATEX));
  switch (SubFormatOf(*format)) {
    case SubFormat::Pcm: return CheckPcmProposal(filter, pinId, wave);
    case SubFormat::NonPcm: return CheckNonPcmProposal(filter, pinId, wave);
    default: return STATUS_NO_MATCH;
  }
}

NTSTATUS CapturePinIntersect(PVOID context, PIRP, PKSP_PIN, PKSDATARANGE clientRange, PKSDATARANGE pinRange,
                             ULONG bufferSize, PVOID data, PULONG dataSize) {
  // The capture and render handlers differ only in the render flag passed to Intersect.
  return Intersect(context, false, clientRange, pinRange, bufferSize, data, dataSize);
}

NTSTATUS RenderPinIntersect(PVOID context, PIRP, PKSP_PIN, PKSDATARANGE clientRange, PKSDATARANGE pinRange,
                            ULONG bufferSize, PVOID data, PULONG dataSize) {
  return Intersect(context, true, clientRange, pinRange, bufferSize, data, dataSize);
}

NTSTATUS CapturePinSetDataFormat(PKSPIN pin, PKSDATAFORMAT oldFormat, PKSMULTIPLE_ITEM, const KSDATARANGE* range,
                                 const KSATTRIBUTE_LIST*) {
  return SetDataFormat(pin, oldFormat, range, true);
}

NTSTATUS RenderPinSetDataFormat(PKSPIN pin, PKSDATAFORMAT oldFormat, PKSMULTIPLE_ITEM, const KSDATARANGE* range,
                                const KSATTRIBUTE_LIST*) {
  return SetDataFormat(pin, oldFormat, range, false);
}
