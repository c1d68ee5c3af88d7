#include "MidiRenderPin.h"

#include <string.h>

#include <new>
#include <dmusicks.h>
#include <ksmedia.h>

#include "DeviceContext.h"
#include "MidiHub.h"
#include "PoolTags.h"
#include "QpcTime.h"

const KSPIN_DISPATCH MidiRenderDispatch = {
    MidiRenderPin::Create, MidiRenderPin::Close, MidiRenderPin::Process, nullptr, MidiPinSetDataFormat,
    MidiRenderPin::SetDeviceState, nullptr, nullptr, nullptr, nullptr,
};

MidiRenderPin::MidiRenderPin(PKSPIN pin, DeviceContext* device, ULONG format)
    : pin_(pin), format_(format), port_(-1), client_(nullptr), device_(device), eventTime_(0), frameStarted_(false) {}

bool MidiRenderPin::IsClientActive() {
  MidiOutputClient* client = client_;
  return client != nullptr && client->active != 0;
}

// ---- dispatch ----

PVOID MidiRenderPin::Construct(PVOID memory, PKSPIN pin, DeviceContext* device, ULONG format) {
  return new (memory) MidiRenderPin(pin, device, format);
}

NTSTATUS MidiRenderPin::Create(PKSPIN pin, PIRP) {
  PVOID created;
  const NTSTATUS status = MidiPinCreate(pin, sizeof(MidiRenderPin), Construct, MidiPinFree<MidiRenderPin>, false, &created);
  if (!NT_SUCCESS(status)) return status;
  static_cast<MidiRenderPin*>(created)->port_ = MidiPinPortIndex(pin, false);
  return STATUS_SUCCESS;
}

NTSTATUS MidiRenderPin::Close(PKSPIN pin, PIRP) {
  MidiPinClose(pin, false);
  return STATUS_SUCCESS;
}

NTSTATUS MidiRenderPin::SetDeviceState(PKSPIN pin, KSSTATE to, KSSTATE from) {
  auto* self = static_cast<MidiRenderPin*>(pin->Context);
  MidiHub* hub = self->device_->midiHub;
  switch (to) {
    case KSSTATE_STOP:
      // The client goes first: the hub drops what it still holds of the frames' bytes (handing each back)
      // before the frames themselves go.
      if (self->client_ != nullptr && hub != nullptr) hub->DestroyOutputClient(self->client_);
      self->client_ = nullptr;
      self->Flush();
      return STATUS_SUCCESS;
    case KSSTATE_ACQUIRE:
      if (from == KSSTATE_STOP) {
        if (hub != nullptr && self->port_ >= 0) self->client_ = hub->CreateOutputClient(self, static_cast<ULONG>(self->port_));
      } else {
        self->Flush();
      }
      return STATUS_SUCCESS;
    case KSSTATE_PAUSE:
      if (from == KSSTATE_RUN && self->client_ != nullptr && hub != nullptr) hub->DeactivateOutputClient(self->client_);
      self->Flush();
      return STATUS_SUCCESS;
    case KSSTATE_RUN:
      return STATUS_SUCCESS;  // the client activates with its first submission
  }
  return STATUS_SUCCESS;
}

VOID MidiRenderPin::Flush() {
  // The hub lets go of the frames' bytes first: a clone deleted while a queued message still points into
  // its frame would leave the message reading a buffer the client has got back.
  MidiHub* hub = device_->midiHub;
  if (client_ != nullptr && hub != nullptr) hub->DropOutput(client_);
  const bool started = device_ != nullptr && device_->IsStarted();
  if (PKSSTREAM_POINTER leading = KsPinGetLeadingEdgeStreamPointer(pin_, KSSTREAM_POINTER_STATE_LOCKED)) {
    for (;;) {
      if (!started) KsStreamPointerSetStatusCode(leading, STATUS_DEVICE_NOT_CONNECTED);
      if (KsStreamPointerAdvance(leading) != STATUS_SUCCESS) break;
    }
    KsStreamPointerUnlock(leading, FALSE);
  }
  MidiPinDeleteClones(pin_, device_, false);
  frameStarted_ = false;
}

// ---- processing ----

