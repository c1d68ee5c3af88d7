#include "MidiOutputQueue.h"

#include <winerror.h>

#include <string.h>

#include "MidiBytes.h"
#include "PoolTags.h"
#include "QueuedSpinLock.h"
#include "UsbMidiEndpoint.h"

namespace {

constexpr UCHAR kStateEmpty = 0xFF;
constexpr UCHAR kStateFirstData = 18;
constexpr UCHAR kStateSecondData = 19;
constexpr UCHAR kStateCarried = 0x0F;  // + the number of bytes carried

// Parse answers.
constexpr LONG kComplete = 0;
constexpr LONG kNeedMore = 1;
constexpr LONG kError = -1;
constexpr LONG kNoMemory = -2;

// Code Index Numbers of system-exclusive packets: continuing, and ending with 1, 2 or 3 bytes.
constexpr UCHAR kCodeSysexContinues = 0x4;
constexpr UCHAR kCodeSysexEnds[] = {0, 0x5, 0x6, 0x7};

bool IsSysex(const MidiMessage* message) { return message->status == MIDI_SYSEX_START; }

bool IsEmpty(const MidiMessage* message) { return message->status == 0; }

bool IsComplete(const MidiMessage* message) {
  if (IsSysex(message)) return message->sysexEnd != MidiSysexOpen;
  return message->state != kStateEmpty && message->state != kStateFirstData && message->state != kStateSecondData;
}

// A system-exclusive message can be sent as its bytes arrive; a short one only once complete.
bool IsSendable(const MidiMessage* message) { return IsSysex(message) || IsComplete(message); }

ULONG Carried(const MidiMessage* message) {
  return message->state == kStateEmpty ? 0 : static_cast<ULONG>(message->state - kStateCarried);
}

VOID Carry(MidiMessage* message, const UCHAR* bytes, ULONG count) {
  message->state = count == 0 ? kStateEmpty : static_cast<UCHAR>(kStateCarried + count);
  message->data1 = count > 0 ? bytes[0] : 0;
  message->data2 = count > 1 ? bytes[1] : 0;
}

VOID ShortPacket(const MidiMessage* message, UCHAR packet[4]) {
  packet[0] = message->state;
  packet[1] = message->status;
  packet[2] = message->data1;
  packet[3] = message->data2;
}

MidiMessage* NewMessage(LONGLONG time, MidiOutputClient* client) {
  auto* message = static_cast<MidiMessage*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(MidiMessage), POOL_TAG_OBJECT));
  if (message == nullptr) return nullptr;
  memset(message, 0, sizeof(*message));
  message->time = time;
  message->state = kStateEmpty;
  message->client = client;
  return message;
}

// Frees chunks and messages that never left a Submit: their buffer is not handed back, since the caller
// was told that nothing of it was taken.
VOID DiscardChunks(MidiChunk* chunk) {
  while (chunk != nullptr) {
    MidiChunk* next = chunk->next;
    ExFreePoolWithTag(chunk, POOL_TAG_OBJECT);
    chunk = next;
  }
}

VOID DiscardMessage(MidiMessage* message) {
  DiscardChunks(message->chunks);
  ExFreePoolWithTag(message, POOL_TAG_OBJECT);
}

LONGLONG WaitUntil(LONGLONG time, LONGLONG deadline) { return time > deadline ? time - deadline : 0; }

// Where the reading of a system-exclusive message's chain stands.
struct ChainCursor {
  MidiChunk* chunk;
  ULONG position;
};

