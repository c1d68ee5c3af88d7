// A capture pin's or an ASIO buffer exchange's stream-hub client: the hub converts captured frames into the
// buffers its owner supplies one period at a time, keeps what arrives beyond the period in a backlog ring
// of two periods, and (for an exchange) writes the owner's output period into the render ring.
#pragma once

#include <ntddk.h>
#include <winerror.h>

#include "AudioConfiguration.h"
#include "ConvertFrames.h"
#include "RingCopyWrapped.h"
#include "SampleRing.h"
#include "StreamClient.h"
#include "StreamClientOwner.h"

struct BufferedStreamClient : StreamClient {
  // Output state of the current period.
  static constexpr LONG kOutputNone = 0;     // nothing handed over: the period plays silence
  static constexpr LONG kOutputHanded = 1;   // handed over, not yet in the render ring
  static constexpr LONG kOutputWritten = 2;  // in the render ring
  // Fill before the owner first gave buffers: reads as a completed period.
  static constexpr ULONG kNoBuffers = 0xFFFFFFFF;

  // Unconfigured, inactive, no buffers, an empty backlog.
  BufferedStreamClient(StreamClientOwner* clientOwner, BOOLEAN withOutput);

  // Converts one batch of captured frames into the client: the current period first, the rest into the
  // backlog. The source is `sourceChannels` channels in planes of `channelsPerPlane` (all in one, stereo
  // or mono planes) of form `sourceForm`. Answers `frames`, or E_FAIL for a layout it cannot read.
  // DISPATCH_LEVEL in delivery; no allocation. Calls the owner after releasing the client's lock.
  LONG Transfer(const void* const* planes, LONG sourceForm, ULONG sourceChannels, ULONG channelsPerPlane,
                ULONG frames);
  // Transfer's work under the client's lock, which the caller holds: answers the status flags and whether
  // the period completed, for the caller to tell the owner once the lock is dropped.
  LONG TransferLocked(const void* const* planes, LONG sourceForm, ULONG sourceChannels, ULONG channelsPerPlane,
                      ULONG frames, ULONG* status, BOOLEAN* completed);
  // Frames waiting in the backlog. The caller holds the client's lock.
  ULONG BufferedFrames() const;

  ULONG fill;  // frames of the current period already delivered
  // Frames delivered since the batch that aligned the client; written only by the hub's delivery, under
  // the hub's activation lock and the client's lock, so either lock suffices to read it.
  LONGLONG streamFrames;
  SampleRing backlog;
  StreamClientOwner* owner;
  BufferedStreamClient* next;
  BOOLEAN hasOutput;
  const void* const* outputs;  // the period's output buffers (per channel, or one interleaved)
  LONG outputState;
  ULONG backlogCount;  // a client without channels only counts its backlog
  // The owner was told that the current buffers are complete; new buffers clear it.
  BOOLEAN periodReported;
  // The conversions of the capture layout last delivered into this client's buffers and backlog, prepared
  // once for it (configuring the client clears them).
  struct InputPlan {
    BOOLEAN prepared;
    LONG sourceForm;
    ULONG sourceChannels;
    ULONG channelsPerPlane;
    PlaneConversion buffers;
    RingCopyPlan backlog;
  } input;
};

// Configures an inactive client for `configuration`: period, sample width, `channels` interleaved from
// `firstChannel` (0 channels: one buffer per input channel of the configuration). The backlog is sized for
// two periods. S_OK, E_FAIL when the client is active, E_OUTOFMEMORY when the backlog cannot be allocated.
HRESULT ClientConfigure(BufferedStreamClient* client, const AudioConfiguration& configuration, ULONG period,
                        ULONG bytesPerSample, ULONG channels, ULONG firstChannel);
// Gives the client the next period's buffers (and a new period length unless 0) once the current one is
// complete (else E_FAIL). Backlogged frames move into them at once.
HRESULT ClientSetBuffers(BufferedStreamClient* client, void* const* buffers, ULONG period);
// Hands the client the output of its current period (null: none, the period plays silence). Answers the
// output state it had.
LONG ClientSetOutput(BufferedStreamClient* client, const void* const* outputs);
// ClientSetOutput and then ClientSetBuffers under one hold of the client's lock, as an owner calls them when
// it is told that a period completed. Answers ClientSetBuffers's result; the output is taken either way.
HRESULT ClientSetPeriod(BufferedStreamClient* client, const void* const* outputs, void* const* buffers,
                        ULONG period);
// Hands the client the output of its current period only when it holds none for it, neither waiting nor
// already settled (an owner's late hand-over). Answers whether the client took it.
BOOLEAN ClientOfferOutput(BufferedStreamClient* client, const void* const* outputs);
// Ends the current period after `length` frames instead, when it holds no more than that yet; answers
// whether it did. The next buffers come with their own length (ClientSetPeriod).
BOOLEAN ClientCutPeriod(BufferedStreamClient* client, ULONG length);
