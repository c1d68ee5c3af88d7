// The records of the USB-MIDI endpoint's output queues: queued messages, the chunks of system-exclusive
// messages that point into the submitters' buffers, and each output client's parse state.
#pragma once

#include <winnt.h>

struct MidiOutputClient;
struct MidiMessage;

// A submitted buffer that chunks of queued system-exclusive messages point into. The driver never copies
// system-exclusive data, so the buffer stays with the queue until the last chunk that refers to it has
// been packed or dropped; then it goes back to its client, once, however many messages it held.
struct MidiBufferReference {
  const UCHAR* bytes;
  MidiOutputClient* client;
  ULONG chunks;  // chunks that still refer to the buffer
};

// A stretch of one buffer that belongs to a system-exclusive message: [start, end), read up to `read`.
// A message's first chunk starts at its 0xF0; later buffers of the same message add chunks from their own
// first byte. The chunk that holds the closing 0xF7 ends just after it.
struct MidiChunk {
  MidiBufferReference* buffer;
  ULONG start;
  ULONG read;
  ULONG end;
  MidiChunk* next;
};

// How a system-exclusive message ends.
enum MidiSysexEnd : UCHAR {
  MidiSysexOpen = 0,    // its 0xF7 has not arrived
  MidiSysexClosed = 1,  // its 0xF7 lies in its last chunk
  MidiSysexCut = 2,     // another status byte ended it: an 0xF7 of the driver's own closes it on the wire
};

struct MidiMessage {
  LONGLONG time;  // due time, 100 ns units
  // 0xFF nothing yet (or nothing carried), 18 and 19 waiting for the first and second data byte, 0x10 and
  // 0x11 one or two system-exclusive bytes carried in data1/data2, else the Code Index Number of a
  // complete short message.
  UCHAR state;
  UCHAR status;  // 0xF0 for system exclusive
  UCHAR data1;
  UCHAR data2;
  UCHAR sysexEnd;  // MidiSysexEnd
  UCHAR queued;    // linked into a list
  UCHAR started;   // system exclusive: a packet of it has gone to the engine
  MidiChunk* chunks;
  MidiOutputClient* client;  // null once the client went and the message no longer needs it
  MidiMessage* previous;
  MidiMessage* next;
};

// Kept per output client between its buffers: the running status and the message still being assembled.
struct MidiOutputParseState {
  UCHAR runningStatus;
  MidiMessage* current;
};
