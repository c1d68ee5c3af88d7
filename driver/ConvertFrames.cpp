/*
 * Converts audio frames between sample forms, both in interleaved buffers (ConvertFrames) and
 * across arrays of planes (ConvertPlanes). The conversions come from tables indexed by source and
 * destination form code, in copy and mix variants. The portable table is always built; the AVX2
 * and AVX-512 tables exist only when the processor supports them, and the widest available pass is
 * chosen once, when the module starts. Interleaved calls check all their arguments in a single
 * branch, leaving the choice of error to a cold function. Planar calls cut the channel range into
 * runs that stay within one plane on each side. They use pair runs for a stereo plane against two
 * one-channel planes, and PreparePlaneConversion works out those choices ahead of repeated calls.
 */
#include "ConvertFrames.h"

#include "SampleCodecs.h"
#include "WideConversion.h"

namespace {

using conversion::CodeIndex;
using conversion::kFormCodes;

// Built at compile time. CanConvertFrames answers from this table alone, whichever pass is in use.
constexpr conversion::ConverterTable kPortable = MakeConverterTable<PortableRun>();

// A pass's runs, and its runs of channel pairs (null where it has none: each channel then runs alone).
struct Pass {
  // The table for whole runs of channels; when it is null, the pass is not offered.
  const conversion::ConverterTable* runs;
  // Runs that go from a stereo plane into two one-channel planes.
  const conversion::PairTable* splits;
  // Runs that go from two one-channel planes into a stereo plane.
  const conversion::PairTable* joins;
};

// The AVX tables are null when the processor lacks the instructions, so such a pass comes back
// with null runs. A value outside the enumeration also gets all nulls.
Pass PassOf(CONVERSION_PASS pass) {
  switch (pass) {
    case ConversionPassPortable:
      return {&kPortable, nullptr, nullptr};
    case ConversionPassAvx2:
      return {conversion::Avx2Table(), conversion::Avx2Splits(), conversion::Avx2Joins()};
    case ConversionPassAvx512:
      return {conversion::Avx512Table(), conversion::Avx512Splits(), conversion::Avx512Joins()};
  }
  return {nullptr, nullptr, nullptr};
}

// Chosen once, as the C library chooses its block copy: the widest pass this processor runs.
const Pass g_widest = conversion::Avx512Table() != nullptr ? PassOf(ConversionPassAvx512)
                      : conversion::Avx2Table() != nullptr ? PassOf(ConversionPassAvx2)
                                                           : PassOf(ConversionPassPortable);

// Inlined into each entry: passing its dozen arguments on once more costs a short call a tenth of its time.
__attribute__((always_inline)) inline HRESULT ConvertWith(const conversion::ConverterTable& table, void* destination,
                                                          const void* source, ULONG sourceChannels, ULONG sourceFirst,
                                                          LONG sourceForm, ULONG destinationChannels,
                                                          ULONG destinationFirst, LONG destinationForm,
                                                          ULONG channelCount, ULONG frames, BOOLEAN mix);
// The planar worker that both ConvertPlanes and ConvertPlanesInPass use, given the chosen pass.
VOID ConvertPlanesWith(const Pass& pass, void* const* destinationPlanes, ULONG destinationPerPlane,
                       ULONG destinationFirst, ULONG destinationFrame, LONG destinationForm,
                       const void* const* sourcePlanes, ULONG sourcePerPlane, ULONG sourceFirst, ULONG sourceFrame,
                       LONG sourceForm, ULONG count, ULONG frames, BOOLEAN mix);
ULONG PlaneOf(ULONG channel, ULONG perPlane, ULONG* within);

// A run between two whole planes of one form: their bytes as they stand.
HRESULT BlockCopy(BYTE* destination, const BYTE* source, SIZE_T sourceStep, SIZE_T, ULONG, ULONG frames) {
  // Copies sourceStep × frames bytes, ignoring the destination step and the channel count. It is
  // chosen only when both sides are whole planes of the same form, so both steps are equal.
  memcpy(destination, source, sourceStep * frames);
  return S_OK;
}

conversion::PairConverter PairFor(const Pass& pass, ULONG sourcePerPlane, ULONG sourceWithin,
                                  ULONG destinationPerPlane, ULONG targetWithin, LONG sourceForm,
                                  LONG destinationForm, BOOLEAN mix);

}  // namespace

