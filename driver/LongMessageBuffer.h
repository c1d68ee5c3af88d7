// A growable byte store for one system-exclusive message of a MIDI input port ring: a chain of 256-byte
// blocks that are written at the back and read at the front. A block read to its end moves to the back of
// the chain and is written again, so steady traffic allocates nothing once the chain is long enough.
//
// Not locked itself: the port ring that holds it serialises every call under its own lock.
#pragma once

#include <ntddk.h>

class LongMessageBuffer {
 public:
  static constexpr ULONG kBlockSize = 256;

  // Allocates a buffer with four blocks; null without pool. Up to DISPATCH_LEVEL.
  static LongMessageBuffer* Create();
  static VOID Destroy(LongMessageBuffer* buffer);

  // Appends up to `count` bytes; answers how many it took (fewer only when pool runs out).
  ULONG Write(const UCHAR* bytes, ULONG count);
  // Moves up to `limit` unread bytes to `destination`; answers how many. Sets the end-read flag when the
  // last byte moved is 0xF7.
  ULONG Read(UCHAR* destination, ULONG limit);
  bool HasUnread() const;
  // The last read returned the message's closing 0xF7.
  bool EndRead() const { return endRead_ != 0; }

 private:
  struct Node {
    Node* next;
    UCHAR* block;
  };

  LongMessageBuffer() = default;
  ~LongMessageBuffer();
  static Node* NewNode();

  Node* readNode_;
  Node* writeNode_;
  ULONG readPosition_;
  ULONG writePosition_;
  UCHAR endRead_;
};
