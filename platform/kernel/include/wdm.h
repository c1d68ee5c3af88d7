// The kernel's interface for drivers. The execution core is here; the I/O manager adds its own headers.
#pragma once

#include <interlocked.h>
#include <km/DeviceObject.h>
#include <km/Dpc.h>
#include <km/Irql.h>
#include <km/KernelTypes.h>
#include <km/Pool.h>
#include <km/RemoveLock.h>
#include <km/Registry.h>
#include <km/SpinLock.h>
#include <km/Sync.h>
#include <km/Time.h>
#include <km/Timer.h>
#include <km/UnicodeString.h>
#include <km/Version.h>
#include <km/WorkItem.h>
