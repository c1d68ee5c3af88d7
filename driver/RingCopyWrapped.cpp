/*
 * Copies or converts frames from a source's planes into a sample ring's free space, wrapping at
 * the ring's end. PrepareRingCopy checks both layouts once and records in a RingCopyPlan either a
 * refusal, a plain block copy or a per-plane conversion. RingCopyPrepared rechecks the ring
 * against that plan, clamps the frame count to the free space and commits the write.
 * RingCopyWrapped does both in one call.
 */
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

// The refusal starts as E_INVALIDARG, so every early return below leaves that unless it sets
// another.
VOID PrepareRingCopy(RingCopyPlan* plan, const SampleRing& ring, BOOLEAN mix, ULONG ringFirstChannel, LONG ringForm,
                     ULONG ringChannels, LONG sourceForm, ULONG sourceChannels, ULONG sourcePlaneCount,
                     ULONG sourceFirstChannel, ULONG copyChannels) {
  *plan = {};
  plan->planes = ring.PlaneCount();
  plan->refusal = E_INVALIDARG;
  // No source planes means nothing to copy: S_FALSE, before any layout is checked.
  if (sourcePlaneCount == 0) {
    plan->refusal = S_FALSE;
    return;
  }
  // copyChannels 0 takes every channel from the first on: 8 source channels from channel 2 gives
  // 6.
  if (copyChannels == 0 && sourceFirstChannel < sourceChannels) {
    copyChannels = sourceChannels - sourceFirstChannel;
  }
  ULONG ringPlanes = ring.PlaneCount();
  // Two planar sides must have equal channel counts; the ring's strides must all be one.
  if (!IsValidSampleForm(ringForm) || !IsValidSampleForm(sourceForm) || Modulo(sourceChannels, sourcePlaneCount) != 0 ||
      copyChannels == 0 || sourceFirstChannel >= sourceChannels ||
      copyChannels > sourceChannels - sourceFirstChannel || ringPlanes == 0 || Modulo(ringChannels, ringPlanes) != 0 ||
      ringFirstChannel >= ringChannels || copyChannels > ringChannels - ringFirstChannel ||
      (sourcePlaneCount >= 2 && ringPlanes >= 2 && sourceChannels != ringChannels) || !ring.AllStridesOne()) {
    return;
  }
  ULONG perSourcePlane = Over(sourceChannels, sourcePlaneCount);
  // A planar source copied from a later channel must start at a plane and take whole planes: 8
  // channels in 4 planes allow first channel 2 with 4 channels, not first channel 1.
  if (sourcePlaneCount > 1 && sourceFirstChannel != 0 &&
      (Modulo(sourceFirstChannel, perSourcePlane) != 0 || Modulo(copyChannels, perSourcePlane) != 0)) {
    return;
  }
  ULONG perRingPlane = Over(ringChannels, ringPlanes);
  // A ring of several planes holds one or two channels in each.
  if (ringPlanes != 1 && perRingPlane != 2 && perRingPlane != 1) {
    return;
  }
  // The bytes of one frame in one ring plane: 2 channels of a 4-byte form make 8.
  plan->frameBytes = perRingPlane * SampleFormBytes(ringForm);
  if (!CanConvertFrames(sourceForm, ringForm, mix)) {
    plan->refusal = E_NOTIMPL;
    return;
  }
  plan->refusal = S_OK;
  // Identical layouts with nothing mixed copy raw bytes, no conversion.
  plan->blockCopy = !mix && ringPlanes == sourcePlaneCount && ringForm == sourceForm && ringChannels == sourceChannels &&
                    ringFirstChannel == 0 && sourceFirstChannel == 0 && copyChannels == sourceChannels;
  PreparePlaneConversion(&plan->conversion, perRingPlane, ringFirstChannel, ringForm, perSourcePlane,
                         sourceFirstChannel, sourceForm, copyChannels, mix);
}

HRESULT RingCopyPrepared(SampleRing* ring, const RingCopyPlan& plan, ULONG frames, const void* const* sourcePlanes,
                         ULONG sourceFrameOffset) {
  // S_FALSE passes through before the pointers are checked.
  if (plan.refusal == S_FALSE) {
    return S_FALSE;
  }
  if (ring == nullptr || sourcePlanes == nullptr) {
    return E_POINTER;
  }
  // What the ring holds now: its size and write position in whole frames, and the layout it was planned for.
  const ULONG frameBytes = plan.frameBytes;
  // E_NOTIMPL waits until after the ring check, so a ring that no longer matches answers
  // E_INVALIDARG first.
  if (plan.refusal != S_OK && plan.refusal != E_NOTIMPL) {
    return plan.refusal;
  }
  // The ring must still have the planned planes and sit on whole frames, in size and write
  // position.
  if (ring->PlaneCount() != plan.planes || !ring->AllStridesOne() || Modulo(ring->Size(), frameBytes) != 0 ||
      Modulo(ring->WritePosition(), frameBytes) != 0) {
    return E_INVALIDARG;
  }
  if (plan.refusal != S_OK) {
    return plan.refusal;
  }
  // Frames beyond the free space are not written.
  frames = Min(frames, Over(ring->FreeSpace(SampleRing::kWritePosition), frameBytes));
  if (plan.blockCopy) {
    return ring->WritePlanes(sourcePlanes, sourceFrameOffset * frameBytes, frames * frameBytes);
  }
  void* planes[SampleRing::kMaxPlanes];
  for (ULONG k = 0; k < plan.planes; ++k) {
    planes[k] = ring->Plane(k);
  }
  ULONG start = ring->WritePosition();
  ULONG startFrame = Over(start, frameBytes);
  // Split at the ring's end: 25 frames written at frame 90 of a 100-frame ring go as 10, then 15
  // from frame 0.
  ULONG beforeEnd = Min(frames, Over(ring->Size(), frameBytes) - startFrame);
  ConvertPlanesPrepared(plan.conversion, planes, startFrame, sourcePlanes, sourceFrameOffset, beforeEnd);
  if (beforeEnd < frames) {
    ConvertPlanesPrepared(plan.conversion, planes, 0, sourcePlanes, sourceFrameOffset + beforeEnd, frames - beforeEnd);
  }
  // One commit from the original start covers both parts.
  return ring->CommitWrite(start, frames * frameBytes);
}

HRESULT RingCopyWrapped(SampleRing* ring, ULONG frames, BOOLEAN mix, ULONG ringFirstChannel, LONG ringForm,
                        ULONG ringChannels, const void* const* sourcePlanes, ULONG sourceFrameOffset,
                        LONG sourceForm, ULONG sourceChannels, ULONG sourcePlaneCount, ULONG sourceFirstChannel,
                        ULONG copyChannels) {
  if (sourcePlaneCount == 0) {
    return S_FALSE;
  }
  // Checked here as well, because PrepareRingCopy reads the ring before RingCopyPrepared could
  // refuse a null one.
  if (ring == nullptr || sourcePlanes == nullptr) {
    return E_POINTER;
  }
  RingCopyPlan plan;
  PrepareRingCopy(&plan, *ring, mix, ringFirstChannel, ringForm, ringChannels, sourceForm, sourceChannels,
                  sourcePlaneCount, sourceFirstChannel, copyChannels);
  return RingCopyPrepared(ring, plan, frames, sourcePlanes, sourceFrameOffset);
}
