// The hubs keep their clients on singly linked lists through each client's `next`; both hubs unlink the
// same way. The caller holds the list's lock. Any IRQL; no allocation.
#pragma once

#include <ntddk.h>

// Takes `client` off the list at `head` and clears its link; a client not on the list is left alone.
template <typename Client>
VOID Unlink(Client** head, Client* client) {
  for (Client** link = head; *link != nullptr; link = &(*link)->next) {
    if (*link == client) {
      *link = client->next;
      client->next = nullptr;
      return;
    }
  }
}
