/*
 * AudioBufferRing holds the stream's audio configuration and rate, and a render ring of output
 * frames with one plane per group of channels. Clients write render periods into the ring at
 * frame-aligned byte positions, and output transfers fetch packets from it. Capture completions
 * consume played frames and hand captured data to the hub. ringLock_ guards this state, and
 * deliveryLock_ is taken before it wherever both are held. Calls to the hub and engine that follow
 * a configuration or rate change run after the ring lock is released, on copies made under it.
 */
#include "AudioBufferRing.h"

#include <string.h>

#include "ConvertFrames.h"
#include "QueuedSpinLock.h"
#include "RingCopyWrapped.h"
#include "StreamHub.h"

namespace {

// Output transfers point into the ring unless a packet crosses a page of the plane.
constexpr ULONG kPageBytes = 4096;
// Written into the first byte of each channel's 4-byte slot in the AM824 fill pattern: the audio
// label for output channels, the other for extra channels.
constexpr BYTE kAudioLabel = 0x40;
constexpr BYTE kExtraLabel = 0x80;

ULONG Min(ULONG a, ULONG b) { return a < b ? a : b; }

ULONG ChannelsPerFrame(const AudioConfiguration& c) {
  return c.outputChannelsPerPlane + c.outputExtraChannelsPerPlane;
}

ULONG FrameBytes(const AudioConfiguration& c) {
  // An invalid sample form gives a frame size of 0. Otherwise the size is the sample bytes times
  // the output and extra channels of one plane.
  return IsValidSampleForm(c.outputSampleBytes) ? SampleFormBytes(c.outputSampleBytes) * ChannelsPerFrame(c) : 0;
}

// One plane per group of output channels, one more when the extra channels have their own; without
// output channels the extra channels alone make the planes.
ULONG RenderPlanes(const AudioConfiguration& c) {
  // Eight output channels at two per plane give 4 planes, and two extra channels with no plane
  // size of their own add a fifth. With no outputs, four extra channels at two per plane give 2
  // planes.
  ULONG planes = c.outputChannelsPerPlane != 0 ? c.outputChannels / c.outputChannelsPerPlane : 0;
  if (c.outputChannels != 0 && c.outputExtraChannels != 0 && c.outputExtraChannelsPerPlane == 0) {
    planes += 1;
  }
  if (c.outputChannels == 0 && c.outputExtraChannelsPerPlane != 0) {
    planes += c.outputExtraChannels / c.outputExtraChannelsPerPlane;
  }
  return planes;
}

ULONG HighestRate(const AudioConfiguration& c) {
  // Stays 0 for a configuration with no rates.
  ULONG highest = 0;
  for (ULONG i = 0; i < c.rateCount; ++i) {
    highest = c.rates[i] > highest ? c.rates[i] : highest;
  }
  return highest;
}

BOOLEAN Overlaps(ULONG aStart, ULONG aLength, ULONG bStart, ULONG bLength) {
  // Ranges are half-open and an empty range never overlaps: (0, 4) and (3, 2) overlap because 0 <
  // 5 and 3 < 4, while (0, 3) and (3, 2) do not.
  return aLength != 0 && bLength != 0 && aStart < bStart + bLength && bStart < aStart + aLength;
}

}  // namespace

AudioBufferRing::AudioBufferRing(RingEngine* engine)
    : hub_(nullptr),
      configuration_{},
      frameBytes_(0),
      renderPlans_{},
      renderPlanCount_(0),
      nextRenderPlan_(0),
      rateIndex_(0),
      rate_(0),
      engine_(engine),
      alignmentPosition_(0),
      lastStartFrame_(kNoStartFrame),
      lastFrames_(0),
      servePosition_(0),
      earlierStartFrame_(kNoStartFrame),
      earlierFrames_(0),
      earlierPosition_(0),
      capturedFrames_(0),
      playedFrames_(0),
      delivering_(FALSE),
      deliveryHeld_(FALSE),
      bounces_{},
      bounceHead_(0),
      bounceTail_(0),
      restartPending_(FALSE),
      am824Pattern_{} {
  captureStartDelay = 0;
  KeInitializeSpinLock(&ringLock_);
  KeInitializeSpinLock(&deliveryLock_);
  // Until RingConfigure copies a caller's configuration, RingWriteRender and RingSelectRate
  // compare a request's sequence against this value.
  configuration_.sequence = 0xFFFFFFFF;
}

