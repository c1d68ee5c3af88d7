// What OleInitialize answers (<ole2.h>): tests make it fail to see a program's start-up refuse.
#pragma once

#include <windef.h>

namespace sim {

// A failure code that every later OleInitialize answers; S_OK brings success back.
void SetOleInitializeResult(HRESULT result);

}  // namespace sim
