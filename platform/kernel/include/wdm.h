// The kernel's interface for drivers: the execution core, the registry and strings, and the I/O and PnP
// managers' calls.
#pragma once

#include <interlocked.h>
#include <km/Assert.h>
#include <km/DebugPrint.h>
#include <km/DeviceObject.h>
#include <km/Dpc.h>
#include <km/IoDevice.h>
#include <km/Irp.h>
#include <km/Irql.h>
#include <km/KernelTypes.h>
#include <km/ListEntry.h>
#include <km/Mdl.h>
#include <km/ObjectManager.h>
#include <km/Pnp.h>
#include <km/Pool.h>
#include <km/Power.h>
#include <km/Registry.h>
#include <km/RemoveLock.h>
#include <km/Seh.h>
#include <km/SpinLock.h>
#include <km/Sync.h>
#include <km/Time.h>
#include <km/Timer.h>
#include <km/UnicodeString.h>
#include <km/Version.h>
#include <km/WorkItem.h>