VOID AudioBufferRing::SetHub(StreamHub* hub) {
  // Same lock order as RingCaptureData, which holds deliveryLock_ across its hub call, so a hub
  // change waits for any delivery in progress to finish.
  QueuedSpinLock delivery(&deliveryLock_);
  QueuedSpinLock lock(&ringLock_);
  hub_ = hub;
}

VOID AudioBufferRing::GetConfiguration(AudioConfiguration* configuration) {
  QueuedSpinLock lock(&ringLock_);
  *configuration = configuration_;
}

LONG AudioBufferRing::RingConfigure(const AudioConfiguration* configuration) {
  // A configuration is never applied while the engine streams; the ring and its state stay as they
  // are.
  if (engine_->IsStreaming()) {
    return E_FAIL;
  }
  ULONG guardFrames = engine_->GetRingSizeFactor();
  ULONG peakDelay = engine_->GetPeakDelay();
  LONG result = 0;
  StreamHub* hub;
  AudioConfiguration applied;
  ULONG appliedRate;
  BOOLEAN rateChanged;
  {
    QueuedSpinLock lock(&ringLock_);
    configuration_ = *configuration;
    frameBytes_ = FrameBytes(configuration_);
    renderPlanCount_ = 0;
    nextRenderPlan_ = 0;
    // A new configuration with fewer rates clamps the selected index to its last rate, or to 0
    // when it has none.
    if (rateIndex_ >= configuration_.rateCount) {
      rateIndex_ = configuration_.rateCount != 0 ? configuration_.rateCount - 1 : 0;
    }
    ULONG frameBytes = OutputFrameBytes();
    // Three default periods plus the peak delay at the highest rate: 256 frames, a delay of 10 and
    // 48000 Hz give 768 + 480 = 1248 frames, or 39936 bytes at 32 bytes a frame.
    ULONGLONG lengthFrames = 3ULL * configuration_.defaultBufferFrames;
    if (configuration_.rateCount != 0) {
      lengthFrames += static_cast<ULONGLONG>(peakDelay) * HighestRate(configuration_) / 1000;
    }
    ULONGLONG size = lengthFrames * frameBytes;
    ULONGLONG guard = static_cast<ULONGLONG>(guardFrames) * frameBytes;
    // A configuration with neither inputs nor outputs asks for an empty ring.
    if (configuration_.inputChannels == 0 && configuration_.outputChannels == 0) {
      size = 0;
      guard = 0;
    }
    // Non-paged pool rather than contiguous memory: configurations are applied under the hardware model's
    // spin lock, and contiguous memory can only be given back at passive level.
    if (size > MAXULONG || guard > MAXULONG ||
        render_.Allocate(static_cast<ULONG>(size), RenderPlanes(configuration_), static_cast<ULONG>(guard), FALSE) !=
            S_OK) {
      // After a failed or oversized allocation the planes are freed and the failure is returned.
      // The configuration, rate and forwarding below still take effect.
      render_.FreePlanes();
      result = kRingAllocationFailed;
    }
    ULONG rate = configuration_.rateCount != 0 ? configuration_.rates[rateIndex_] : 0;
    rateChanged = rate != rate_;
    rate_ = rate;
    if (configuration_.outputSampleBytes == SAMPLE_FORM_AM824) {
      SetAm824Pattern();
    }
    // Every configuration empties the ring and serves from the start; earlier cached copy plans
    // were dropped above because they were built for the old layout.
    render_.Clear();
    servePosition_ = 0;
    hub = hub_;
    // Snapshots taken under the lock, so the hub and engine below see one consistent configuration
    // and rate even if another call changes them meanwhile.
    applied = configuration_;
    appliedRate = rate_;
  }
  // The hub takes its own locks, which come before the ring's.
  if (hub != nullptr) {
    hub->HubOnConfigurationChanged(applied);
  }
  engine_->SetAudioConfiguration(&applied);
  if (rateChanged && hub != nullptr) {
    hub->HubForwardRateChanged(applied.sequence, appliedRate);
  }
  return result;
}

