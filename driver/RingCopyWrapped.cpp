#include "RingCopyWrapped.h"

#include "ConvertFrames.h"
#include "SampleRing.h"

namespace {

ULONG Min(ULONG a, ULONG b) { return a < b ? a : b; }

// Quotient and remainder by a non-zero width (channels, planes, frame bytes): mostly a power of two, so
// mostly a shift and a mask rather than a division, on every write into the ring.
ULONG Over(ULONG n, ULONG width) { return (width & (width - 1)) == 0 ? n >> __builtin_ctz(width) : n / width; }
ULONG Modulo(ULONG n, ULONG width) { return (width & (width - 1)) == 0 ? n & (width - 1) : n % width; }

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
  if (!IsValidSampleForm(ringForm) || !IsValidSampleForm(sourceForm) || Modulo(sourceChannels, sourcePlaneCount) != 0 ||
      copyChannels == 0 || sourceFirstChannel >= sourceChannels ||
      copyChannels > sourceChannels - sourceFirstChannel || ringPlanes == 0 || Modulo(ringChannels, ringPlanes) != 0 ||
      ringFirstChannel >= ringChannels || copyChannels > ringChannels - ringFirstChannel ||
      (sourcePlaneCount >= 2 && ringPlanes >= 2 && sourceChannels != ringChannels) || !ring->AllStridesOne()) {
    return E_INVALIDARG;
  }
  ULONG perSourcePlane = Over(sourceChannels, sourcePlaneCount);
  if (sourcePlaneCount > 1 && sourceFirstChannel != 0 &&
      (Modulo(sourceFirstChannel, perSourcePlane) != 0 || Modulo(copyChannels, perSourcePlane) != 0)) {
    return E_INVALIDARG;
  }
  ULONG perRingPlane = Over(ringChannels, ringPlanes);
  if (ringPlanes != 1 && perRingPlane != 2 && perRingPlane != 1) {
    return E_INVALIDARG;
  }
  ULONG frameBytes = perRingPlane * SampleFormBytes(ringForm);
  if (Modulo(ring->Size(), frameBytes) != 0 || Modulo(ring->WritePosition(), frameBytes) != 0) {
    return E_INVALIDARG;
  }
  if (!CanConvertFrames(sourceForm, ringForm, mix)) {
    return E_NOTIMPL;
  }
  frames = Min(frames, Over(ring->FreeSpace(SampleRing::kWritePosition), frameBytes));

  // Equal layouts and forms, every channel, no mixing: each plane is one block copy.
  if (!mix && ringPlanes == sourcePlaneCount && ringForm == sourceForm && ringChannels == sourceChannels &&
      ringFirstChannel == 0 && sourceFirstChannel == 0 && copyChannels == sourceChannels) {
    return ring->WritePlanes(sourcePlanes, sourceFrameOffset * frameBytes, frames * frameBytes);
  }

  void* planes[SampleRing::kMaxPlanes];
  for (ULONG k = 0; k < ringPlanes; ++k) {
    planes[k] = ring->Plane(k);
  }
  ULONG start = ring->WritePosition();
  ULONG startFrame = Over(start, frameBytes);
  ULONG beforeEnd = Min(frames, Over(ring->Size(), frameBytes) - startFrame);
  ConvertPlanes(planes, perRingPlane, ringFirstChannel, startFrame, ringForm, sourcePlanes, perSourcePlane,
                sourceFirstChannel, sourceFrameOffset, sourceForm, copyChannels, beforeEnd, mix);
  if (beforeEnd < frames) {
    ConvertPlanes(planes, perRingPlane, ringFirstChannel, 0, ringForm, sourcePlanes, perSourcePlane,
                  sourceFirstChannel, sourceFrameOffset + beforeEnd, sourceForm, copyChannels, frames - beforeEnd, mix);
  }
  return ring->CommitWrite(start, frames * frameBytes);
}
