#include "MidiHub.h"

#include <string.h>

#include <new>

#include "ClientList.h"
#include "MidiBytes.h"
#include "PoolTags.h"
#include "QueuedSpinLock.h"
#include "UsbMidiEndpoint.h"

namespace {

// MIDI bytes carried by a packet of each code: the USB MIDI 1.0 Code Index Numbers 0 to 15, then the
// driver's own codes; 20, 21 and 22 carry 1, 2 or 3 plain MIDI bytes for the raw-byte parser.
constexpr UCHAR kBytesPerCode[] = {
    0, 0,  // 0, 1: reserved
    2,     // 2: two-byte system common
    3,     // 3: three-byte system common
    3,     // 4: system exclusive continues
    1,     // 5: one-byte system common, or system exclusive ends with one byte
    2,     // 6: system exclusive ends with two bytes
    3,     // 7: system exclusive ends with three bytes
    3, 3, 3, 3,  // 8 to 11: note off, note on, poly pressure, control change
    2, 2,        // 12, 13: program change, channel pressure
    3,           // 14: pitch bend
    1,           // 15: single byte
    1, 2, 1, 2,  // 16 to 19
    1, 2, 3,     // 20 to 22: raw bytes
};
constexpr UCHAR kFirstRawCode = 20;
constexpr UCHAR kLastRawCode = 22;

// Packets that carry a piece of a system-exclusive message rather than a message of their own.
bool IsSysexPiece(const UCHAR packet[4]) {
  const UCHAR code = packet[0];
  return code == 4 || code == 6 || code == 7 || (code == 5 && packet[1] == MIDI_SYSEX_END);
}

bool IsClientActive(const MidiClient* client) { return __atomic_load_n(&client->active, __ATOMIC_ACQUIRE) != 0; }

template <typename Client>
Client* NewClient(ULONG port, ULONG sequence) {
  void* memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(Client), POOL_TAG_OBJECT);
  if (memory == nullptr) return nullptr;
  memset(memory, 0, sizeof(Client));
  auto* client = new (memory) Client();
  client->sequence = sequence;
  client->port = port;
  client->check = MIDI_CLIENT_CHECK;
  KeInitializeSpinLock(&client->lock);
  return client;
}

template <typename Client>
VOID FreeClient(Client* client) {
  // A stale pointer that reaches the hub afterwards finds a dead client, not a live one.
  client->sequence = 0xFFFFFFFF;
  client->check = 0;
  client->active = 0;
  client->~Client();
  ExFreePoolWithTag(client, POOL_TAG_OBJECT);
}

}  // namespace

MidiHub::MidiHub(UsbMidiEndpoint* endpoint)
    : configuration_{},
      endpoint_(endpoint),
      inputs_(nullptr),
      outputs_(nullptr),
      activeOutputs_(0),
      activeInputs_(0),
      listLock_(0),
      activationLock_(0),
      configurationLock_(0) {
  KeInitializeSpinLock(&listLock_);
  KeInitializeSpinLock(&activationLock_);
  KeInitializeSpinLock(&configurationLock_);
  configuration_.sequence = 0xFFFFFFFF;
  endpoint_->SetListener(this);
  MidiConfiguration configuration;
  if (NT_SUCCESS(endpoint_->GetConfiguration(&configuration))) {
    QueuedSpinLock lock(&configurationLock_);
    configuration_ = configuration;
  }
}

MidiHub::~MidiHub() { endpoint_->SetListener(nullptr); }

VOID MidiHub::GetConfiguration(MidiConfiguration* configuration) {
  QueuedSpinLock lock(&configurationLock_);
  *configuration = configuration_;
}

ULONG MidiHub::ConfigurationSequence() {
  QueuedSpinLock lock(&configurationLock_);
  return configuration_.sequence;
}

// ---- clients ----

MidiOutputClient* MidiHub::CreateOutputClient(MidiOutputOwner* owner, ULONG port) {
  MidiOutputClient* client = NewClient<MidiOutputClient>(port, ConfigurationSequence());
  if (client == nullptr) return nullptr;
  client->owner = owner;
  QueuedSpinLock list(&listLock_);
  client->next = outputs_;
  outputs_ = client;
  return client;
}

MidiInputClient* MidiHub::CreateInputClient(MidiInputOwner* owner, ULONG port) {
  MidiInputClient* client = NewClient<MidiInputClient>(port, ConfigurationSequence());
  if (client == nullptr) return nullptr;
  client->owner = owner;
  QueuedSpinLock list(&listLock_);
  client->next = inputs_;
  inputs_ = client;
  return client;
}