ULONG AudioBufferRing::RingSelectRate(ULONG* sequence, ULONG index) {
  StreamHub* hub;
  ULONG rate;
  BOOLEAN changed = FALSE;
  {
    QueuedSpinLock lock(&ringLock_);
    // A stale sequence or an out-of-range index changes nothing. The caller's sequence is set to
    // the current one, and the current rate is returned.
    if (*sequence == configuration_.sequence && index < configuration_.rateCount) {
      // The lock raises the level, so the engine takes the request to passive level itself.
      if (NT_SUCCESS(engine_->SetSampleRate(*sequence, index))) {
        // The index and rate change only when the engine accepts the request; a refused request
        // returns the unchanged rate.
        rateIndex_ = index;
        rate_ = configuration_.rates[index];
        changed = TRUE;
      }
    } else {
      *sequence = configuration_.sequence;
    }
    rate = rate_;
    hub = hub_;
  }
  if (changed && hub != nullptr) {
    hub->HubForwardRateChanged(*sequence, rate);
  }
  return rate;
}

ULONG AudioBufferRing::GetCurrentClockInfo(ULONG* sequence, ULONG* rateIndex) {
  QueuedSpinLock lock(&ringLock_);
  *sequence = configuration_.sequence;
  *rateIndex = rateIndex_;
  return rate_;
}

ULONG AudioBufferRing::RingAdvancePosition(ULONG position, ULONG frames) {
  QueuedSpinLock lock(&ringLock_);
  return AdvanceLocked(position, frames);
}

ULONG AudioBufferRing::RingCaptureData(const void* const* planes, ULONG frames, ULONG flags, ULONG played,
                                       ULONG extraFrames, ULONGLONG batchTime) {
  // DISPATCH_LEVEL, in the capture completion; no allocation, no waiting.
  QueuedSpinLock delivery(&deliveryLock_);
  StreamHub* hub;
  AudioConfiguration configuration;
  ULONG alignment;
  ULONG rate;
  {
    QueuedSpinLock lock(&ringLock_);
    // Captured frames count also without a render ring, so a device without outputs still delivers.
    capturedFrames_ += frames;
    if (render_.PlaneCount() != 0) {
      ULONG frameBytes = OutputFrameBytes();
      ULONG size = render_.Size();
      ULONG start = render_.ReadPosition();
      // Played frames are turned into bytes and removed from the ring starting at its read
      // position.
      ULONGLONG consumed = static_cast<ULONGLONG>(played) * frameBytes;
      // Consume refills at most the whole ring and advances by the count modulo the size.
      render_.Consume(start, consumed <= MAXULONG ? static_cast<ULONG>(consumed)
                                                  : size + static_cast<ULONG>(consumed % size));
      // Bounce copies that overlap the consumed range are copied again from the ring.
      RingRefreshBounces(start, played, frameBytes);
      playedFrames_ += played;
      // The alignment sits ahead of the new read position by the frames captured but not yet
      // played, plus the extra frames and one packet: captured 1000, played 900, extra 0 and
      // 8-frame packets put it 108 frames ahead.
      alignmentPosition_ =
          AdvanceLocked(render_.ReadPosition(), static_cast<LONGLONG>(capturedFrames_) - playedFrames_ +
                                                    extraFrames + PacketFrames());
    }
    // Delivery starts once captured frames reach captureStartDelay at the current rate over 1000:
    // a delay of 100 at 48000 Hz waits for 4800 frames. A hold keeps it from starting but does not
    // stop a delivery already on.
    if (!delivering_ && !deliveryHeld_ &&
        capturedFrames_ >= static_cast<ULONGLONG>(captureStartDelay) * rate_ / 1000) {
      delivering_ = TRUE;
      if (restartPending_) {
        restartPending_ = FALSE;
        // Only the first delivery after a restart reset carries the restart flag; the pending mark
        // is then cleared.
        flags |= kRestartFlag;
      }
    }
    if (!delivering_) {
      // Before delivery starts the capture is counted but not passed on, and the hub is not
      // called.
      return 1;
    }
    hub = hub_;
    configuration = configuration_;
    alignment = alignmentPosition_;
    rate = rate_;
  }
  return hub != nullptr ? hub->HubDeliverWith(configuration, planes, frames, alignment, flags, rate, batchTime)
                        : kNoClient;
}