// Collects up to `wanted` bytes to send, from where the message's reading stands: the 0xF0, data bytes
// and the 0xF7. Real-time bytes that arrived inside the message went out on their own and are skipped.
// Stops after the 0xF7; a cut message yields its closing 0xF7 once its chain is read. *cursor tells how
// far the bytes reach; *ended whether the message's last byte was collected.
ULONG CollectSysex(const MidiMessage* message, UCHAR* out, ULONG wanted, ChainCursor* cursor, bool* ended) {
  ULONG count = 0;
  *ended = false;
  MidiChunk* chunk = message->chunks;
  ULONG position = chunk != nullptr ? chunk->read : 0;
  while (count < wanted && chunk != nullptr) {
    if (position == chunk->end) {
      chunk = chunk->next;
      position = chunk != nullptr ? chunk->read : 0;
      continue;
    }
    const UCHAR byte = chunk->buffer->bytes[position++];
    if (MidiIsStatus(byte) && byte != MIDI_SYSEX_START && byte != MIDI_SYSEX_END) continue;
    out[count++] = byte;
    if (byte == MIDI_SYSEX_END) {
      *ended = true;
      break;
    }
  }
  if (chunk != nullptr && position == chunk->end && chunk->next == nullptr) {
    chunk = nullptr;
  }
  if (!*ended && chunk == nullptr && count < wanted && message->sysexEnd == MidiSysexCut) {
    out[count++] = MIDI_SYSEX_END;
    *ended = true;
  }
  cursor->chunk = chunk;
  cursor->position = position;
  return count;
}

// Marks everything before the cursor as read.
VOID CommitCursor(MidiMessage* message, const ChainCursor& cursor) {
  for (MidiChunk* chunk = message->chunks; chunk != nullptr; chunk = chunk->next) {
    if (chunk == cursor.chunk) {
      chunk->read = cursor.position;
      return;
    }
    chunk->read = chunk->end;
  }
}

// A full packet can be built now: three bytes, or the message's end.
bool CanBuildSysex(const MidiMessage* message) {
  UCHAR bytes[3];
  ChainCursor cursor;
  bool ended;
  const ULONG carried = Carried(message);
  return carried + CollectSysex(message, bytes, 3 - carried, &cursor, &ended) == 3 || ended;
}

}  // namespace

// What one Submit call works on.
struct MidiOutputQueue::Submission {
  const UCHAR* bytes;
  ULONG count;
  MidiOutputClient* client;
  MidiOutputParseState* parse;
  MidiBufferReference* reference;  // created with the buffer's first chunk
  // The messages the buffer made, in order (linked by `next`), queued once all of it is parsed.
  MidiMessage* first;
  MidiMessage* last;

  VOID Keep(MidiMessage* message) {
    message->next = nullptr;
    (last != nullptr ? last->next : first) = message;
    last = message;
  }
};

MidiOutputQueue::MidiOutputQueue(UsbMidiEndpoint* endpoint)
    : main_{},
      realTime_{},
      realTimeLock_(0),
      endpoint_(endpoint),
      inProgress_(nullptr),
      cutShort_(false),
      nextDue_(kNothingDue),
      portLock_(0) {
  KeInitializeSpinLock(&realTimeLock_);
  KeInitializeSpinLock(&portLock_);
}

MidiOutputQueue::~MidiOutputQueue() {
  QueuedSpinLock lock(&portLock_);
  inProgress_ = nullptr;
  FreeList(&main_);
  QueuedSpinLock realTime(&realTimeLock_);
  FreeList(&realTime_);
  endpoint_ = nullptr;
}

VOID MidiOutputQueue::FreeList(List* list) {
  while (list->oldest != nullptr) {
    MidiMessage* message = list->oldest;
    Remove(message);
    FreeMessage(message);
  }
}

LONGLONG MidiOutputQueue::NextDue() {
  QueuedSpinLock lock(&portLock_);
  return nextDue_;
}

// ---- submission ----