bool MidiHub::ChangeActivation(MidiClient* client, volatile LONG* count, bool active, bool* changed) {
  QueuedSpinLock activation(&activationLock_);
  QueuedSpinLock guard(&client->lock);
  *changed = IsClientActive(client) != active;
  if (!*changed) return false;
  const LONG before = ReadAcquire(&activeInputs_) + ReadAcquire(&activeOutputs_);
  __atomic_store_n(&client->active, active ? 1 : 0, __ATOMIC_RELEASE);
  InterlockedAdd(count, active ? 1 : -1);
  const LONG after = ReadAcquire(&activeInputs_) + ReadAcquire(&activeOutputs_);
  return (before == 0) != (after == 0);
}

LONG MidiHub::SetClientActive(MidiInputClient* client, bool active) {
  bool changed;
  // The engine is told after the locks are gone: starting its MIDI side may take its own locks.
  if (ChangeActivation(client, &activeInputs_, active, &changed)) endpoint_->WakeSender();
  return changed ? 1 : 0;
}

LONG MidiHub::DeactivateOutputClient(MidiOutputClient* client) {
  bool changed;
  if (ChangeActivation(client, &activeOutputs_, false, &changed)) endpoint_->WakeSender();
  return changed ? 0 : 1;
}

VOID MidiHub::DropOutput(MidiOutputClient* client) { endpoint_->DropClient(client); }

LONG MidiHub::SubmitOutput(MidiOutputClient* client) {
  bool changed;
  if (!IsClientActive(client) && ChangeActivation(client, &activeOutputs_, true, &changed)) {
    endpoint_->WakeSender();
  }
  return endpoint_->SubmitOutput(client->sequence, client->port, client->time, client->buffer, client->count, client);
}

VOID MidiHub::DestroyOutputClient(MidiOutputClient* client) {
  DeactivateOutputClient(client);
  // Before the owner lets go of its buffers, nothing queued may point into them any longer.
  DropOutput(client);
  {
    QueuedSpinLock list(&listLock_);
    Unlink(&outputs_, client);
  }
  FreeClient(client);
}

VOID MidiHub::DestroyInputClient(MidiInputClient* client) {
  SetClientActive(client, false);
  {
    QueuedSpinLock list(&listLock_);
    Unlink(&inputs_, client);
  }
  client->owner = nullptr;
  client->ring.Clear();
  FreeClient(client);
}

// ---- the endpoint's calls ----

VOID MidiHub::OnConfigurationChanged(const MidiConfiguration* configuration) {
  {
    QueuedSpinLock lock(&configurationLock_);
    configuration_ = *configuration;
  }
  const ULONG sequence = configuration->sequence;
  QueuedSpinLock list(&listLock_);
  for (MidiOutputClient* client = outputs_; client != nullptr; client = client->next) {
    if (IsClientActive(client) && client->sequence != sequence) client->owner->OnConfigurationChanged(client, sequence);
  }
  for (MidiInputClient* client = inputs_; client != nullptr; client = client->next) {
    if (IsClientActive(client) && client->sequence != sequence) client->owner->OnConfigurationChanged(client, sequence);
  }
}

bool MidiHub::IsActive() { return ReadAcquire(&activeInputs_) + ReadAcquire(&activeOutputs_) != 0; }

VOID MidiHub::OnOutputBufferDone(MidiOutputClient* client, const UCHAR* buffer) {
  if (client != nullptr && client->check == MIDI_CLIENT_CHECK && client->owner != nullptr) {
    client->owner->OnOutputDone(client, buffer);
  }
}

MidiOutputParseState* MidiHub::GetOutputParseState(MidiOutputClient* client) {
  return client != nullptr && client->check == MIDI_CLIENT_CHECK ? &client->parse : nullptr;
}

LONG MidiHub::OnInput(ULONG sequence, ULONGLONG time, ULONG port, const UCHAR packet[4]) {
  // DISPATCH_LEVEL; allocates only for a system-exclusive message that starts a new ring entry.
  if (!IsActive() || sequence != ConfigurationSequence()) return -1;
  QueuedSpinLock list(&listLock_);
  for (MidiInputClient* client = inputs_; client != nullptr; client = client->next) {
    if (client->sequence != sequence) {
      client->owner->OnConfigurationChanged(client, sequence);
    } else if (IsClientActive(client) && client->port == port) {
      Deliver(client, time, packet);
    }
  }
  return 0;
}

// ---- input delivery ----