HRESULT AudioBufferRing::RingWriteRender(ULONG sequence, LONG* position, const void* const* buffers, ULONG frames,
                                         ULONG bytesPerSample, ULONG interleavedChannels, ULONG firstChannel) {
  QueuedSpinLock lock(&ringLock_);
  // A writer holding an older configuration's sequence gets E_PENDING. Without a render ring,
  // writes succeed and copy nothing.
  if (sequence != configuration_.sequence) {
    return E_PENDING;
  }
  if (render_.PlaneCount() == 0) {
    return S_OK;
  }
  ULONG frameBytes = OutputFrameBytes();
  // The position must be a frame-aligned byte offset inside the ring; the caller's position is
  // left unchanged on rejection.
  if (*position < 0 || static_cast<ULONG>(*position) >= render_.Size() ||
      static_cast<ULONG>(*position) % frameBytes != 0) {
    return E_INVALIDARG;
  }
  ULONG start = static_cast<ULONG>(*position);
  ULONG free = render_.FreeSpace(start) / frameBytes;
  ULONG largestPeriod = configuration_.defaultBufferFrames;
  // With a 256-frame period and a 256-frame write: 200 free frames skip the period and move past
  // it; 300 return kRenderNoRoomYet with the position unchanged; 600 copy it.
  if (free < largestPeriod) {
    *position = static_cast<LONG>(AdvanceLocked(start, frames));
    return kRenderSkipped;
  }
  if (free < static_cast<ULONGLONG>(frames) + largestPeriod) {
    return kRenderNoRoomYet;
  }
  render_.SetWritePosition(start);
  HRESULT result =
      RingCopyPrepared(&render_, RenderPlanLocked(bytesPerSample, interleavedChannels, firstChannel), frames, buffers, 0);
  if (SUCCEEDED(result)) {
    // After a successful copy, bounce copies overlapping the written range are refreshed; any copy
    // result other than failure is reported as S_OK.
    RingRefreshBounces(start, frames, frameBytes);
    result = S_OK;
  }
  // A period that cannot be mixed still takes its place, so the client stays aligned with capture.
  *position = static_cast<LONG>(AdvanceLocked(start, frames));
  return result;
}

