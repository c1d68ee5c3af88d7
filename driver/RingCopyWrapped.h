// Writes frames from plane buffers into a sample ring, converting or mixing, across the ring's end.
#pragma once

#include <ntddk.h>
#include <winerror.h>

#include "ConvertFrames.h"

class SampleRing;

// Writes up to `frames` frames (as many whole frames as the ring has room for) from the source planes,
// starting at frame `sourceFrameOffset`, into the ring at its write position, and commits them.
//
// The source has `sourceChannels` channels spread evenly over `sourcePlaneCount` interleaved planes;
// `copyChannels` channels (0: all from `sourceFirstChannel`) go to ring channels from `ringFirstChannel` on.
// The ring holds `ringChannels` channels spread evenly over its planes: one interleaved plane, stereo
// planes or mono planes. Null source planes are skipped. With `mix` the samples are added to what the
// ring holds, with saturation.
//
// Returns S_OK, S_FALSE when there are no source planes, E_INVALIDARG for layouts that do not fit
// together (nothing is written) or E_NOTIMPL for a pair of forms without a conversion.
// Runs at DISPATCH_LEVEL or below; no allocation.
HRESULT RingCopyWrapped(SampleRing* ring, ULONG frames, BOOLEAN mix, ULONG ringFirstChannel, LONG ringForm,
                        ULONG ringChannels, const void* const* sourcePlanes, ULONG sourceFrameOffset,
                        LONG sourceForm, ULONG sourceChannels, ULONG sourcePlaneCount, ULONG sourceFirstChannel,
                        ULONG copyChannels);

// RingCopyWrapped's checks and routine for one layout of ring and source, made once: a client writes the same
// layout every batch or period, so it prepares when its layout is set. `ring` gives the plane count and the
// strides; a ring reallocated with others needs a new preparation.
struct RingCopyPlan {
  HRESULT refusal;  // what RingCopyWrapped answers for this layout without writing, S_OK when it writes
  BOOLEAN blockCopy;  // equal layouts and forms, every channel, no mixing: each plane one block copy
  ULONG planes;       // the ring's plane count the plan was made for
  ULONG frameBytes;   // bytes of a ring frame in one plane
  PlaneConversion conversion;
};
VOID PrepareRingCopy(RingCopyPlan* plan, const SampleRing& ring, BOOLEAN mix, ULONG ringFirstChannel, LONG ringForm,
                     ULONG ringChannels, LONG sourceForm, ULONG sourceChannels, ULONG sourcePlaneCount,
                     ULONG sourceFirstChannel, ULONG copyChannels);
// RingCopyWrapped with a prepared layout: the same result and bytes.
HRESULT RingCopyPrepared(SampleRing* ring, const RingCopyPlan& plan, ULONG frames, const void* const* sourcePlanes,
                         ULONG sourceFrameOffset);
