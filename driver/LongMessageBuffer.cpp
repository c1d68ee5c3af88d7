/*
 * A byte queue over a chain of fixed-size blocks. Write appends at writeNode_ and writePosition_,
 * adding a block only when the chain has no spare. Read consumes from readNode_ and readPosition_,
 * moving each spent block behind the last spare so that blocks are reused, not freed. The chain
 * runs from the reader's block to the writer's block and then the spares, so every node is
 * reachable from readNode_.
 */
#include "LongMessageBuffer.h"

#include <string.h>

#include <new>

#include "MidiBytes.h"
#include "PoolTags.h"

namespace {

constexpr ULONG kInitialBlocks = 4;

ULONG Min(ULONG a, ULONG b) { return a < b ? a : b; }

}  // namespace

// Node and block are separate allocations; when the block fails the node is freed again, so null
// means nothing is held.
LongMessageBuffer::Node* LongMessageBuffer::NewNode() {
  auto* node = static_cast<Node*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(Node), POOL_TAG_OBJECT));
  if (node == nullptr) return nullptr;
  node->block = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPoolNx, kBlockSize, POOL_TAG_LONG_MESSAGE));
  if (node->block == nullptr) {
    ExFreePoolWithTag(node, POOL_TAG_OBJECT);
    return nullptr;
  }
  node->next = nullptr;
  return node;
}

LongMessageBuffer* LongMessageBuffer::Create() {
  void* memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(LongMessageBuffer), POOL_TAG_OBJECT);
  if (memory == nullptr) return nullptr;
  auto* buffer = new (memory) LongMessageBuffer();
  buffer->readNode_ = nullptr;
  buffer->writeNode_ = nullptr;
  buffer->readPosition_ = 0;
  buffer->writePosition_ = 0;
  buffer->endRead_ = 0;
  Node** link = &buffer->readNode_;
  for (ULONG i = 0; i < kInitialBlocks; ++i) {
    *link = NewNode();
    // A failed link is null and ends the chain, so Destroy frees exactly the nodes made so far.
    if (*link == nullptr) {
      Destroy(buffer);
      return nullptr;
    }
    link = &(*link)->next;
  }
  buffer->writeNode_ = buffer->readNode_;
  return buffer;
}

VOID LongMessageBuffer::Destroy(LongMessageBuffer* buffer) {
  buffer->~LongMessageBuffer();
  ExFreePoolWithTag(buffer, POOL_TAG_OBJECT);
}

LongMessageBuffer::~LongMessageBuffer() {
  while (readNode_ != nullptr) {
    Node* node = readNode_;
    readNode_ = node->next;
    ExFreePoolWithTag(node->block, POOL_TAG_LONG_MESSAGE);
    ExFreePoolWithTag(node, POOL_TAG_OBJECT);
  }
}

ULONG LongMessageBuffer::Write(const UCHAR* bytes, ULONG count) {
  ULONG written = 0;
  while (written < count) {
    // The move to the next block waits until a byte is to be written, which HasUnread relies on. A
    // failed allocation ends the write short and keeps the bytes already copied.
    if (writePosition_ == kBlockSize) {
      if (writeNode_->next == nullptr) {
        writeNode_->next = NewNode();
        if (writeNode_->next == nullptr) break;
      }
      writeNode_ = writeNode_->next;
      writePosition_ = 0;
    }
    const ULONG step = Min(count - written, kBlockSize - writePosition_);
    memcpy(writeNode_->block + writePosition_, bytes + written, step);
    writePosition_ += step;
    written += step;
  }
  return written;
}

ULONG LongMessageBuffer::Read(UCHAR* destination, ULONG limit) {
  ULONG read = 0;
  while (read < limit) {
    if (readNode_ != writeNode_ && readPosition_ == kBlockSize) {
      // The block is spent: it goes to the back of the chain for the writer to reuse.
      Node* spent = readNode_;
      readNode_ = spent->next;
      spent->next = nullptr;
      Node* last = writeNode_;
      while (last->next != nullptr) last = last->next;
      last->next = spent;
      readPosition_ = 0;
    }
    // In the writer's block only bytes up to writePosition_ are readable: with the reader at 4 and
    // the writer at 10, that gives 6.
    const ULONG available = (readNode_ == writeNode_ ? writePosition_ : kBlockSize) - readPosition_;
    if (available == 0) break;
    const ULONG step = Min(limit - read, available);
    memcpy(destination + read, readNode_->block + readPosition_, step);
    readPosition_ += step;
    read += step;
  }
  // A read of nothing leaves endRead_ as it was.
  if (read > 0) endRead_ = destination[read - 1] == MIDI_SYSEX_END ? 1 : 0;
  return read;
}

bool LongMessageBuffer::HasUnread() const {
  // The writer moves to another block only to put bytes into it.
  return readNode_ != writeNode_ || readPosition_ < writePosition_;
}