LONG MidiRenderPin::Submit(PKSSTREAM_POINTER leading, LONGLONG time, const UCHAR* data, ULONG count) {
  MidiHub* hub = device_->midiHub;
  if (client_ == nullptr || hub == nullptr) return -1;
  PKSSTREAM_POINTER clone = nullptr;
  if (!NT_SUCCESS(KsStreamPointerClone(leading, nullptr, 0, &clone))) return -1;
  client_->time = time;
  client_->buffer = data;
  client_->count = count;
  const LONG answer = hub->SubmitOutput(client_);
  // Kept only while the hub holds the bytes; OnOutputDone lets it go.
  if (answer != 1) KsStreamPointerDelete(clone);
  return answer;
}

NTSTATUS MidiRenderPin::Process(PKSPIN pin) {
  auto* self = static_cast<MidiRenderPin*>(pin->Context);
  if (!MidiPinDeviceStarted(pin)) return STATUS_DEVICE_NOT_CONNECTED;
  const LONGLONG now = static_cast<LONGLONG>(QpcNow100ns());
  // Success whether the frames ran out or the hub refused an event: either way processing resumes with the
  // next frame that arrives (a pending answer would hold arrivals until the driver asks again), and a
  // refused event is tried again then.
  PKSSTREAM_POINTER leading = KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED);
  if (leading == nullptr) return STATUS_SUCCESS;
  const bool directMusic = self->format_ == MidiFormatDirectMusic;
  const ULONG headerBytes = MidiEventHeaderBytes(self->format_);
  for (;;) {
    KSSTREAM_POINTER_OFFSET& in = leading->OffsetIn;
    if (in.Remaining < headerBytes) {
      // No further event in this frame.
      self->frameStarted_ = false;
      if (KsStreamPointerAdvanceOffsets(leading, in.Remaining, 0, TRUE) != STATUS_SUCCESS) break;
      continue;
    }
    const LONGLONG presentation = leading->StreamHeader->PresentationTime.Time;
    LONGLONG time;
    ULONG count;
    ULONG step;
    if (directMusic) {
      DMUS_EVENTHEADER header;
      memcpy(&header, in.Data, sizeof(header));
      time = presentation != 0 ? presentation + header.rtDelta : now;
      const ULONG room = in.Remaining - headerBytes;
      count = header.cbEvent > room ? 0 : header.cbEvent;
      const ULONG body = header.cbEvent > room ? room : DirectMusicEventBytes(header.cbEvent) - headerBytes;
      step = headerBytes + (body > room ? room : body);
    } else {
      KSMUSICFORMAT header;
      memcpy(&header, in.Data, sizeof(header));
      // Each delta counts from the event before it; the frame's first from its presentation time.
      const LONGLONG base = self->frameStarted_ ? self->eventTime_ : presentation != 0 ? presentation : now;
      time = base + static_cast<LONGLONG>(header.TimeDeltaMs) * 10000;
      const ULONG room = in.Remaining - headerBytes;
      count = header.ByteCount > room ? room : header.ByteCount;
      // The next event starts at the next multiple of 4 bytes of the frame.
      const ULONG consumed = in.Count - in.Remaining + headerBytes + count;
      const ULONG aligned = (consumed + 3) & ~3u;
      step = (aligned > in.Count ? in.Count : aligned) - (in.Count - in.Remaining);
    }
    if (count != 0 && self->Submit(leading, time, in.Data + headerBytes, count) < 0) {
      KsStreamPointerUnlock(leading, FALSE);
      return STATUS_SUCCESS;
    }
    self->eventTime_ = time;
    // The frame's last event: the next one starts the next frame's time line.
    self->frameStarted_ = step < in.Remaining;
    if (KsStreamPointerAdvanceOffsets(leading, step, 0, FALSE) != STATUS_SUCCESS) break;
  }
  KsStreamPointerUnlock(leading, FALSE);
  return STATUS_SUCCESS;
}

VOID MidiRenderPin::OnOutputDone(MidiOutputClient*, const UCHAR*) {
  if (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin_)) KsStreamPointerDelete(clone);
}

ULONG MidiRenderPin::OnConfigurationChanged(MidiOutputClient*, ULONG) { return MidiPinConfigurationSequence(device_); }
