// One output port's queue of the USB-MIDI endpoint. Submitted buffers are parsed into messages (running
// status, system exclusive, real-time bytes anywhere) that wait, ordered by due time, until the engine's
// 1 ms tick turns the due ones into USB MIDI 1.0 event packets. System-exclusive data stays in the
// submitters' buffers; each buffer goes back through the endpoint once its last byte is packed.
//
// Locks: the port lock guards the main list, the message in progress and every chunk; the real-time list
// has a lock of its own, taken after the port lock, so the tick can serve it first without the port lock.
// Buffers are handed back with the port lock held.
#pragma once

#include <ntddk.h>

#include "MidiMessage.h"

class UsbMidiEndpoint;

class MidiOutputQueue {
 public:
  // Wait answered when nothing is queued.
  static constexpr LONGLONG kNothingDue = MAXLONGLONG;

  explicit MidiOutputQueue(UsbMidiEndpoint* endpoint);
  // Frees every message, handing back every buffer still referenced.
  ~MidiOutputQueue();
  MidiOutputQueue(const MidiOutputQueue&) = delete;
  MidiOutputQueue& operator=(const MidiOutputQueue&) = delete;

  // Parses `count` bytes due at `time` into messages of `client`. 1 when the queue still refers to the
  // buffer (it comes back through the endpoint's ReleaseBuffer), 0 when the caller may reuse it at once,
  // E_INVALIDARG without endpoint, client or parse state, E_OUTOFMEMORY when pool ran out: then nothing of
  // the buffer was taken and the client's parse state is as before, so the same buffer may come again.
  // *wake: a message became the first of its list. Up to DISPATCH_LEVEL; never hands a buffer back.
  LONG Submit(LONGLONG time, const UCHAR* bytes, ULONG count, MidiOutputClient* client, bool* wake);

  // Fills `packet` with the next USB MIDI event packet due by `deadline` (first byte 0xFF: none) and
  // answers in *wait how long after the deadline the next one is due (0: now; kNothingDue: nothing
  // queued). Real-time messages go first. Answers 0. DISPATCH_LEVEL; no allocation.
  LONG BuildPackets(LONGLONG deadline, UCHAR packet[4], LONGLONG* wait);

  // The client is going: its messages that refer to its buffers (system exclusive) and those it has not
  // finished are dropped, handing its buffers back now; its complete short messages stay and are sent. A
  // system-exclusive message it drops part sent leaves the port cut short (CutShort): the device may hold
  // the message's head, and nothing more of the port's main list goes until EndMessageInProgress says
  // that the device was owed its end.
  VOID DropClient(MidiOutputClient* client);
  // Drops every system-exclusive message, handing its buffers back (the device went away).
  VOID DropLongMessages();
  // Part of the system-exclusive message being sent never reached the device, or its client dropped it
  // part sent: the rest of it is dropped, its buffers handed back now, and the port goes on with the next
  // message. Nothing more to drop when no packet of the message went out yet. Up to DISPATCH_LEVEL.
  VOID EndMessageInProgress();
  // A message was dropped part sent (see DropClient) and EndMessageInProgress has not come since.
  bool CutShort();

  // deadline + wait of the last BuildPackets.
  LONGLONG NextDue();

 private:
  struct List {
    MidiMessage* oldest;
    MidiMessage* newest;
  };
  struct Submission;

  // Port lock held.
  LONG Parse(MidiMessage* message, Submission* submission, ULONG* position);
  LONG ParseSysex(MidiMessage* message, Submission* submission, ULONG* position);
  MidiChunk* AppendChunk(MidiMessage* message, Submission* submission, ULONG position);
  // Puts the message in its list by its due time, after the equal ones, or right after `after` (a message
  // of its list due at the same time, with none after it due then); true when it became the list's first.
  // A real-time message's list lock is held as well.
  bool Queue(MidiMessage* message, MidiMessage* after);
  VOID Remove(MidiMessage* message);
  VOID FreeMessage(MidiMessage* message);
  VOID ReleaseChunk(MidiChunk* chunk);
  VOID ReleaseConsumedChunks(MidiMessage* message);
  bool BuildLongPacket(MidiMessage* message, UCHAR packet[4]);
  MidiMessage* FirstSendable();
  LONGLONG MainWait(LONGLONG deadline);
  VOID FreeList(List* list);

  List main_;
  List realTime_;
  KSPIN_LOCK realTimeLock_;
  UsbMidiEndpoint* endpoint_;
  MidiMessage* inProgress_;  // the system-exclusive message being sent; the port waits for it
  bool cutShort_;            // see CutShort: the port's main list waits
  LONGLONG nextDue_;
  KSPIN_LOCK portLock_;
};
