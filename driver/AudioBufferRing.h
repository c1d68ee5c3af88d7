// The USB audio engine's meeting point with the stream hub: the device's current configuration and rate,
// and the render ring in which every render client mixes its output at a position aligned with the
// capture stream and from which the output transfers take their packets. Captured audio is not stored:
// each batch goes straight to the hub once the stream has run for the capture start delay.
//
// Locks: the delivery lock is held across a delivery to the hub; the ring lock guards everything else and
// is the last lock of the audio path (delivery lock, then the hub's locks, then the ring lock). The hub is
// never called with the ring lock held.
#pragma once

#include <ntddk.h>
#include <winerror.h>

#include "AudioConfiguration.h"
#include "QpcTime.h"
#include "RingCopyWrapped.h"
#include "SampleRing.h"

#include "RingEngine.h"

class StreamHub;

class AudioBufferRing {
 public:
  // Flag of the first capture batch delivered after streaming restarted.
  static constexpr ULONG kRestartFlag = 0x100;
  // RingCaptureData's answer when no client takes data.
  static constexpr ULONG kNoClient = 0xFFFFFFFF;
  // RingConfigure's answer when the render ring cannot be allocated.
  static constexpr LONG kRingAllocationFailed = -3;
  // RingWriteRender's answers: no room for the period at all (it is skipped), or not yet room for it.
  static constexpr HRESULT kRenderSkipped = -2;
  static constexpr HRESULT kRenderNoRoomYet = -1;

  // An empty ring owned by `engine`, with no configuration (sequence 0xFFFFFFFF).
  explicit AudioBufferRing(RingEngine* engine);
  AudioBufferRing(const AudioBufferRing&) = delete;
  AudioBufferRing& operator=(const AudioBufferRing&) = delete;

  // The hub registers itself (and unregisters with null before it goes away).
  VOID SetHub(StreamHub* hub);
  VOID GetConfiguration(AudioConfiguration* configuration);
  RingEngine* Engine() const { return engine_; }

  // Takes a configuration while the engine is not streaming: 0, kRingAllocationFailed (the ring stays
  // empty) or E_FAIL (streaming). The render ring is sized and cleared, the hub and the engine are told.
  // At passive or dispatch level (the hardware model applies configurations under its spin lock).
  LONG RingConfigure(const AudioConfiguration* configuration);
  // Selects the rate of `index` when `*sequence` is the current configuration's (else *sequence becomes
  // the current one and nothing changes). Answers the current rate.
  ULONG RingSelectRate(ULONG* sequence, ULONG index);
  ULONG GetCurrentClockInfo(ULONG* sequence, ULONG* rateIndex);
  // position + frames output frames, wrapped at the render ring's end.
  ULONG RingAdvancePosition(ULONG position, ULONG frames);

  // One batch of captured frames from the engine, with the output frames played since the last batch:
  // answers the hub's delivery result, 1 before delivery starts, kNoClient without a hub.
  // DISPATCH_LEVEL, in the capture completion; no allocation, no waiting.
  ULONG RingCaptureData(const void* const* planes, ULONG frames, ULONG flags, ULONG played, ULONG extraFrames,
                        ULONGLONG batchTime = kNoTime);
  // Held across each delivery to the hub, which checks that its delivery runs under it.
  PKSPIN_LOCK DeliveryLock() { return &deliveryLock_; }
  // Mixes one client period into the render ring at *position and advances it: 0, kRenderSkipped,
  // kRenderNoRoomYet or E_PENDING (the client is configured for another configuration). `buffers` holds one
  // interleaved buffer of `interleavedChannels` channels, or (with 0) one buffer per output channel.
  HRESULT RingWriteRender(ULONG sequence, LONG* position, const void* const* buffers, ULONG frames,
                          ULONG bytesPerSample, ULONG interleavedChannels, ULONG firstChannel);
  // The bytes of one output transfer (named by its USB start frame) in plane `plane`. *packet comes in as
  // the caller's buffer or null and goes out as the address to send: the ring itself, the caller's buffer
  // holding a copy of a packet that crosses a page, or null when the request cannot be served.
  VOID RingFetchRender(ULONG startFrame, ULONG frames, ULONG plane, BYTE** packet, ULONG previousStartFrame,
                       ULONG previousFrames);

