// Writes frames from plane buffers into a sample ring, converting or mixing, across the ring's end.
#pragma once

#include <ntddk.h>
#include <winerror.h>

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
