// What a user-mode program does with the driver's control filter, for tests whose other half is kernel
// code: it opens interface paths with CreateFileW, enables a filter's KS event into its own event handle and
// looks at that event. No kernel type shows here, so kernel-side test code includes it beside <ntddk.h>.
#pragma once

#include <guiddef.h>

#include <string>

namespace usermode {

// CreateFileW for read and write, shared; null when the open fails.
void* Open(const std::u16string& path);
bool Close(void* handle);
// Enables event `id` of `set` on an open filter into a new manual-reset event; answers that event, or null.
void* EnableEvent(void* filter, const GUID& set, unsigned long id);
// Sets property `id` of `set` on an open filter, `bytes` of data; answers whether the driver took it.
bool SetProperty(void* filter, const GUID& set, unsigned long id, const void* data, unsigned long bytes);
// A new manual-reset event, unset.
void* NewEvent();
// Registers a new manual-reset event as the filter's notification event (set A); answers it, or null.
void* SetNotifyEvent(void* filter);
// Whether the event is set; resets it.
bool TakeEvent(void* event);

// KsCreatePin on an open filter for pin type `pinId`, connected in a 64-byte format of major type music
// with sub-format `subFormat`; null when refused (*error is the Win32 error).
void* CreateMusicPin(void* filter, unsigned long pinId, const GUID& subFormat, unsigned long* error);

}  // namespace usermode
