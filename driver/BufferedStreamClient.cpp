/*
 * Carries captured frames from the hub's delivery into a client's period buffers and its
 * two-period backlog, and lets the owner hand over buffers, output and period lengths under the
 * client's lock. TransferLocked fills the current period, spills what is left into the backlog and
 * reports completion once per set of buffers. SetBuffersLocked then drains the backlog into the
 * next buffers, so frames stay in order across periods. The owner callbacks run only after the
 * lock is dropped, so an owner that answers with ClientSetPeriod can take that lock again.
 */
#include "BufferedStreamClient.h"

#include "ConvertFrames.h"
#include "QueuedSpinLock.h"
#include "RingCopyWrapped.h"

namespace {

constexpr ULONG kStatusInputOverflow = 0x2;

ULONG Min(ULONG a, ULONG b) { return a < b ? a : b; }

// Bytes of one frame in one backlog plane (and in one client buffer).
ULONG PlaneFrameBytes(const BufferedStreamClient* client) {
  return client->bytesPerSample * (client->interleaved ? client->channels : 1);
}

// Refuses while the current period is short; fill still at kNoBuffers counts as complete. Moves
// min(backlog, period) frames in, e.g. period 256 and 300 waiting: 256 move, fill is 256 and 44
// stay queued.
HRESULT SetBuffersLocked(BufferedStreamClient* client, void* const* buffers, ULONG period) {
  if (client->fill < client->period) {
    return E_FAIL;
  }
  if (period != 0) {
    client->period = period;
  }
  client->buffers = buffers;
  // Cleared so that a period filled at once from the backlog is still reported by the next
  // TransferLocked, even one that takes no frames.
  client->periodReported = FALSE;
  ULONG waiting = client->BufferedFrames();
  ULONG moved = Min(waiting, client->period);
  if (client->channels == 0) {
    client->backlogCount -= moved;
  } else if (moved != 0) {
    client->backlog.ReadPlanes(buffers, moved * PlaneFrameBytes(client));
  }
  // With a full period waiting the new one is complete at once: reported by the delivery whose report
  // handed these buffers, else by the next delivery.
  client->fill = moved;
  return S_OK;
}

// Answers the state it replaces, so the caller can tell whether an earlier output was still
// waiting or already written.
LONG SetOutputLocked(BufferedStreamClient* client, const void* const* outputs) {
  LONG previous = client->outputState;
  client->outputs = outputs;
  client->outputState = outputs != nullptr ? BufferedStreamClient::kOutputHanded : BufferedStreamClient::kOutputNone;
  return previous;
}

}  // namespace

BufferedStreamClient::BufferedStreamClient(StreamClientOwner* clientOwner, BOOLEAN withOutput)
    : fill(kNoBuffers),
      streamFrames(0),
      owner(clientOwner),
      next(nullptr),
      hasOutput(withOutput),
      outputs(nullptr),
      outputState(kOutputNone),
      backlogCount(0),
      periodReported(FALSE),
      input{} {}

ULONG BufferedStreamClient::BufferedFrames() const {
  if (channels == 0) {
    return backlogCount;
  }
  ULONG frameBytes = PlaneFrameBytes(this);
  if (frameBytes == 0) {
    return 0;
  }
  // Readable bytes of the first plane divided by one frame's bytes; with 8-byte frames this is a
  // shift by 3.
  ULONG bytes = backlog.Readable() * backlog.Stride(0);
  // Asked at least once a batch: the widths clients use are mostly powers of two, a shift rather than a division.
  return (frameBytes & (frameBytes - 1)) == 0 ? bytes >> __builtin_ctz(frameBytes) : bytes / frameBytes;
}

LONG BufferedStreamClient::Transfer(const void* const* planes, LONG sourceForm, ULONG sourceChannels,
                                    ULONG channelsPerPlane, ULONG frames) {
  ULONG status = 0;
  BOOLEAN completed = FALSE;
  LONG result;
  {
    QueuedSpinLock guard(&lock);
    result = TransferLocked(planes, sourceForm, sourceChannels, channelsPerPlane, frames, &status, &completed);
  }
  if (status != 0) {
    owner->OnStatusFlags(this, status);
  }
  if (completed) {
    owner->OnPeriodComplete(this);
  }
  return result;
}