VOID MidiHub::Deliver(MidiInputClient* client, ULONGLONG time, const UCHAR packet[4]) {
  InterlockedIncrement(&client->deliveries);
  InterlockedIncrement(&client->busy);
  const bool hadData = client->ring.HasData();
  const UCHAR code = packet[0];
  if (code >= kFirstRawCode && code <= kLastRawCode) {
    ParseRaw(client, time, packet + 1, kBytesPerCode[code]);
  } else if (code < sizeof(kBytesPerCode) && kBytesPerCode[code] != 0) {
    OfferOrQueue(client, time, packet + 1, kBytesPerCode[code], !IsSysexPiece(packet));
  }
  if (!hadData && client->ring.HasData()) client->owner->OnInputAvailable(client);
  InterlockedDecrement(&client->busy);
}

VOID MidiHub::OfferOrQueue(MidiInputClient* client, ULONGLONG time, const UCHAR* bytes, ULONG count, bool isShort) {
  // With nothing queued a waiting reader may take the message at once, without the ring.
  if (client->ring.Count() == 0 && client->owner->OfferMessage(client, time, bytes, count, isShort) == 0) return;
  client->ring.Write(time, bytes, count, isShort);
}

// Turns plain MIDI bytes into messages: running status, system exclusive in pieces (each piece is what
// arrived of it in this call), real-time bytes on their own wherever they fall.
VOID MidiHub::ParseRaw(MidiInputClient* client, ULONGLONG time, const UCHAR* bytes, ULONG count) {
  MidiRawParser& parser = client->parser;
  ULONG pending = 0;  // system-exclusive bytes of this call not passed on yet, ending just before `i`
  ULONG i = 0;
  while (i < count) {
    const UCHAR byte = bytes[i];
    if (MidiIsRealTime(byte)) {
      if (pending != 0) OfferOrQueue(client, time, bytes + i - pending, pending, false);
      pending = 0;
      if (MidiMessageLength(byte) == 1) OfferOrQueue(client, time, &byte, 1, true);
      ++i;
      continue;
    }
    switch (parser.state) {
      case MidiRawIdle:
        if (MidiIsStatus(byte)) {
          parser.runningStatus = byte < MIDI_SYSEX_START ? byte : 0;
          const ULONG length = MidiMessageLength(byte);
          if (byte == MIDI_SYSEX_START) {
            parser.state = MidiRawSysex;
            pending = 1;
          } else if (length == 1) {
            OfferOrQueue(client, time, &byte, 1, true);
          } else if (length != 0) {  // the undefined 0xF4 and 0xF5 carry nothing
            parser.state = MidiRawMessage;
            parser.message[0] = byte;
            parser.count = 1;
          }
          ++i;
        } else if (parser.runningStatus != 0) {
          parser.state = MidiRawMessage;
          parser.message[0] = parser.runningStatus;
          parser.count = 1;  // the byte is taken as data next round
        } else {
          ++i;  // data without a status: dropped
        }
        break;
      case MidiRawMessage:
        if (MidiIsStatus(byte)) {
          // A new status before the message was complete: the fragment is dropped.
          parser.state = MidiRawIdle;
          parser.count = 0;
          break;
        }
        parser.message[parser.count++] = byte;
        ++i;
        if (parser.count == MidiMessageLength(parser.message[0])) {
          OfferOrQueue(client, time, parser.message, parser.count, true);
          parser.state = MidiRawIdle;
          parser.count = 0;
        }
        break;
      case MidiRawSysex:
      default:
        if (byte == MIDI_SYSEX_END) {
          ++i;
          OfferOrQueue(client, time, bytes + i - pending - 1, pending + 1, false);
          pending = 0;
          parser.state = MidiRawIdle;
        } else if (!MidiIsStatus(byte)) {
          ++pending;
          ++i;
        } else {
          // Another status ends system exclusive: what came of it goes on, closed by an 0xF7 of its own,
          // and the status starts the next message.
          static const UCHAR kEnd = MIDI_SYSEX_END;
          if (pending != 0) OfferOrQueue(client, time, bytes + i - pending, pending, false);
          pending = 0;
          OfferOrQueue(client, time, &kEnd, 1, false);
          parser.state = MidiRawIdle;
        }
        break;
    }
  }
  if (pending != 0) OfferOrQueue(client, time, bytes + count - pending, pending, false);
}

// ---- readers ----

LONG MidiPortRead(MidiInputClient* client, ULONGLONG* time, UCHAR* destination, ULONG limit, bool* isShort) {
  return client->ring.Read(time, destination, limit, isShort);
}

bool MidiRingHasData(MidiPortRing* ring) { return ring->HasData(); }