LONG MidiOutputQueue::Submit(LONGLONG time, const UCHAR* bytes, ULONG count, MidiOutputClient* client, bool* wake) {
  *wake = false;
  QueuedSpinLock lock(&portLock_);
  if (endpoint_ == nullptr || client == nullptr) return E_INVALIDARG;
  MidiOutputParseState* parse = endpoint_->GetParseState(client);
  if (parse == nullptr) return E_INVALIDARG;

  // All of the buffer or nothing: out of pool part way, the queue and the client's parse state are put back
  // as they were, so that the caller, told so, can submit the same buffer again without a byte twice.
  Submission submission = {bytes, count, client, parse, nullptr, nullptr, nullptr};
  // A message left unfinished by the client's previous buffer goes on where it stopped; it stays queued.
  MidiMessage* const continued = parse->current;
  const MidiMessage before = continued != nullptr ? *continued : MidiMessage{};
  const UCHAR runningStatus = parse->runningStatus;
  parse->current = nullptr;
  bool dropContinued = false;
  bool outOfPool = false;

  MidiMessage* current = continued;
  ULONG position = 0;
  while (position < count && !outOfPool) {
    const UCHAR byte = bytes[position];
    if (MidiIsRealTime(byte)) {
      // Real-time bytes may sit inside any other message; they go out on their own, ahead of it. The
      // undefined ones carry nothing.
      ++position;
      if (MidiMessageLength(byte) == 0) continue;
      MidiMessage* realTime = NewMessage(time, client);
      outOfPool = realTime == nullptr;
      if (outOfPool) break;
      realTime->status = byte;
      realTime->state = UsbMidiCodeIndex(byte);
      submission.Keep(realTime);
      continue;
    }
    if (current == nullptr) current = NewMessage(time, client);
    const LONG result = current != nullptr ? Parse(current, &submission, &position) : kNoMemory;
    if (result == kNoMemory) {
      outOfPool = true;
    } else if (result == kComplete) {
      if (current != continued) submission.Keep(current);
      current = nullptr;
    } else if (result == kError) {
      // Only short messages fail; the offending byte was not taken and starts the next message.
      if (current == continued) {
        dropContinued = true;
      } else {
        DiscardMessage(current);
      }
      current = nullptr;
    }
  }

  if (outOfPool) {
    if (current != nullptr && current != continued) DiscardMessage(current);
    for (MidiMessage* message = submission.first; message != nullptr;) {
      MidiMessage* next = message->next;
      DiscardMessage(message);
      message = next;
    }
    if (continued != nullptr) {
      // The chunks this buffer added are the last of the chain.
      MidiChunk** link = &continued->chunks;
      while (*link != nullptr && (*link)->buffer != submission.reference) link = &(*link)->next;
      DiscardChunks(*link);
      *link = nullptr;
      *continued = before;
    }
    if (submission.reference != nullptr) ExFreePoolWithTag(submission.reference, POOL_TAG_OBJECT);
    parse->runningStatus = runningStatus;
    parse->current = continued;
    return E_OUTOFMEMORY;
  }

  if (current != nullptr && current != continued) {
    if (IsEmpty(current)) {
      DiscardMessage(current);
      current = nullptr;
    } else {
      submission.Keep(current);
    }
  }
  // Every message of the buffer is due at `time`: one goes right after the one of its list queued before it
  // (equal times keep their order), so each list is searched once per buffer, not once per message, which
  // would cost a long buffer its length times the queue's.
  MidiMessage* lastMain = nullptr;
  MidiMessage* realTime = nullptr;
  MidiMessage** realTimeEnd = &realTime;
  for (MidiMessage* message = submission.first; message != nullptr;) {
    MidiMessage* next = message->next;
    if (MidiIsRealTime(message->status)) {
      *realTimeEnd = message;
      realTimeEnd = &message->next;
    } else {
      *wake |= Queue(message, lastMain);
      lastMain = message;
    }
    message = next;
  }
  *realTimeEnd = nullptr;
  if (realTime != nullptr) {
    // The tick sends and frees real-time messages under this lock alone: the buffer's go in within one hold
    // of it, or the one queued before might be gone when the next is linked behind it.
    QueuedSpinLock lock(&realTimeLock_);
    MidiMessage* lastRealTime = nullptr;
    for (MidiMessage* message = realTime; message != nullptr;) {
      MidiMessage* next = message->next;
      *wake |= Queue(message, lastRealTime);
      lastRealTime = message;
      message = next;
    }
  }
  if (dropContinued) {
    Remove(continued);
    FreeMessage(continued);
  }
  // An unfinished message waits in its list for the client's next buffer.
  parse->current = current;
  // A continued message that now has more to send may be the one the tick waits for.
  if (continued != nullptr && main_.oldest != nullptr && IsSendable(main_.oldest)) *wake = true;
  return submission.reference != nullptr ? 1 : 0;
}

