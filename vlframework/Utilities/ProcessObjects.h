// The framework core's own process-wide objects (the order of all of them is in ProcessObject.h).
#pragma once

#include <synchapi.h>

#include "Utilities/Storage/StringT.h"

namespace VL {

// The shared empty strings: what every unit passes for "no text". They hold the very buffers of the
// strings' function-level empty strings, built by whichever comes first, a default constructor or this row.
const StringT<char, WCHAR>& GetEmptyNarrowString();
const StringT<WCHAR, char>& GetEmptyWideString();

// The notification pool's lock, and the one lock of every notification queue. Both exist for the whole
// run, from before main until after every notification object that the process's other statics hold.
CRITICAL_SECTION* GetNotificationPoolLock();
CRITICAL_SECTION* GetNotificationQueueLock();

}  // namespace VL
