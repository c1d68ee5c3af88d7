// Sample forms and the one conversion every audio copy of the driver goes through.
#pragma once

#include <ntddk.h>
#include <winerror.h>

// A sample form is a signed width code: the magnitude is the container size in bytes, a negative code
// means big-endian.
enum : LONG {
  SAMPLE_FORM_INT16 = 2,      // 16-bit little-endian signed
  SAMPLE_FORM_INT24 = 3,      // 24-bit little-endian signed, packed in 3 bytes
  SAMPLE_FORM_INT32 = 4,      // 32-bit little-endian signed; 24-bit audio sits in the upper three bytes
  SAMPLE_FORM_INT16_BE = -2,  // 16-bit big-endian
  SAMPLE_FORM_INT24_BE = -3,  // 24-bit big-endian, packed in 3 bytes
  SAMPLE_FORM_AM824 = -4,     // big-endian quadlet: label 0x40, then the 24-bit sample, most significant first
};

BOOLEAN IsValidSampleForm(LONG form);

// Container size in bytes of a valid form.
inline ULONG SampleFormBytes(LONG form) { return static_cast<ULONG>(form < 0 ? -form : form); }

// Whether ConvertFrames has a conversion (copy or mix) from one valid form to another.
BOOLEAN CanConvertFrames(LONG sourceForm, LONG destinationForm, BOOLEAN mix);

// Copies or mixes `frames` frames of `channelCount` channels between two interleaved buffers. Sample
// (f x sourceChannels + sourceFirst + k) becomes sample (f x destinationChannels + destinationFirst + k).
// Mixing adds the converted value to the destination and saturates at the destination's full scale.
// Returns S_OK, E_POINTER, E_INVALIDARG (no channels, a channel range beyond its side, an invalid form) or
// E_NOTIMPL (a pair of forms without a conversion); nothing is written unless the result is S_OK.
// Runs at any IRQL; no allocation.
HRESULT ConvertFrames(void* destination, const void* source, ULONG sourceChannels, ULONG sourceFirst,
                      LONG sourceForm, ULONG destinationChannels, ULONG destinationFirst, LONG destinationForm,
                      ULONG channelCount, ULONG frames, BOOLEAN mix);

// The instruction sets a conversion pass may use. ConvertFrames runs in the widest pass the processor offers,
// chosen once; every pass gives the same bytes and touches only the samples' own bytes.
enum CONVERSION_PASS : LONG {
  ConversionPassPortable,  // 128-bit vectors, on every processor
  ConversionPassAvx2,      // 256-bit vectors with byte shuffles, where the processor has them
  ConversionPassAvx512,    // 512-bit vectors with byte permutations and masked ends, where it has those
};

BOOLEAN IsConversionPassOffered(CONVERSION_PASS pass);

// ConvertFrames in a given pass; E_NOTIMPL when the processor does not offer it.
HRESULT ConvertFramesInPass(CONVERSION_PASS pass, void* destination, const void* source, ULONG sourceChannels,
                            ULONG sourceFirst, LONG sourceForm, ULONG destinationChannels, ULONG destinationFirst,
                            LONG destinationForm, ULONG channelCount, ULONG frames, BOOLEAN mix);

// ConvertFrames between two sides spread over planes: `count` channels from source channel `sourceFirst`
// go to destination channels from `destinationFirst`, each side being planes of `...PerPlane` interleaved
// channels read or written from frame `...Frame` on. The channel range is cut into runs that stay inside
// one plane on each side; a run whose plane is null on either side is skipped. The caller has checked the
// ranges and the pair of forms. Runs at any IRQL; no allocation.
VOID ConvertPlanes(void* const* destinationPlanes, ULONG destinationPerPlane, ULONG destinationFirst,
                   ULONG destinationFrame, LONG destinationForm, const void* const* sourcePlanes, ULONG sourcePerPlane,
                   ULONG sourceFirst, ULONG sourceFrame, LONG sourceForm, ULONG count, ULONG frames, BOOLEAN mix);