// Takes bytes into a short message, or hands over to the system-exclusive parse. Stops at a real-time
// byte (needs more) so that the caller queues it on its own.
LONG MidiOutputQueue::Parse(MidiMessage* message, Submission* submission, ULONG* position) {
  kernel::AssertHeld(&portLock_);
  MidiOutputParseState* parse = submission->parse;
  while (*position < submission->count) {
    if (IsSysex(message)) return ParseSysex(message, submission, position);
    const UCHAR byte = submission->bytes[*position];
    if (MidiIsRealTime(byte)) return kNeedMore;

    if (message->state == kStateEmpty) {
      if (MidiIsStatus(byte)) {
        parse->runningStatus = byte < MIDI_SYSEX_START ? byte : 0;
        if (byte == MIDI_SYSEX_START) {
          if (AppendChunk(message, submission, *position) == nullptr) return kNoMemory;
          message->status = byte;
          ++*position;
          continue;
        }
        ++*position;
        const ULONG length = MidiMessageLength(byte);
        // An undefined status or an end of exclusive outside system exclusive carries nothing: skipped.
        if (length == 0 || byte == MIDI_SYSEX_END) continue;
        message->status = byte;
        message->state = length == 1 ? UsbMidiCodeIndex(byte) : kStateFirstData;
      } else {
        if (parse->runningStatus == 0) {
          // A data byte without a status to run on: skipped.
          ++*position;
          continue;
        }
        message->status = parse->runningStatus;
        message->state = kStateFirstData;
        continue;  // the byte is the message's first data byte
      }
    } else if (MidiIsStatus(byte)) {
      return kError;
    } else if (message->state == kStateFirstData) {
      message->data1 = byte;
      ++*position;
      message->state = MidiMessageLength(message->status) == 2 ? UsbMidiCodeIndex(message->status) : kStateSecondData;
    } else {
      message->data2 = byte;
      ++*position;
      message->state = UsbMidiCodeIndex(message->status);
    }
    if (IsComplete(message)) return kComplete;
  }
  return kNeedMore;
}

LONG MidiOutputQueue::ParseSysex(MidiMessage* message, Submission* submission, ULONG* position) {
  kernel::AssertHeld(&portLock_);
  MidiChunk* last = message->chunks;
  while (last != nullptr && last->next != nullptr) last = last->next;
  if (last == nullptr || last->buffer != submission->reference || submission->reference == nullptr) {
    const UCHAR first = submission->bytes[*position];
    if (MidiIsStatus(first) && first != MIDI_SYSEX_END && !MidiIsRealTime(first)) {
      // The buffer continues the message with another status: nothing of it belongs to the message.
      message->sysexEnd = MidiSysexCut;
      return kComplete;
    }
    last = AppendChunk(message, submission, *position);
    if (last == nullptr) return kNoMemory;
  }
  while (*position < submission->count) {
    const UCHAR byte = submission->bytes[*position];
    if (!MidiIsStatus(byte)) {
      ++*position;
      continue;
    }
    if (byte == MIDI_SYSEX_END) {
      ++*position;
      last->end = *position;
      message->sysexEnd = MidiSysexClosed;
      return kComplete;
    }
    if (MidiIsRealTime(byte)) return kNeedMore;
    // Any other status ends system exclusive; the byte starts the next message.
    last->end = *position;
    message->sysexEnd = MidiSysexCut;
    return kComplete;
  }
  return kNeedMore;
}

MidiChunk* MidiOutputQueue::AppendChunk(MidiMessage* message, Submission* submission, ULONG position) {
  kernel::AssertHeld(&portLock_);
  if (submission->reference == nullptr) {
    auto* reference = static_cast<MidiBufferReference*>(
        ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(MidiBufferReference), POOL_TAG_OBJECT));
    if (reference == nullptr) return nullptr;
    reference->bytes = submission->bytes;
    reference->client = submission->client;
    reference->chunks = 0;
    submission->reference = reference;
  }
  // Out of pool a reference without chunks stays with the submission, which frees it as it undoes itself.
  auto* chunk = static_cast<MidiChunk*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(MidiChunk), POOL_TAG_OBJECT));
  if (chunk == nullptr) return nullptr;
  chunk->buffer = submission->reference;
  chunk->start = position;
  chunk->read = position;
  chunk->end = submission->count;
  chunk->next = nullptr;
  ++submission->reference->chunks;
  MidiChunk** link = &message->chunks;
  while (*link != nullptr) link = &(*link)->next;
  *link = chunk;
  return chunk;
}

