// The shell's light-weight utilities the programs use: a memory stream over a copy of some bytes.
#pragma once

#include <objidl.h>
#include <windef.h>

// A read/write stream holding its own copy of `size` bytes of `data` (none when data is null), positioned
// at the start; its reference count starts at 1. Null when memory runs out.
extern "C" IStream* SHCreateMemStream(const BYTE* data, UINT size);