// Accepts -4, -3, -2, 2, 3 and 4. Examples: -1, 0, 1 and 5 all give FALSE.
BOOLEAN IsValidSampleForm(LONG form) { return form >= -4 && form <= 4 && (form < -1 || form > 1); }

BOOLEAN CanConvertFrames(LONG sourceForm, LONG destinationForm, BOOLEAN mix) {
  if (!IsValidSampleForm(sourceForm) || !IsValidSampleForm(destinationForm)) {
    return FALSE;
  }
  int s = CodeIndex(sourceForm);
  int d = CodeIndex(destinationForm);
  // Looks only at the portable table, so the answer does not depend on the processor.
  return (mix ? kPortable.mix[s][d] : kPortable.copy[s][d]) != nullptr;
}

// Reports whether `pass` has runs on this processor.
BOOLEAN IsConversionPassOffered(CONVERSION_PASS pass) { return PassOf(pass).runs != nullptr; }

HRESULT ConvertFrames(void* destination, const void* source, ULONG sourceChannels, ULONG sourceFirst,
                      LONG sourceForm, ULONG destinationChannels, ULONG destinationFirst, LONG destinationForm,
                      ULONG channelCount, ULONG frames, BOOLEAN mix) {
  // Always goes through the pass chosen at start-up.
  return ConvertWith(*g_widest.runs, destination, source, sourceChannels, sourceFirst, sourceForm, destinationChannels,
                     destinationFirst, destinationForm, channelCount, frames, mix);
}

HRESULT ConvertFramesInPass(CONVERSION_PASS pass, void* destination, const void* source, ULONG sourceChannels,
                            ULONG sourceFirst, LONG sourceForm, ULONG destinationChannels, ULONG destinationFirst,
                            LONG destinationForm, ULONG channelCount, ULONG frames, BOOLEAN mix) {
  // A pass the processor cannot run gives E_NOTIMPL before any argument is checked.
  const conversion::ConverterTable* table = PassOf(pass).runs;
  if (table == nullptr) {
    return E_NOTIMPL;
  }
  return ConvertWith(*table, destination, source, sourceChannels, sourceFirst, sourceForm, destinationChannels,
                     destinationFirst, destinationForm, channelCount, frames, mix);
}

