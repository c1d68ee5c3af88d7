// The platform's doubly linked list with a head entry, for the kernel's own intrusive queues.
#pragma once

#include <winnt.h>

namespace kernel {

inline void InitializeList(LIST_ENTRY* head) { head->Flink = head->Blink = head; }
inline bool IsListEmpty(const LIST_ENTRY* head) { return head->Flink == head; }

inline void InsertTail(LIST_ENTRY* head, LIST_ENTRY* entry) {
  entry->Flink = head;
  entry->Blink = head->Blink;
  head->Blink->Flink = entry;
  head->Blink = entry;
}

inline void RemoveEntry(LIST_ENTRY* entry) {
  entry->Blink->Flink = entry->Flink;
  entry->Flink->Blink = entry->Blink;
  entry->Flink = entry->Blink = nullptr;
}

inline LIST_ENTRY* RemoveHead(LIST_ENTRY* head) {
  LIST_ENTRY* entry = head->Flink;
  RemoveEntry(entry);
  return entry;
}

}  // namespace kernel