VOID AudioBufferRing::RingFetchRender(ULONG startFrame, ULONG frames, ULONG plane, BYTE** packet,
                                      ULONG previousStartFrame, ULONG previousFrames) {
  // DISPATCH_LEVEL, preparing an output transfer; no allocation, no waiting.
  QueuedSpinLock lock(&ringLock_);
  // The caller's buffer becomes the bounce destination if one is needed. The packet is cleared
  // first, so each early return yields no packet.
  BYTE* buffer = *packet;
  *packet = nullptr;
  if (render_.PlaneCount() == 0) {
    return;
  }
  if (frames == 0) {
    frames = 1;
  }
  if (plane >= render_.PlaneCount()) {
    plane = 0;
  }
  // A repeated fetch of the same start frame with more frames widens the last packet's length, so
  // the next serve position advances past all of it.
  if (startFrame == lastStartFrame_ && frames > lastFrames_) {
    lastFrames_ = frames;
  }
  BOOLEAN newer;
  if (lastStartFrame_ == kNoStartFrame) {
    lastStartFrame_ = previousStartFrame;
    newer = TRUE;
  } else {
    // The signed difference keeps ordering across wrap of the frame counter: last 0xFFFFFFF0 and
    // start 0x10 differ by 0x20, so the start is newer.
    newer = static_cast<LONG>(startFrame - lastStartFrame_) > 0;
  }
  ULONG position;
  if (newer) {
    // When the previous packet is the one last served, the serve position moves past it. Otherwise
    // the previous packet is kept as the earlier one, placed after the serve position, and the new
    // packet is placed after it.
    if (previousStartFrame == lastStartFrame_) {
      servePosition_ = AdvanceLocked(servePosition_, lastFrames_);
    } else {
      earlierStartFrame_ = previousStartFrame;
      earlierFrames_ = previousFrames;
      earlierPosition_ = AdvanceLocked(servePosition_, previousFrames);
      servePosition_ = AdvanceLocked(earlierPosition_, frames);
    }
    lastStartFrame_ = startFrame;
    lastFrames_ = frames;
    position = servePosition_;
  } else if (startFrame == lastStartFrame_) {
    position = servePosition_;
  } else if (startFrame == earlierStartFrame_) {
    position = earlierPosition_;
  } else {
    // A start frame matching neither the last nor the earlier packet gets no packet.
    return;
  }

  BYTE* base = render_.Plane(plane);
  ULONG size = render_.Size();
  ULONGLONG bytes = static_cast<ULONGLONG>(OutputFrameBytes()) * frames;
  ULONGLONG end = position + bytes;
  // A packet at byte 4000 of 192 bytes ends at 4192 and crosses a page. A packet past the ring's
  // size plus its guard cannot be read in place.
  BOOLEAN crossesPage = position / kPageBytes != (end - 1) / kPageBytes;
  BOOLEAN pastMirror = end > static_cast<ULONGLONG>(size) + render_.Guard();
  // A bounce needs a caller buffer, a free queue slot and a packet no longer than the ring. The
  // copy is split at the ring's end, with the remainder taken from the plane's start. Without a
  // bounce the packet points into the ring, unless it runs past the guard, in which case none is
  // given.
  if (buffer != nullptr && (crossesPage || pastMirror) && NextBounce(bounceTail_) != bounceHead_ && bytes <= size) {
    ULONG first = static_cast<ULONG>(bytes < size - position ? bytes : size - position);
    ULONG second = static_cast<ULONG>(bytes) - first;
    memcpy(buffer, base + position, first);
    memcpy(buffer + first, base, second);
    bounces_[bounceTail_] = {plane, base + position, first, base, second, buffer, FALSE};
    bounceTail_ = NextBounce(bounceTail_);
    *packet = buffer;
  } else if (!pastMirror) {
    *packet = base + position;
  }
}

VOID AudioBufferRing::RingResetStream(BOOLEAN restart) {
  QueuedSpinLock lock(&ringLock_);
  // A batch that completed after the last stop consumed render frames and moved the alignment; the new
  // stream serves from the start, so its clients must write from there too.
  render_.Clear();
  servePosition_ = 0;
  alignmentPosition_ = 0;
  capturedFrames_ = 0;
  playedFrames_ = 0;
  lastStartFrame_ = kNoStartFrame;
  lastFrames_ = 0;
  earlierStartFrame_ = kNoStartFrame;
  earlierFrames_ = 0;
  bounceHead_ = 0;
  bounceTail_ = 0;
  // A restart mark is left only when delivery was on, so the next delivery can be flagged;
  // delivery then waits for the start delay again.
  if (restart && delivering_) {
    restartPending_ = TRUE;
  }
  delivering_ = FALSE;
}