// One ConvertPlanes layout (both sides' planes, forms and channel range) with its routine chosen once: a
// stream client converts every batch and every period alike, so it looks the routine up when its layout is
// set, not on every call. Filled by PreparePlaneConversion, run by ConvertPlanesPrepared.
struct PlaneConversion {
  ULONG destinationPerPlane;
  ULONG destinationFirst;
  LONG destinationForm;
  ULONG sourcePerPlane;
  ULONG sourceFirst;
  LONG sourceForm;
  ULONG count;
  BOOLEAN mix;
  // The run that converts the whole range at once (a stereo plane against two one-channel planes), or null:
  // each call then cuts the range into runs.
  VOID (*pair)(BYTE* const* destinations, const BYTE* const* sources, ULONG frames);
  ULONG sourceSecondPlane;       // the plane of the pair's second source channel
  ULONG destinationSecondPlane;  // the plane of the pair's second destination channel
  SIZE_T sourceFrameBytes;       // bytes of a frame in one source plane
  SIZE_T destinationFrameBytes;  // bytes of a frame in one destination plane
  // The run that converts the whole range when it lies inside one plane on each side (an interleaved
  // stream, or one channel of it), or null. A 96-frame mix into the render ring takes a few dozen cycles,
  // and checking and looking up a dozen arguments on every call would add a good part of that again.
  typedef HRESULT (*Run)(BYTE* destination, const BYTE* source, SIZE_T sourceStep, SIZE_T destinationStep,
                         ULONG channels, ULONG frames);
  Run run;
  ULONG sourcePlane;  // the run's plane on each side
  ULONG destinationPlane;
  SIZE_T sourceRunOffset;  // bytes from a frame's start in its plane to the run's first sample
  SIZE_T destinationRunOffset;
};
// Prepares `conversion` for ConvertPlanes's arguments other than the planes, frames and frame counts, in
// the pass ConvertPlanes runs. The caller has checked the ranges and the pair of forms, as for ConvertPlanes.
VOID PreparePlaneConversion(PlaneConversion* conversion, ULONG destinationPerPlane, ULONG destinationFirst,
                            LONG destinationForm, ULONG sourcePerPlane, ULONG sourceFirst, LONG sourceForm,
                            ULONG count, BOOLEAN mix);
// ConvertPlanesPrepared for a layout without one run: a pair, or a range cut into runs.
VOID ConvertPlanesPreparedInRuns(const PlaneConversion& conversion, void* const* destinationPlanes,
                                 ULONG destinationFrame, const void* const* sourcePlanes, ULONG sourceFrame,
                                 ULONG frames);
// ConvertPlanes with a prepared layout: the same bytes, without looking anything up. Inline, so a layout with
// one run (the render ring's writes) calls that run straight from its caller.
inline VOID ConvertPlanesPrepared(const PlaneConversion& conversion, void* const* destinationPlanes,
                                  ULONG destinationFrame, const void* const* sourcePlanes, ULONG sourceFrame,
                                  ULONG frames) {
  if (conversion.run == nullptr) {
    ConvertPlanesPreparedInRuns(conversion, destinationPlanes, destinationFrame, sourcePlanes, sourceFrame, frames);
    return;
  }
  const BYTE* from = static_cast<const BYTE*>(sourcePlanes[conversion.sourcePlane]);
  BYTE* to = static_cast<BYTE*>(destinationPlanes[conversion.destinationPlane]);
  if (frames != 0 && from != nullptr && to != nullptr) {
    conversion.run(to + destinationFrame * conversion.destinationFrameBytes + conversion.destinationRunOffset,
                   from + sourceFrame * conversion.sourceFrameBytes + conversion.sourceRunOffset,
                   conversion.sourceFrameBytes, conversion.destinationFrameBytes, conversion.count, frames);
  }
}
// ConvertPlanes in a given pass; E_NOTIMPL when the processor does not offer it, E_INVALIDARG (nothing
// written) for a form that is not one.
HRESULT ConvertPlanesInPass(CONVERSION_PASS pass, void* const* destinationPlanes, ULONG destinationPerPlane,
                            ULONG destinationFirst, ULONG destinationFrame, LONG destinationForm,
                            const void* const* sourcePlanes, ULONG sourcePerPlane, ULONG sourceFirst, ULONG sourceFrame,
                            LONG sourceForm, ULONG count, ULONG frames, BOOLEAN mix);