// Inserts after every message due earlier or at the same time, so equal times keep their order. Answers
// whether the message became the first of its list.
bool MidiOutputQueue::Queue(MidiMessage* message, MidiMessage* after) {
  kernel::AssertHeld(&portLock_);
  const bool realTime = MidiIsRealTime(message->status);
  if (realTime) kernel::AssertHeld(&realTimeLock_);
  List* list = realTime ? &realTime_ : &main_;
  if (after == nullptr) {
    after = list->newest;
    while (after != nullptr && after->time > message->time) after = after->previous;
  }
  message->previous = after;
  message->next = after != nullptr ? after->next : list->oldest;
  if (message->next != nullptr) {
    message->next->previous = message;
  } else {
    list->newest = message;
  }
  if (after != nullptr) {
    after->next = message;
  } else {
    list->oldest = message;
  }
  message->queued = 1;
  return after == nullptr;
}

// The caller holds the lock of the message's list.
VOID MidiOutputQueue::Remove(MidiMessage* message) {
  List* list = MidiIsRealTime(message->status) ? &realTime_ : &main_;
  if (message->previous != nullptr) {
    message->previous->next = message->next;
  } else {
    list->oldest = message->next;
  }
  if (message->next != nullptr) {
    message->next->previous = message->previous;
  } else {
    list->newest = message->previous;
  }
  message->previous = nullptr;
  message->next = nullptr;
  message->queued = 0;
}

VOID MidiOutputQueue::FreeMessage(MidiMessage* message) {
  if (message->client != nullptr && endpoint_ != nullptr && !IsComplete(message)) {
    // The client's next buffer must not go on with a message that is gone.
    MidiOutputParseState* parse = endpoint_->GetParseState(message->client);
    if (parse != nullptr && parse->current == message) parse->current = nullptr;
  }
  while (message->chunks != nullptr) {
    MidiChunk* chunk = message->chunks;
    message->chunks = chunk->next;
    ReleaseChunk(chunk);
  }
  ExFreePoolWithTag(message, POOL_TAG_OBJECT);
}

VOID MidiOutputQueue::ReleaseChunk(MidiChunk* chunk) {
  MidiBufferReference* reference = chunk->buffer;
  ExFreePoolWithTag(chunk, POOL_TAG_OBJECT);
  if (--reference->chunks != 0) return;
  if (endpoint_ != nullptr) endpoint_->ReleaseBuffer(reference->client, reference->bytes);
  ExFreePoolWithTag(reference, POOL_TAG_OBJECT);
}

VOID MidiOutputQueue::ReleaseConsumedChunks(MidiMessage* message) {
  while (message->chunks != nullptr && message->chunks->read == message->chunks->end) {
    MidiChunk* chunk = message->chunks;
    message->chunks = chunk->next;
    ReleaseChunk(chunk);
  }
}

// ---- packets ----

// Builds the next packet of a system-exclusive message, or none while fewer than three bytes are there
// and the end is not in reach. Bytes that cannot fill a packet yet move into the message, so that the
// buffers they came from go back early. Answers whether more of the message remains.
bool MidiOutputQueue::BuildLongPacket(MidiMessage* message, UCHAR packet[4]) {
  UCHAR bytes[3] = {message->data1, message->data2, 0};
  const ULONG carried = Carried(message);
  ChainCursor cursor;
  bool ended;
  ULONG total = carried + CollectSysex(message, bytes + carried, 3 - carried, &cursor, &ended);
  CommitCursor(message, cursor);
  if (total < 3 && !ended) {
    Carry(message, bytes, total);
    ReleaseConsumedChunks(message);
    return true;
  }
  packet[0] = ended ? kCodeSysexEnds[total] : kCodeSysexContinues;
  for (ULONG i = 0; i < 3; ++i) packet[1 + i] = i < total ? bytes[i] : 0;
  Carry(message, bytes, 0);
  if (ended) return false;

  total = CollectSysex(message, bytes, 3, &cursor, &ended);
  if (total < 3 && !ended) {
    CommitCursor(message, cursor);
    Carry(message, bytes, total);
  }
  ReleaseConsumedChunks(message);
  return true;
}

MidiMessage* MidiOutputQueue::FirstSendable() {
  MidiMessage* message = main_.oldest;
  while (message != nullptr && !IsSendable(message)) message = message->next;
  return message;
}

