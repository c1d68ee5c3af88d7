// What the USB-MIDI endpoint and the engine's MIDI side call on the party above them (the MIDI hub).
#pragma once

#include <winnt.h>

#include "MidiConfiguration.h"

struct MidiOutputClient;
struct MidiOutputParseState;

class MidiListener {
 public:
  // A new configuration was applied. DISPATCH_LEVEL, with the endpoint's lock held.
  virtual VOID OnConfigurationChanged(const MidiConfiguration* configuration) = 0;
  // One USB MIDI event packet {Code Index Number, 3 MIDI bytes} of input port `port`, received at `time`
  // (100 ns units) under configuration `sequence`. Negative when nobody takes input: a listener that is
  // active (another configuration) has the MIDI side stopped at once, an inactive one by the tick once the
  // output the clients left is out. DISPATCH_LEVEL.
  virtual LONG OnInput(ULONG sequence, ULONGLONG time, ULONG port, const UCHAR packet[4]) = 0;
  // Some client is active: the MIDI side keeps running.
  virtual bool IsActive() = 0;
  // The endpoint is finished with an output buffer of `client`. DISPATCH_LEVEL, with a port lock held.
  virtual VOID OnOutputBufferDone(MidiOutputClient* client, const UCHAR* buffer) = 0;
  // The client's parse state, or null for a client that is not (or no longer) known. Under a port lock.
  virtual MidiOutputParseState* GetOutputParseState(MidiOutputClient* client) = 0;

 protected:
  ~MidiListener() = default;
};