namespace {

// The result of a call the checks in ConvertWith turned down: the first of E_POINTER, E_INVALIDARG and
// E_NOTIMPL that applies (with the arguments sound, only a pair without a conversion is left). It takes
// ConvertFrames' own arguments, so the entry reaches it with a jump and keeps none of them for it.
__attribute__((noinline, cold)) HRESULT Refusal(void* destination, const void* source, ULONG sourceChannels,
                                                ULONG sourceFirst, LONG sourceForm, ULONG destinationChannels,
                                                ULONG destinationFirst, LONG destinationForm, ULONG channelCount,
                                                ULONG, BOOLEAN) {
  // Checked in the order of E_POINTER, then E_INVALIDARG, then E_NOTIMPL.
  if (destination == nullptr || source == nullptr) {
    return E_POINTER;
  }
  // Subtracting only after the first channel is known to be in range means nothing wraps. Example:
  // 8 channels, first 6, count 3 gives 3 > 2, so E_INVALIDARG.
  if (channelCount == 0 || !IsValidSampleForm(sourceForm) || !IsValidSampleForm(destinationForm) ||
      sourceFirst >= sourceChannels || channelCount > sourceChannels - sourceFirst ||
      destinationFirst >= destinationChannels || channelCount > destinationChannels - destinationFirst) {
    return E_INVALIDARG;
  }
  return E_NOTIMPL;
}

inline HRESULT ConvertWith(const conversion::ConverterTable& table, void* destination, const void* source,
                           ULONG sourceChannels, ULONG sourceFirst, LONG sourceForm, ULONG destinationChannels,
                           ULONG destinationFirst, LONG destinationForm, ULONG channelCount, ULONG frames,
                           BOOLEAN mix) {
  // Zero frames succeed before any check, even when a pointer is null.
  if (frames == 0) {
    return S_OK;
  }
  // Every check of a call in one test and one branch: at 96 frames a conversion takes tens of cycles,
  // and a chain of branches, each waiting for its argument, would add a good part of that again. Codes
  // that are no form find null entries; the ranges are summed in 64 bits, where they cannot wrap.
  const ULONG s = static_cast<ULONG>(CodeIndex(sourceForm));
  const ULONG d = static_cast<ULONG>(CodeIndex(destinationForm));
  // The indices are unsigned, so an index below zero becomes a large value and fails the bound;
  // the table is never read out of range.
  const conversion::Converter convert =
      s < kFormCodes && d < kFormCodes ? (mix ? table.mix[s][d] : table.copy[s][d]) : nullptr;
  // Bitwise | evaluates every term without short-circuit branches. Example: a first channel of
  // 0xFFFFFFFF plus a count of 2 is about 2^32 in 64 bits, not 1, so the check refuses it.
  const bool refused = (destination == nullptr) | (source == nullptr) | (channelCount == 0) |
                       (UINT64{sourceFirst} + channelCount > sourceChannels) |
                       (UINT64{destinationFirst} + channelCount > destinationChannels) | (convert == nullptr);
  if (__builtin_expect(refused, 0)) {
    return Refusal(destination, source, sourceChannels, sourceFirst, sourceForm, destinationChannels,
                   destinationFirst, destinationForm, channelCount, frames, mix);
  }
  // The size of one sample in each form; the offsets of the first channels and the frame strides
  // below are built from it.
  const SIZE_T sourceBytes = SampleFormBytes(sourceForm);
  const SIZE_T destinationBytes = SampleFormBytes(destinationForm);
  BYTE* to = static_cast<BYTE*>(destination) + destinationFirst * destinationBytes;
  const BYTE* from = static_cast<const BYTE*>(source) + sourceFirst * sourceBytes;
  // Same form and every channel on both sides means identical layouts. Example: 96 frames × 2
  // channels × the form's sample size, copied as one block.
  if (!mix && sourceForm == destinationForm && channelCount == sourceChannels &&
      channelCount == destinationChannels) {
    memcpy(to, from, static_cast<SIZE_T>(frames) * channelCount * sourceBytes);
    return S_OK;
  }
  // The converter steps through frames by whole-frame strides in bytes, converting channelCount
  // samples from each frame.
  return convert(to, from, sourceChannels * sourceBytes, destinationChannels * destinationBytes, channelCount,
                 frames);
}

}  // namespace

// Uses the widest pass. There is no status: refused ranges and null planes write nothing.
VOID ConvertPlanes(void* const* destinationPlanes, ULONG destinationPerPlane, ULONG destinationFirst,
                   ULONG destinationFrame, LONG destinationForm, const void* const* sourcePlanes, ULONG sourcePerPlane,
                   ULONG sourceFirst, ULONG sourceFrame, LONG sourceForm, ULONG count, ULONG frames, BOOLEAN mix) {
  ConvertPlanesWith(g_widest, destinationPlanes, destinationPerPlane, destinationFirst, destinationFrame,
                    destinationForm, sourcePlanes, sourcePerPlane, sourceFirst, sourceFrame, sourceForm, count, frames,
                    mix);
}

