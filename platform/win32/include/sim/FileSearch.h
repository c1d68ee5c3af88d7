// Folder listings (FindFirstFileW ... FindClose, <fileapi.h>) as tests see them.
#pragma once

#include <windef.h>

#include <cstddef>

namespace sim {

// Searches started and not closed yet.
size_t OpenFileSearchCount();

// The next FindNextFileW of any search fails once with `error` and gives no entry, as a listing of a
// failing drive or share does mid-way; the search stays open and its later calls go on normally.
// ERROR_SUCCESS disarms a failure not yet used.
void FailNextFileSearchStep(DWORD error);

}  // namespace sim