// A message in progress holds the port: it is due at once when it can fill a packet, else
// at the next tick; otherwise the first sendable message's time decides.
LONGLONG MidiOutputQueue::MainWait(LONGLONG deadline) {
  kernel::AssertHeld(&portLock_);
  if (cutShort_) return 1;
  if (inProgress_ != nullptr) return CanBuildSysex(inProgress_) ? 0 : 1;
  MidiMessage* next = FirstSendable();
  return next != nullptr ? WaitUntil(next->time, deadline) : kNothingDue;
}

LONG MidiOutputQueue::BuildPackets(LONGLONG deadline, UCHAR packet[4], LONGLONG* wait) {
  packet[0] = USB_MIDI_NO_CODE;
  packet[1] = packet[2] = packet[3] = 0;
  LONGLONG next = kNothingDue;
  bool built = false;
  {
    QueuedSpinLock lock(&realTimeLock_);
    MidiMessage* message = realTime_.oldest;
    if (message != nullptr && message->time <= deadline) {
      ShortPacket(message, packet);
      Remove(message);
      ExFreePoolWithTag(message, POOL_TAG_OBJECT);
      built = true;
    }
    if (realTime_.oldest != nullptr) next = WaitUntil(realTime_.oldest->time, deadline);
  }

  QueuedSpinLock lock(&portLock_);
  if (!built && !cutShort_) {
    if (inProgress_ != nullptr) {
      if (!BuildLongPacket(inProgress_, packet)) {
        Remove(inProgress_);
        FreeMessage(inProgress_);
        inProgress_ = nullptr;
      } else if (packet[0] != USB_MIDI_NO_CODE) {
        inProgress_->started = 1;
      }
    } else {
      MidiMessage* message = FirstSendable();
      if (message != nullptr && message->time <= deadline) {
        if (!IsSysex(message)) {
          ShortPacket(message, packet);
          Remove(message);
          FreeMessage(message);
        } else if (BuildLongPacket(message, packet)) {
          inProgress_ = message;
          message->started = packet[0] != USB_MIDI_NO_CODE;
        } else {
          Remove(message);
          FreeMessage(message);
        }
      }
    }
  }
  const LONGLONG mainWait = MainWait(deadline);
  if (mainWait < next) next = mainWait;
  nextDue_ = next > MAXLONGLONG - deadline ? MAXLONGLONG : deadline + next;
  *wait = next;
  return 0;
}

// ---- dropping ----

VOID MidiOutputQueue::DropClient(MidiOutputClient* client) {
  QueuedSpinLock lock(&portLock_);
  MidiMessage* message = main_.oldest;
  while (message != nullptr) {
    MidiMessage* next = message->next;
    if (message->client == client) {
      if (IsSysex(message) || !IsComplete(message)) {
        if (message == inProgress_) {
          // The next message on the cable must not start inside this one on the device.
          cutShort_ = cutShort_ || message->started != 0;
          inProgress_ = nullptr;
        }
        Remove(message);
        FreeMessage(message);
      } else {
        message->client = nullptr;
      }
    }
    message = next;
  }
  QueuedSpinLock realTime(&realTimeLock_);
  for (MidiMessage* queued = realTime_.oldest; queued != nullptr; queued = queued->next) {
    if (queued->client == client) queued->client = nullptr;
  }
}

VOID MidiOutputQueue::DropLongMessages() {
  QueuedSpinLock lock(&portLock_);
  MidiMessage* message = main_.oldest;
  while (message != nullptr) {
    MidiMessage* next = message->next;
    if (IsSysex(message)) {
      if (message == inProgress_) inProgress_ = nullptr;
      Remove(message);
      FreeMessage(message);
    }
    message = next;
  }
}

VOID MidiOutputQueue::EndMessageInProgress() {
  QueuedSpinLock lock(&portLock_);
  cutShort_ = false;
  if (inProgress_ == nullptr || !inProgress_->started) return;
  Remove(inProgress_);
  FreeMessage(inProgress_);
  inProgress_ = nullptr;
}

bool MidiOutputQueue::CutShort() {
  QueuedSpinLock lock(&portLock_);
  return cutShort_;
}