// Works out once what ConvertPlanesWith would choose for a fixed layout, so that each period only
// supplies the planes and frame positions.
VOID PreparePlaneConversion(PlaneConversion* conversion, ULONG destinationPerPlane, ULONG destinationFirst,
                            LONG destinationForm, ULONG sourcePerPlane, ULONG sourceFirst, LONG sourceForm,
                            ULONG count, BOOLEAN mix) {
  *conversion = {destinationPerPlane, destinationFirst, destinationForm, sourcePerPlane, sourceFirst, sourceForm,
                 count, mix, nullptr, 0, 0, 0, 0, nullptr, 0, 0, 0, 0};
  conversion->sourceFrameBytes = static_cast<SIZE_T>(sourcePerPlane) * SampleFormBytes(sourceForm);
  conversion->destinationFrameBytes = static_cast<SIZE_T>(destinationPerPlane) * SampleFormBytes(destinationForm);
  // The range ConvertPlanesWith hands to one pair run at once.
  if (count == 2 && sourceFirst == 0 && destinationFirst == 0 && sourcePerPlane + destinationPerPlane == 3) {
    conversion->pair = PairFor(g_widest, sourcePerPlane, 0, destinationPerPlane, 0, sourceForm, destinationForm, mix);
    // On the one-channel side the second channel is plane 1; on the stereo side it is still plane
    // 0, with the pair run stepping within it.
    conversion->sourceSecondPlane = sourcePerPlane == 1 ? 1 : 0;
    conversion->destinationSecondPlane = destinationPerPlane == 1 ? 1 : 0;
  }
  // The range inside one plane on each side, other than a whole plane's block copy: its run, once.
  ULONG sourceWithin, destinationWithin;
  const ULONG sourcePlane = PlaneOf(sourceFirst, sourcePerPlane, &sourceWithin);
  const ULONG destinationPlane = PlaneOf(destinationFirst, destinationPerPlane, &destinationWithin);
  // A run is cached only when the range fits inside one plane on both sides and no pair was found.
  // within is always less than perPlane, so the subtractions do not wrap.
  if (conversion->pair == nullptr && count != 0 && count <= sourcePerPlane - sourceWithin &&
      count <= destinationPerPlane - destinationWithin && IsValidSampleForm(sourceForm) &&
      IsValidSampleForm(destinationForm)) {
    const int s = CodeIndex(sourceForm);
    const int d = CodeIndex(destinationForm);
    const bool blockCopy =
        !mix && sourceForm == destinationForm && count == sourcePerPlane && count == destinationPerPlane;
    // Copies a whole plane with BlockCopy when nothing changes in it; otherwise uses the pass's
    // table entry, which may be null for a pair of forms it cannot convert.
    conversion->run = blockCopy ? BlockCopy : mix ? g_widest.runs->mix[s][d] : g_widest.runs->copy[s][d];
    conversion->sourcePlane = sourcePlane;
    conversion->destinationPlane = destinationPlane;
    conversion->sourceRunOffset = static_cast<SIZE_T>(sourceWithin) * SampleFormBytes(sourceForm);
    conversion->destinationRunOffset = static_cast<SIZE_T>(destinationWithin) * SampleFormBytes(destinationForm);
  }
}

VOID ConvertPlanesPreparedInRuns(const PlaneConversion& conversion, void* const* destinationPlanes,
                                 ULONG destinationFrame, const void* const* sourcePlanes, ULONG sourceFrame,
                                 ULONG frames) {
  // The pair is used only when it was found and all four plane pointers are non-null. Otherwise
  // the stored parameters go through the general path, which skips null planes.
  if (conversion.pair != nullptr && frames != 0) {
    const BYTE* sources[2] = {static_cast<const BYTE*>(sourcePlanes[0]),
                              static_cast<const BYTE*>(sourcePlanes[conversion.sourceSecondPlane])};
    BYTE* destinations[2] = {static_cast<BYTE*>(destinationPlanes[0]),
                             static_cast<BYTE*>(destinationPlanes[conversion.destinationSecondPlane])};
    if (sources[0] != nullptr && sources[1] != nullptr && destinations[0] != nullptr && destinations[1] != nullptr) {
      // Frame offsets use the whole-frame byte sizes stored when the conversion was prepared.
      const SIZE_T sourceOffset = sourceFrame * conversion.sourceFrameBytes;
      const SIZE_T destinationOffset = destinationFrame * conversion.destinationFrameBytes;
      for (int k = 0; k < 2; ++k) {
        sources[k] += sourceOffset;
        destinations[k] += destinationOffset;
      }
      conversion.pair(destinations, sources, frames);
      return;
    }
  }
  ConvertPlanesWith(g_widest, destinationPlanes, conversion.destinationPerPlane, conversion.destinationFirst,
                    destinationFrame, conversion.destinationForm, sourcePlanes, conversion.sourcePerPlane,
                    conversion.sourceFirst, sourceFrame, conversion.sourceForm, conversion.count, frames,
                    conversion.mix);
}

