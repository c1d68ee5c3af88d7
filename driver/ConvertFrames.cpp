#include "ConvertFrames.h"

#include "SampleCodecs.h"
#include "WideConversion.h"

namespace {

// Index into the tables by form + 4; -1 for the codes that are no form.
constexpr signed char kFormIndex[] = {5, 4, 3, -1, -1, -1, 0, 1, 2};

int FormIndex(LONG form) { return form >= -4 && form <= 4 ? kFormIndex[form + 4] : -1; }

constexpr conversion::ConverterTable kPortable = MakeConverterTable<PortableRun>();

const conversion::ConverterTable* PassTable(CONVERSION_PASS pass) {
  switch (pass) {
    case ConversionPassPortable:
      return &kPortable;
    case ConversionPassAvx2:
      return conversion::Avx2Table();
  }
  return nullptr;
}

// Chosen once, as the C library chooses its block copy: the widest pass this processor runs.
const conversion::ConverterTable* const g_widest =
    conversion::Avx2Table() != nullptr ? conversion::Avx2Table() : &kPortable;

HRESULT ConvertWith(const conversion::ConverterTable& table, void* destination, const void* source,
                    ULONG sourceChannels, ULONG sourceFirst, LONG sourceForm, ULONG destinationChannels,
                    ULONG destinationFirst, LONG destinationForm, ULONG channelCount, ULONG frames, BOOLEAN mix);

}  // namespace

BOOLEAN IsValidSampleForm(LONG form) { return FormIndex(form) >= 0; }

BOOLEAN CanConvertFrames(LONG sourceForm, LONG destinationForm, BOOLEAN mix) {
  int s = FormIndex(sourceForm);
  int d = FormIndex(destinationForm);
  return s >= 0 && d >= 0 && (mix ? kPortable.mix[s][d] : kPortable.copy[s][d]) != nullptr;
}

BOOLEAN IsConversionPassOffered(CONVERSION_PASS pass) { return PassTable(pass) != nullptr; }

HRESULT ConvertFrames(void* destination, const void* source, ULONG sourceChannels, ULONG sourceFirst,
                      LONG sourceForm, ULONG destinationChannels, ULONG destinationFirst, LONG destinationForm,
                      ULONG channelCount, ULONG frames, BOOLEAN mix) {
  return ConvertWith(*g_widest, destination, source, sourceChannels, sourceFirst, sourceForm, destinationChannels,
                     destinationFirst, destinationForm, channelCount, frames, mix);
}

HRESULT ConvertFramesInPass(CONVERSION_PASS pass, void* destination, const void* source, ULONG sourceChannels,
                            ULONG sourceFirst, LONG sourceForm, ULONG destinationChannels, ULONG destinationFirst,
                            LONG destinationForm, ULONG channelCount, ULONG frames, BOOLEAN mix) {
  const conversion::ConverterTable* table = PassTable(pass);
  if (table == nullptr) {
    return E_NOTIMPL;
  }
  return ConvertWith(*table, destination, source, sourceChannels, sourceFirst, sourceForm, destinationChannels,
                     destinationFirst, destinationForm, channelCount, frames, mix);
}

namespace {

HRESULT ConvertWith(const conversion::ConverterTable& table, void* destination, const void* source,
                    ULONG sourceChannels, ULONG sourceFirst, LONG sourceForm, ULONG destinationChannels,
                    ULONG destinationFirst, LONG destinationForm, ULONG channelCount, ULONG frames, BOOLEAN mix) {
  if (frames == 0) {
    return S_OK;
  }
  if (destination == nullptr || source == nullptr) {
    return E_POINTER;
  }
  int s = FormIndex(sourceForm);
  int d = FormIndex(destinationForm);
  if (channelCount == 0 || s < 0 || d < 0 || sourceFirst >= sourceChannels ||
      channelCount > sourceChannels - sourceFirst || destinationFirst >= destinationChannels ||
      channelCount > destinationChannels - destinationFirst) {
    return E_INVALIDARG;
  }
  conversion::Converter convert = mix ? table.mix[s][d] : table.copy[s][d];
  if (convert == nullptr) {
    return E_NOTIMPL;
  }
  SIZE_T sourceBytes = SampleFormBytes(sourceForm);
  SIZE_T destinationBytes = SampleFormBytes(destinationForm);
  BYTE* to = static_cast<BYTE*>(destination) + destinationFirst * destinationBytes;
  const BYTE* from = static_cast<const BYTE*>(source) + sourceFirst * sourceBytes;
  if (!mix && sourceForm == destinationForm && channelCount == sourceChannels &&
      channelCount == destinationChannels) {
    memcpy(to, from, static_cast<SIZE_T>(frames) * channelCount * sourceBytes);
    return S_OK;
  }
  Layout layout = {sourceChannels * sourceBytes, destinationChannels * destinationBytes, channelCount, frames};
  convert(to, from, layout);
  return S_OK;
}

}  // namespace

VOID ConvertPlanes(void* const* destinationPlanes, ULONG destinationPerPlane, ULONG destinationFirst,
                   ULONG destinationFrame, LONG destinationForm, const void* const* sourcePlanes, ULONG sourcePerPlane,
                   ULONG sourceFirst, ULONG sourceFrame, LONG sourceForm, ULONG count, ULONG frames, BOOLEAN mix) {
  SIZE_T sourceFrameBytes = static_cast<SIZE_T>(sourcePerPlane) * SampleFormBytes(sourceForm);
  SIZE_T destinationFrameBytes = static_cast<SIZE_T>(destinationPerPlane) * SampleFormBytes(destinationForm);
  for (ULONG k = 0; k < count;) {
    ULONG source = sourceFirst + k;
    ULONG target = destinationFirst + k;
    ULONG sourceWithin = source % sourcePerPlane;
    ULONG targetWithin = target % destinationPerPlane;
    ULONG run = sourcePerPlane - sourceWithin;
    run = run < destinationPerPlane - targetWithin ? run : destinationPerPlane - targetWithin;
    run = run < count - k ? run : count - k;
    const BYTE* from = static_cast<const BYTE*>(sourcePlanes[source / sourcePerPlane]);
    BYTE* to = static_cast<BYTE*>(destinationPlanes[target / destinationPerPlane]);
    if (from != nullptr && to != nullptr) {
      ConvertFrames(to + destinationFrame * destinationFrameBytes, from + sourceFrame * sourceFrameBytes,
                    sourcePerPlane, sourceWithin, sourceForm, destinationPerPlane, targetWithin, destinationForm, run,
                    frames, mix);
    }
    k += run;
  }
}
