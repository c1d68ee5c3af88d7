// The meeting point of the driver's MIDI side. Below it the USB-MIDI endpoint queues output per port and
// the engine hands in input packets; above it are the MIDI clients of the KS MIDI pins and the user-mode
// MIDI ports. The hub keeps the current MIDI configuration and the client lists, counts the active
// clients (the first one starts the engine's MIDI side; the tick stops it once none is left), routes each
// input packet into the port rings of the input clients of its port, and hands output buffers to the
// endpoint.
//
// Locks: the client-list lock, then a port ring's lock; the activation lock, then a client's lock. The
// configuration lock is taken alone. Owners are called with the client-list lock held.
#pragma once

#include <ntddk.h>

#include "MidiClient.h"
#include "MidiConfiguration.h"
#include "MidiListener.h"

class UsbMidiEndpoint;

// Raw-byte parser states.
enum MidiRawState : LONG {
  MidiRawIdle = 0,
  MidiRawMessage = 1,
  MidiRawSysex = 2,
};

class MidiHub final : public MidiListener {
 public:
  // Registers as the endpoint's listener and copies its configuration. Passive level.
  explicit MidiHub(UsbMidiEndpoint* endpoint);
  // Unregisters. Every client must have been destroyed.
  ~MidiHub();
  MidiHub(const MidiHub&) = delete;
  MidiHub& operator=(const MidiHub&) = delete;

  // MidiListener.
  VOID OnConfigurationChanged(const MidiConfiguration* configuration) override;
  LONG OnInput(ULONG sequence, ULONGLONG time, ULONG port, const UCHAR packet[4]) override;
  bool IsActive() override;
  VOID OnOutputBufferDone(MidiOutputClient* client, const UCHAR* buffer) override;
  MidiOutputParseState* GetOutputParseState(MidiOutputClient* client) override;

  // Clients, created inactive under the current configuration; null without pool. Passive level.
  MidiOutputClient* CreateOutputClient(MidiOutputOwner* owner, ULONG port);
  MidiInputClient* CreateInputClient(MidiInputOwner* owner, ULONG port);
  // 1 when the flag changed, 0 when it had that value already.
  LONG SetClientActive(MidiInputClient* client, bool active);
  // 1 when the client was not active (nothing changes), else 0.
  LONG DeactivateOutputClient(MidiOutputClient* client);
  // Takes the client's buffers back from the endpoint: its unfinished and system-exclusive messages are
  // dropped (OnOutputDone runs for each buffer), its complete short messages still go. Up to DISPATCH_LEVEL.
  VOID DropOutput(MidiOutputClient* client);
  // Hands the client's buffer (its time, buffer and count, set first) to the endpoint, activating the
  // client first. 1 while the endpoint still uses the buffer (the owner's OnOutputDone follows), other
  // values when it is done with it; a negative one when it took none of it. Up to DISPATCH_LEVEL.
  LONG SubmitOutput(MidiOutputClient* client);
  // Deactivate, take the client's buffers back from the endpoint (its unfinished and system-exclusive
  // messages are dropped; OnOutputDone runs for each buffer), unlink and free. Passive level.
  VOID DestroyOutputClient(MidiOutputClient* client);
  // Deactivate, unlink, empty the port ring and free. Passive level.
  VOID DestroyInputClient(MidiInputClient* client);

  VOID GetConfiguration(MidiConfiguration* configuration);
  ULONG ConfigurationSequence();

 private:
  // Counts the client in or out under the activation lock and the client's lock; answers whether the
  // total left or returned to zero.
  bool ChangeActivation(MidiClient* client, volatile LONG* count, bool active, bool* changed);
  VOID Deliver(MidiInputClient* client, ULONGLONG time, const UCHAR packet[4]);
  VOID OfferOrQueue(MidiInputClient* client, ULONGLONG time, const UCHAR* bytes, ULONG count, bool isShort);
  VOID ParseRaw(MidiInputClient* client, ULONGLONG time, const UCHAR* bytes, ULONG count);
  static VOID Poison(MidiClient* client);

  MidiConfiguration configuration_;
  UsbMidiEndpoint* endpoint_;
  MidiInputClient* inputs_;
  MidiOutputClient* outputs_;
  volatile LONG activeOutputs_;
  volatile LONG activeInputs_;
  KSPIN_LOCK listLock_;
  KSPIN_LOCK activationLock_;
  KSPIN_LOCK configurationLock_;
};

// Reads the oldest message, or up to `limit` bytes of a system-exclusive one, from the client's port
// ring; see MidiPortRing::Read.
LONG MidiPortRead(MidiInputClient* client, ULONGLONG* time, UCHAR* destination, ULONG limit, bool* isShort);
bool MidiRingHasData(MidiPortRing* ring);
