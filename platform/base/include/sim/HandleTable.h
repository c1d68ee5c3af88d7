// The machine's one handle table: user mode (CreateEvent, CloseHandle, DuplicateHandle) and the kernel
// (ObReferenceObjectByHandle) look objects up in it. A handle holds a reference on its object. Handle
// values look like the platform's: multiples of 4, never 0 or -1; a closed value is re-used only after
// every other free one, so a stale handle rarely finds a new object.
#pragma once

#include <sim/Object.h>

#include <ntstatus.h>
#include <winnt.h>

namespace sim {

// The new handle takes a reference of its own.
HANDLE InsertHandle(void* body);
// Adds a reference for the caller. `type` null accepts any type. STATUS_INVALID_HANDLE for a value that is
// not an open handle, STATUS_OBJECT_TYPE_MISMATCH for an object of another type.
NTSTATUS ReferenceObjectByHandle(HANDLE handle, const ObjectType* type, void** body);
// False for a value that is not an open handle.
bool CloseHandle(HANDLE handle);
// A second handle to the same object; null for a value that is not an open handle.
HANDLE DuplicateHandle(HANDLE handle);
size_t OpenHandleCount();

}  // namespace sim