HRESULT ConvertPlanesInPass(CONVERSION_PASS pass, void* const* destinationPlanes, ULONG destinationPerPlane,
                            ULONG destinationFirst, ULONG destinationFrame, LONG destinationForm,
                            const void* const* sourcePlanes, ULONG sourcePerPlane, ULONG sourceFirst, ULONG sourceFrame,
                            LONG sourceForm, ULONG count, ULONG frames, BOOLEAN mix) {
  Pass chosen = PassOf(pass);
  // Unlike ConvertPlanes, this reports a pass the processor cannot run, or an invalid form, as a
  // status.
  if (chosen.runs == nullptr) {
    return E_NOTIMPL;
  }
  if (!IsValidSampleForm(sourceForm) || !IsValidSampleForm(destinationForm)) {
    return E_INVALIDARG;
  }
  ConvertPlanesWith(chosen, destinationPlanes, destinationPerPlane, destinationFirst, destinationFrame,
                    destinationForm, sourcePlanes, sourcePerPlane, sourceFirst, sourceFrame, sourceForm, count, frames,
                    mix);
  return S_OK;
}

namespace {

// Plane and place within it of channel `channel` in planes of `perPlane` channels. One and two channels a
// plane, the device's and the clients' layouts, go without a division.
ULONG PlaneOf(ULONG channel, ULONG perPlane, ULONG* within) {
  // Example: channel 5 with 2 per plane gives plane 2, place 1; with 3 per plane it gives plane 1,
  // place 2.
  ULONG plane = perPlane == 1 ? channel : perPlane == 2 ? channel >> 1 : channel / perPlane;
  *within = channel - plane * perPlane;
  return plane;
}

// The pair run for channels `source` and `target` (and the next of each), when one side is a stereo plane
// whose first channel this is and the other two one-channel planes, and the pass has such runs.
conversion::PairConverter PairFor(const Pass& pass, ULONG sourcePerPlane, ULONG sourceWithin,
                                  ULONG destinationPerPlane, ULONG targetWithin, LONG sourceForm,
                                  LONG destinationForm, BOOLEAN mix) {
  // Splits need the source at the start of a stereo plane and one-channel destination planes;
  // joins are the mirror case.
  const conversion::PairTable* table = nullptr;
  if (sourcePerPlane == 2 && sourceWithin == 0 && destinationPerPlane == 1) {
    table = pass.splits;
  } else if (sourcePerPlane == 1 && destinationPerPlane == 2 && targetWithin == 0) {
    table = pass.joins;
  }
  if (table == nullptr) {
    return nullptr;
  }
  if (!IsValidSampleForm(sourceForm) || !IsValidSampleForm(destinationForm)) {
    return nullptr;  // the plain run refuses the forms and writes nothing
  }
  int s = CodeIndex(sourceForm);
  int d = CodeIndex(destinationForm);
  // The result is null where the pass has no pair run for these forms, and the caller then falls
  // back to single runs.
  return mix ? table->mix[s][d] : table->copy[s][d];
}

VOID ConvertPlanesWith(const Pass& pass, void* const* destinationPlanes, ULONG destinationPerPlane,
                       ULONG destinationFirst, ULONG destinationFrame, LONG destinationForm,
                       const void* const* sourcePlanes, ULONG sourcePerPlane, ULONG sourceFirst, ULONG sourceFrame,
                       LONG sourceForm, ULONG count, ULONG frames, BOOLEAN mix) {
  if (frames == 0) {
    return;
  }
  // One stereo plane against two one-channel planes, whole, from their first channels: every batch a
  // client's input and every period its output. The pair run at once, without cutting the range into runs.
  if (count == 2 && sourceFirst == 0 && destinationFirst == 0 && sourcePerPlane + destinationPerPlane == 3) {
    // When no pair run exists or a plane is null, control falls through to the general loop, which
    // handles the same range channel by channel.
    conversion::PairConverter pair =
        PairFor(pass, sourcePerPlane, 0, destinationPerPlane, 0, sourceForm, destinationForm, mix);
    // The offset of the starting frame in each plane: frames × channels per plane × sample size.
    const SIZE_T sourceOffset = static_cast<SIZE_T>(sourceFrame) * sourcePerPlane * SampleFormBytes(sourceForm);
    const SIZE_T destinationOffset =
        static_cast<SIZE_T>(destinationFrame) * destinationPerPlane * SampleFormBytes(destinationForm);
    const BYTE* sources[2] = {static_cast<const BYTE*>(sourcePlanes[0]),
                              static_cast<const BYTE*>(sourcePlanes[sourcePerPlane == 1 ? 1 : 0])};
    BYTE* destinations[2] = {static_cast<BYTE*>(destinationPlanes[0]),
                             static_cast<BYTE*>(destinationPlanes[destinationPerPlane == 1 ? 1 : 0])};
    if (pair != nullptr && sources[0] != nullptr && sources[1] != nullptr && destinations[0] != nullptr &&
        destinations[1] != nullptr) {
      for (int k = 0; k < 2; ++k) {
        sources[k] += sourceOffset;
        destinations[k] += destinationOffset;
      }
      pair(destinations, sources, frames);
      return;
    }
  }
  SIZE_T sourceFrameBytes = static_cast<SIZE_T>(sourcePerPlane) * SampleFormBytes(sourceForm);
  SIZE_T destinationFrameBytes = static_cast<SIZE_T>(destinationPerPlane) * SampleFormBytes(destinationForm);
  SIZE_T sourceBytes = SampleFormBytes(sourceForm);
  SIZE_T destinationBytes = SampleFormBytes(destinationForm);
  // Each step covers the channels that fit in the current plane on both sides and in what is left
  // of the count. Example: a stereo source from channel 1 into one-channel planes from channel 0,
  // count 3. The first step is a single run of 1. The second finds a split pair from source plane
  // 1, covering the last two channels.
  for (ULONG k = 0; k < count;) {
    ULONG sourceWithin, targetWithin;
    ULONG sourcePlane = PlaneOf(sourceFirst + k, sourcePerPlane, &sourceWithin);
    ULONG targetPlane = PlaneOf(destinationFirst + k, destinationPerPlane, &targetWithin);
    ULONG run = sourcePerPlane - sourceWithin;
    run = run < destinationPerPlane - targetWithin ? run : destinationPerPlane - targetWithin;
    run = run < count - k ? run : count - k;
    const BYTE* from = static_cast<const BYTE*>(sourcePlanes[sourcePlane]);
    BYTE* to = static_cast<BYTE*>(destinationPlanes[targetPlane]);
    // A null plane on either side skips its channels and leaves them as they were.
    if (from == nullptr || to == nullptr) {
      k += run;
      continue;
    }
    from += sourceFrame * sourceFrameBytes + sourceWithin * sourceBytes;
    to += destinationFrame * destinationFrameBytes + targetWithin * destinationBytes;
    // A pair is looked for only while at least two channels remain.
    conversion::PairConverter pair =
        k + 1 < count
            ? PairFor(pass, sourcePerPlane, sourceWithin, destinationPerPlane, targetWithin, sourceForm,
                      destinationForm, mix)
            : nullptr;
    if (pair != nullptr) {
      // The next channel is the stereo plane's second and the next one-channel plane.
      const BYTE* nextFrom = sourcePerPlane == 1 ? static_cast<const BYTE*>(sourcePlanes[sourcePlane + 1]) : from;
      BYTE* nextTo = destinationPerPlane == 1 ? static_cast<BYTE*>(destinationPlanes[targetPlane + 1]) : to;
      if (nextFrom != nullptr && nextTo != nullptr) {
        if (sourcePerPlane == 1) {
          nextFrom += sourceFrame * sourceFrameBytes;
        }
        if (destinationPerPlane == 1) {
          nextTo += destinationFrame * destinationFrameBytes;
        }
        BYTE* destinations[2] = {to, nextTo};
        const BYTE* sources[2] = {from, nextFrom};
        pair(destinations, sources, frames);
        k += 2;
        continue;
      }
    }
    // Offsets are already applied to both pointers, so the first channels are 0. The stride is one
    // plane's frame.
    ConvertWith(*pass.runs, to, from, sourcePerPlane, 0, sourceForm, destinationPerPlane, 0, destinationForm, run,
                frames, mix);
    k += run;
  }
}

}  // namespace