VOID AudioBufferRing::RingHoldDelivery(BOOLEAN hold) {
  QueuedSpinLock lock(&ringLock_);
  // Only keeps delivery from starting in RingCaptureData; a delivery already on continues.
  deliveryHeld_ = hold;
}

VOID AudioBufferRing::RingClear() {
  QueuedSpinLock lock(&ringLock_);
  // Unlike RingResetStream, counters, packet history, bounces and delivery state are kept.
  render_.Clear();
  servePosition_ = 0;
  alignmentPosition_ = 0;
}

VOID AudioBufferRing::RingEndSession() {
  QueuedSpinLock lock(&ringLock_);
  // Drops a pending restart mark so a later stream's first delivery is not flagged.
  restartPending_ = FALSE;
}

VOID AudioBufferRing::RingRemoveBounce(ULONG plane, const void* buffer) {
  QueuedSpinLock lock(&ringLock_);
  ULONG found = bounceHead_;
  // Entries match on plane and destination buffer; without a match nothing changes.
  while (found != bounceTail_ && !(bounces_[found].plane == plane && bounces_[found].destination == buffer)) {
    found = NextBounce(found);
  }
  if (found == bounceTail_) {
    return;
  }
  bounces_[found] = Bounce{};
  // With head 2, tail 6 and the match at 4, entries 2 and 3 move to 3 and 4, slot 2 is cleared and
  // the head becomes 3.
  if (found >= bounceHead_) {
    // Not wrapped: the entries before it move one place on, and the queue starts one later.
    for (ULONG i = found; i != bounceHead_; --i) {
      bounces_[i] = bounces_[i - 1];
    }
    bounces_[bounceHead_] = Bounce{};
    bounceHead_ = NextBounce(bounceHead_);
  } else {
    // Wrapped: the entries after it move one place back, and the queue ends one earlier.
    for (ULONG i = found; NextBounce(i) != bounceTail_; i = NextBounce(i)) {
      bounces_[i] = bounces_[NextBounce(i)];
    }
    bounceTail_ = (bounceTail_ + kBounceEntries - 1) % kBounceEntries;
    bounces_[bounceTail_] = Bounce{};
  }
}

const RingCopyPlan& AudioBufferRing::RenderPlanLocked(ULONG bytesPerSample, ULONG interleavedChannels,
                                                      ULONG firstChannel) {
  // Plans are cached by sample bytes, interleaving and first channel. When all slots are taken,
  // they are overwritten in turn from nextRenderPlan_.
  for (ULONG i = 0; i < renderPlanCount_; ++i) {
    const RenderPlan& plan = renderPlans_[i];
    if (plan.bytesPerSample == bytesPerSample && plan.interleavedChannels == interleavedChannels &&
        plan.firstChannel == firstChannel) {
      return plan.copy;
    }
  }
  ULONG slot;
  if (renderPlanCount_ < kRenderPlans) {
    slot = renderPlanCount_++;
  } else {
    slot = nextRenderPlan_;
    nextRenderPlan_ = (nextRenderPlan_ + 1) % kRenderPlans;
  }
  RenderPlan& plan = renderPlans_[slot];
  plan.bytesPerSample = bytesPerSample;
  plan.interleavedChannels = interleavedChannels;
  plan.firstChannel = firstChannel;
  // One interleaved buffer of the client's channels, or one buffer per output channel.
  ULONG sourceChannels = interleavedChannels != 0 ? interleavedChannels : configuration_.outputChannels;
  ULONG sourcePlanes = interleavedChannels != 0 ? 1 : configuration_.outputChannels;
  PrepareRingCopy(&plan.copy, render_, TRUE, firstChannel, configuration_.outputSampleBytes, RenderChannels(),
                  static_cast<LONG>(bytesPerSample), sourceChannels, sourcePlanes, 0, sourceChannels);
  return plan.copy;
}

