// The MIDI hub's clients and the interfaces their owners (the KS MIDI pins and the user-mode MIDI ports)
// implement. A client's port index is its port's index in the configuration's list of its direction.
#pragma once

#include <ntddk.h>

#include "MidiMessage.h"
#include "MidiPortRing.h"

struct MidiInputClient;
struct MidiOutputClient;

// Called by the hub at DISPATCH_LEVEL with its client-list lock held: an owner must not create or destroy
// clients from these calls.
class MidiInputOwner {
 public:
  // A message (isShort) or a piece of a system-exclusive message that arrived at `time` while the port
  // ring was empty: 0 when the owner took it, non-zero to have it queued in the ring.
  virtual LONG OfferMessage(MidiInputClient* client, ULONGLONG time, const UCHAR* bytes, ULONG count,
                            bool isShort) = 0;
  // The client's port ring went from empty to holding data.
  virtual VOID OnInputAvailable(MidiInputClient* client) = 0;
  // The client was created under another configuration than `sequence`; it gets no input.
  virtual ULONG OnConfigurationChanged(MidiInputClient* client, ULONG sequence) = 0;

 protected:
  ~MidiInputOwner() = default;
};

class MidiOutputOwner {
 public:
  // The hub is finished with a buffer the owner submitted. DISPATCH_LEVEL, with an endpoint port lock
  // held: the owner must not submit from this call.
  virtual VOID OnOutputDone(MidiOutputClient* client, const UCHAR* buffer) = 0;
  // The client was created under another configuration than `sequence`: its output is refused. Called
  // with the hub's client-list lock held.
  virtual ULONG OnConfigurationChanged(MidiOutputClient* client, ULONG sequence) = 0;

 protected:
  ~MidiOutputOwner() = default;
};

// Check value of a live client; 0 once freed.
constexpr ULONG MIDI_CLIENT_CHECK = 0xABCD1234;

struct MidiClient {
  ULONG sequence;  // the configuration it was created under; 0xFFFFFFFF once freed
  ULONG port;
  UCHAR active;
  ULONG check;
  KSPIN_LOCK lock;  // guards active
};

struct MidiOutputClient : MidiClient {
  MidiOutputOwner* owner;
  MidiOutputClient* next;
  // The buffer to submit next, set by the owner before MidiHub::SubmitOutput.
  LONGLONG time;
  const UCHAR* buffer;
  ULONG count;
  MidiOutputParseState parse;
};

// The state of an input client's raw-byte parser (packets that carry plain MIDI bytes).
struct MidiRawParser {
  UCHAR count;
  UCHAR message[3];  // status first
  LONG state;        // MidiRawState
  UCHAR runningStatus;
};

struct MidiInputClient : MidiClient {
  MidiInputOwner* owner;
  MidiInputClient* next;
  MidiPortRing ring;
  MidiRawParser parser;
  // Deliveries in progress and deliveries ever made: a reader draining the ring sees input that arrived
  // meanwhile. Interlocked.
  volatile LONG busy;
  volatile LONG deliveries;
};
