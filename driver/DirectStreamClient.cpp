/*
 * Builds a hub client that is idle and unlinked, and sets its pending frame count under its lock.
 */
#include "DirectStreamClient.h"

#include "QueuedSpinLock.h"

DirectStreamClient::DirectStreamClient(StreamClientOwner* clientOwner)
    : owner(clientOwner), pending(0), next(nullptr), writePending(FALSE), restartRequest(FALSE) {}

VOID DirectStreamClient::SetPending(LONG value) {
  QueuedSpinLock guard(&lock);
  pending = value;
}
