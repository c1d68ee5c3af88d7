// What keeps the server loaded: the live COM objects and the host's LockServer calls.
#pragma once

#include <winnt.h>

class ServerCounts {
 public:
  static void ObjectCreated();
  static void ObjectDestroyed();
  // `lock` non-zero adds a lock, zero removes one.
  static void LockServer(BOOL lock);
  // No object lives and no lock is held.
  static bool CanUnload();
};