ULONG AudioBufferRing::RenderChannels() const { return render_.PlaneCount() * ChannelsPerFrame(configuration_); }

ULONG AudioBufferRing::PacketFrames() const {
  // The packet size at the current rate, or 0 without rates or a per-rate table.
  return configuration_.rateCount != 0 && configuration_.ratePacketFrames != nullptr
             ? configuration_.ratePacketFrames[rateIndex_]
             : 0;
}

ULONG AudioBufferRing::AdvanceLocked(ULONG position, LONGLONG frames) const {
  kernel::AssertHeld(&ringLock_);
  // Positions are bytes, so frames are scaled by the output frame size. Without a ring, the sum is
  // returned unwrapped.
  LONGLONG advanced = static_cast<LONGLONG>(position) + frames * OutputFrameBytes();
  ULONG size = render_.Size();
  if (render_.PlaneCount() == 0 || size == 0) {
    return static_cast<ULONG>(advanced);
  }
  // Advances of a period or a batch wrap at most once: no division for those.
  if (advanced >= 0 && advanced < 2LL * size) {
    // Size 1000, position 900 and 5 frames of 32 bytes give 1060, returned as 60.
    return static_cast<ULONG>(advanced < size ? advanced : advanced - size);
  }
  LONGLONG wrapped = advanced % size;
  // A negative advance wraps backward: -100 gives -100 % 1000 = -100, returned as 900.
  return static_cast<ULONG>(wrapped < 0 ? wrapped + size : wrapped);
}

VOID AudioBufferRing::SetAm824Pattern() {
  ULONG channels = ChannelsPerFrame(configuration_);
  // The pattern is built only for 1 to kMaxFrameChannels channels; otherwise the previous fill
  // pattern stays.
  if (channels == 0 || channels > kMaxFrameChannels) {
    return;
  }
  memset(am824Pattern_, 0, sizeof am824Pattern_);
  for (ULONG c = 0; c < channels; ++c) {
    am824Pattern_[4 * c] = c < configuration_.outputChannelsPerPlane ? kAudioLabel : kExtraLabel;
  }
  // One 4-byte slot per channel of a frame, handed to the render ring as its fill pattern.
  render_.SetFillPattern(0, am824Pattern_, 4 * channels);
}

VOID AudioBufferRing::RingRefreshBounces(ULONG position, ULONG frames, ULONG frameSize) {
  ULONG size = render_.Size();
  if (size == 0 || bounceHead_ == bounceTail_) {
    return;
  }
  ULONGLONG total = static_cast<ULONGLONG>(frames) * frameSize;
  // The changed range is capped at the ring's size and split at its end: a head from the position
  // and a tail from offset 0.
  ULONG length = total < size ? static_cast<ULONG>(total) : size;
  ULONG head = Min(length, size - position);
  ULONG tail = length - head;
  for (ULONG i = bounceHead_; i != bounceTail_; i = NextBounce(i)) {
    Bounce& bounce = bounces_[i];
    ULONG offset = static_cast<ULONG>(bounce.source - bounce.planeBase);
    // Each bounce covers two pieces, one from its source offset and one from the plane's start;
    // any overlap with either changed piece recopies the whole bounce and marks it refreshed.
    BOOLEAN touched = Overlaps(position, head, offset, bounce.firstLength) ||
                      Overlaps(position, head, 0, bounce.secondLength) ||
                      Overlaps(0, tail, offset, bounce.firstLength) || Overlaps(0, tail, 0, bounce.secondLength);
    if (touched) {
      bounce.refreshed = TRUE;
      memcpy(bounce.destination, bounce.source, bounce.firstLength);
      memcpy(bounce.destination + bounce.firstLength, bounce.planeBase, bounce.secondLength);
    }
  }
}