  // Stream start: the render ring back to silence served from its start (read, serve and alignment
  // positions), counts, request state and bounce copies reset; a restart of a stream that was delivering
  // marks the next delivered batch with kRestartFlag.
  VOID RingResetStream(BOOLEAN restart);
  // While a start submits its ring (held TRUE until it is known to stand or to have failed), delivery does
  // not begin: the bus may overtake that ring and the engine start another from its first frame, and a
  // client given capture by, or aligned on, the abandoned ring would keep its place there in the next.
  // Captured and played frames still count, so the render alignment stays true. Passive level.
  VOID RingHoldDelivery(BOOLEAN hold);
  // Stream stop: the render ring is refilled with silence and served from its start.
  VOID RingClear();
  // The session ends (its streams stop for good): a restart it left marked does not flag the next one's
  // first batch.
  VOID RingEndSession();
  // The output transfer that carried the bounce copy in `buffer` of plane `plane` completed.
  VOID RingRemoveBounce(ULONG plane, const void* buffer);

  // Captured audio goes to the hub only once this many milliseconds of frames arrived after a start. Set
  // by the hardware model before streaming.
  ULONG captureStartDelay;

 private:
  static constexpr ULONG kBounceEntries = 64;
  static constexpr ULONG kNoStartFrame = 0xFFFFFFFF;
  static constexpr ULONG kMaxFrameChannels = 64;
  // Client layouts whose render writes keep their prepared copy; clients of one device mostly share one.
  static constexpr ULONG kRenderPlans = 4;

  // A packet copied out because it crosses a page: its source range in the ring (up to the end, then from
  // the start) and the copy, kept current while the transfer is in flight.
  struct Bounce {
    ULONG plane;
    const BYTE* source;
    ULONG firstLength;
    const BYTE* planeBase;
    ULONG secondLength;
    BYTE* destination;
    BOOLEAN refreshed;
  };

  // A client layout's prepared render write, for the configuration the ring holds.
  struct RenderPlan {
    ULONG bytesPerSample;
    ULONG interleavedChannels;
    ULONG firstChannel;
    RingCopyPlan copy;
  };

  ULONG OutputFrameBytes() const { return frameBytes_; }
  const RingCopyPlan& RenderPlanLocked(ULONG bytesPerSample, ULONG interleavedChannels, ULONG firstChannel);
  ULONG RenderChannels() const;
  ULONG PacketFrames() const;
  ULONG AdvanceLocked(ULONG position, LONGLONG frames) const;
  VOID SetAm824Pattern();
  VOID RingRefreshBounces(ULONG position, ULONG frames, ULONG frameSize);
  ULONG NextBounce(ULONG index) const { return (index + 1) % kBounceEntries; }

  KSPIN_LOCK ringLock_;
  KSPIN_LOCK deliveryLock_;
  StreamHub* hub_;
  AudioConfiguration configuration_;
  ULONG frameBytes_;  // of the configuration's output frame in one render plane
  RenderPlan renderPlans_[kRenderPlans];
  ULONG renderPlanCount_;
  ULONG nextRenderPlan_;  // the entry a new layout replaces once all are taken
  ULONG rateIndex_;
  ULONG rate_;
  SampleRing render_;
  RingEngine* engine_;
  ULONG alignmentPosition_;
  ULONG lastStartFrame_;
  ULONG lastFrames_;
  ULONG servePosition_;
  ULONG earlierStartFrame_;
  ULONG earlierFrames_;
  ULONG earlierPosition_;
  ULONG capturedFrames_;
  ULONG playedFrames_;
  BOOLEAN delivering_;
  BOOLEAN deliveryHeld_;
  Bounce bounces_[kBounceEntries];
  ULONG bounceHead_;
  ULONG bounceTail_;
  BOOLEAN restartPending_;
  // AM824 output: one quadlet label per channel of a frame (audio 0x40, extra 0x80).
  BYTE am824Pattern_[4 * kMaxFrameChannels];
};