LONG BufferedStreamClient::TransferLocked(const void* const* planes, LONG sourceForm, ULONG sourceChannels,
                                          ULONG channelsPerPlane, ULONG frames, ULONG* status, BOOLEAN* completed) {
  kernel::AssertHeld(&lock);
  *status = 0;
  *completed = FALSE;
  // Accepts only planes that split the source evenly and hold all of its channels, two or one;
  // anything else gets E_FAIL before any state changes.
  if (channelsPerPlane == 0 || sourceChannels % channelsPerPlane != 0 ||
      (channelsPerPlane != sourceChannels && channelsPerPlane != 2 && channelsPerPlane != 1) || planes == nullptr) {
    return E_FAIL;
  }
  if (frames == 0) {
    return 0;
  }
  ULONG sourcePlanes = sourceChannels / channelsPerPlane;
  // An interleaved client takes its channels from its first channel on; a per-channel client takes the
  // device's channels from the first, one into each buffer.
  ULONG sourceFirst = interleaved ? firstChannel : 0;
  // Clipped to the channels the source has past sourceFirst, so a client wider than the device
  // converts only those and a first channel past the end converts none.
  ULONG count = sourceFirst < sourceChannels ? Min(channels, sourceChannels - sourceFirst) : 0;
  ULONG perBuffer = interleaved ? channels : 1;
  // The conversions are rebuilt only when the capture layout changes; ClientConfigure forces a
  // rebuild by clearing prepared.
  if (!input.prepared || input.sourceForm != sourceForm || input.sourceChannels != sourceChannels ||
      input.channelsPerPlane != channelsPerPlane) {
    input.prepared = TRUE;
    input.sourceForm = sourceForm;
    input.sourceChannels = sourceChannels;
    input.channelsPerPlane = channelsPerPlane;
    PreparePlaneConversion(&input.buffers, perBuffer, 0, static_cast<LONG>(bytesPerSample), channelsPerPlane,
                           sourceFirst, sourceForm, count, FALSE);
    PrepareRingCopy(&input.backlog, backlog, FALSE, 0, static_cast<LONG>(bytesPerSample), channels, sourceForm,
                    sourceChannels, sourcePlanes, sourceFirst, count);
  }
  // With fill at kNoBuffers there is no room, so the whole batch goes to the backlog.
  ULONG room = fill >= period ? 0 : period - fill;
  ULONG taken = Min(frames, room);
  if (taken != 0 && count != 0 && buffers != nullptr) {
    ConvertPlanesPrepared(input.buffers, buffers, fill, planes, 0, taken);
  }
  fill += taken;
  if (fill >= period) {
    ULONG rest = frames - taken;
    if (rest != 0) {
      // The backlog keeps at most 2*period-1 frames: with period 256 and 400 waiting, a rest of
      // 200 exceeds the 111 free and sets the overflow flag.
      ULONG capacity = period != 0 ? 2 * period - 1 : 0;
      ULONG waiting = BufferedFrames();
      if (rest > (capacity > waiting ? capacity - waiting : 0)) {
        *status = kStatusInputOverflow;
      }
      if (channels == 0) {
        backlogCount = Min(backlogCount + rest, capacity);
      } else if (count != 0) {
        RingCopyPrepared(&backlog, input.backlog, rest, planes, taken);
      }
    }
    // Completion is signalled once per set of buffers; later batches only add to the backlog until
    // new buffers arrive.
    if (!periodReported) {
      periodReported = TRUE;
      *completed = TRUE;
    }
  }
  return static_cast<LONG>(frames);
}

HRESULT ClientConfigure(BufferedStreamClient* client, const AudioConfiguration& configuration, ULONG period,
                        ULONG bytesPerSample, ULONG channels, ULONG firstChannel) {
  QueuedSpinLock guard(&client->lock);
  if (client->active) {
    return E_FAIL;
  }
  client->sequence = configuration.sequence;
  client->period = period;
  client->bytesPerSample = bytesPerSample;
  client->interleaved = channels != 0;
  client->channels = channels != 0 ? channels : configuration.inputChannels;
  client->firstChannel = firstChannel;
  client->backlogCount = 0;
  client->input.prepared = FALSE;
  // Computed in 64 bits before the MAXULONG check: period 512, 4-byte samples and 8 interleaved
  // channels give 2*512*32 = 32768 bytes in one plane.
  ULONGLONG bytes = 2ULL * period * PlaneFrameBytes(client);
  ULONG planes = client->interleaved ? 1 : client->channels;
  if (bytes > MAXULONG || planes > SampleRing::kMaxPlanes ||
      client->backlog.Allocate(static_cast<ULONG>(bytes), planes, 0, FALSE) != S_OK) {
    // On failure the planes are freed, leaving an empty backlog.
    client->backlog.FreePlanes();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ClientSetBuffers(BufferedStreamClient* client, void* const* buffers, ULONG period) {
  QueuedSpinLock guard(&client->lock);
  return SetBuffersLocked(client, buffers, period);
}

LONG ClientSetOutput(BufferedStreamClient* client, const void* const* outputs) {
  QueuedSpinLock guard(&client->lock);
  return SetOutputLocked(client, outputs);
}

HRESULT ClientSetPeriod(BufferedStreamClient* client, const void* const* outputs, void* const* buffers,
                        ULONG period) {
  QueuedSpinLock guard(&client->lock);
  SetOutputLocked(client, outputs);
  return SetBuffersLocked(client, buffers, period);
}

BOOLEAN ClientOfferOutput(BufferedStreamClient* client, const void* const* outputs) {
  QueuedSpinLock guard(&client->lock);
  // Refused when any output is held, handed or written, so a late offer never replaces one already
  // settled.
  if (client->outputState != BufferedStreamClient::kOutputNone || outputs == nullptr) {
    return FALSE;
  }
  client->outputs = outputs;
  client->outputState = BufferedStreamClient::kOutputHanded;
  return TRUE;
}

BOOLEAN ClientCutPeriod(BufferedStreamClient* client, ULONG length) {
  QueuedSpinLock guard(&client->lock);
  // Refused before the first buffers, for a zero length, or when more frames than `length` were
  // already delivered.
  if (client->fill == BufferedStreamClient::kNoBuffers || client->fill > length || length == 0) {
    return FALSE;
  }
  client->period = length;
  return TRUE;
}
