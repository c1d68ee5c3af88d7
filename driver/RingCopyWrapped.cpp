#include "RingCopyWrapped.h"

#include "ConvertFrames.h"
#include "SampleRing.h"

namespace {

ULONG Min(ULONG a, ULONG b) { return a < b ? a : b; }

struct Channels {
  ULONG first;     // first channel used
  ULONG perPlane;  // channels interleaved in each plane
};

// Converts `frames` frames of `count` channels into the ring at byte `position` of its planes. The channel
// range is cut into runs that stay inside one source plane and one ring plane; each run is one conversion.
void CopyRuns(SampleRing* ring, ULONG position, ULONG frames, BOOLEAN mix, Channels to, LONG ringForm,
              const void* const* sourcePlanes, ULONG sourceFrame, Channels from, LONG sourceForm, ULONG count) {
  SIZE_T sourceFrameBytes = static_cast<SIZE_T>(from.perPlane) * SampleFormBytes(sourceForm);
  for (ULONG k = 0; k < count;) {
    ULONG source = from.first + k;
    ULONG target = to.first + k;
    ULONG sourceWithin = source % from.perPlane;
    ULONG targetWithin = target % to.perPlane;
    ULONG run = Min(Min(from.perPlane - sourceWithin, to.perPlane - targetWithin), count - k);
    const BYTE* plane = static_cast<const BYTE*>(sourcePlanes[source / from.perPlane]);
    if (plane != nullptr) {
      ConvertFrames(ring->Plane(target / to.perPlane) + position, plane + sourceFrame * sourceFrameBytes,
                    from.perPlane, sourceWithin, sourceForm, to.perPlane, targetWithin, ringForm, run, frames, mix);
    }
    k += run;
  }
}

}  // namespace

HRESULT RingCopyWrapped(SampleRing* ring, ULONG frames, BOOLEAN mix, ULONG ringFirstChannel, LONG ringForm,
                        ULONG ringChannels, const void* const* sourcePlanes, ULONG sourceFrameOffset,
                        LONG sourceForm, ULONG sourceChannels, ULONG sourcePlaneCount, ULONG sourceFirstChannel,
                        ULONG copyChannels) {
  if (sourcePlaneCount == 0) {
    return S_FALSE;
  }
  if (ring == nullptr || sourcePlanes == nullptr) {
    return E_POINTER;
  }
  if (copyChannels == 0 && sourceFirstChannel < sourceChannels) {
    copyChannels = sourceChannels - sourceFirstChannel;
  }
  ULONG ringPlanes = ring->PlaneCount();
  if (!IsValidSampleForm(ringForm) || !IsValidSampleForm(sourceForm) || sourceChannels % sourcePlaneCount != 0 ||
      copyChannels == 0 || sourceFirstChannel >= sourceChannels ||
      copyChannels > sourceChannels - sourceFirstChannel || ringPlanes == 0 || ringChannels % ringPlanes != 0 ||
      ringFirstChannel >= ringChannels || copyChannels > ringChannels - ringFirstChannel ||
      (sourcePlaneCount >= 2 && ringPlanes >= 2 && sourceChannels != ringChannels) || !ring->AllStridesOne()) {
    return E_INVALIDARG;
  }
  ULONG perSourcePlane = sourceChannels / sourcePlaneCount;
  if (sourcePlaneCount > 1 && sourceFirstChannel != 0 &&
      (sourceFirstChannel % perSourcePlane != 0 || copyChannels % perSourcePlane != 0)) {
    return E_INVALIDARG;
  }
  ULONG perRingPlane = ringChannels / ringPlanes;
  if (ringPlanes != 1 && perRingPlane != 2 && perRingPlane != 1) {
    return E_INVALIDARG;
  }
  ULONG frameBytes = perRingPlane * SampleFormBytes(ringForm);
  if (ring->Size() % frameBytes != 0 || ring->WritePosition() % frameBytes != 0) {
    return E_INVALIDARG;
  }
  if (!CanConvertFrames(sourceForm, ringForm, mix)) {
    return E_NOTIMPL;
  }
  frames = Min(frames, ring->FreeSpace(SampleRing::kWritePosition) / frameBytes);

  // Equal layouts and forms, every channel, no mixing: each plane is one block copy.
  if (!mix && ringPlanes == sourcePlaneCount && ringForm == sourceForm && ringChannels == sourceChannels &&
      ringFirstChannel == 0 && sourceFirstChannel == 0 && copyChannels == sourceChannels) {
    return ring->WritePlanes(sourcePlanes, sourceFrameOffset * frameBytes, frames * frameBytes);
  }

  ULONG start = ring->WritePosition();
  ULONG beforeEnd = Min(frames, (ring->Size() - start) / frameBytes);
  Channels to = {ringFirstChannel, perRingPlane};
  Channels from = {sourceFirstChannel, perSourcePlane};
  CopyRuns(ring, start, beforeEnd, mix, to, ringForm, sourcePlanes, sourceFrameOffset, from, sourceForm,
           copyChannels);
  CopyRuns(ring, 0, frames - beforeEnd, mix, to, ringForm, sourcePlanes, sourceFrameOffset + beforeEnd, from,
           sourceForm, copyChannels);
  return ring->CommitWrite(start, frames * frameBytes);
}
