// What the wave and MIDI filter factories share: publishing a factory under a name, and the bookkeeping of
// an opened filter's context in one of the device's filter lists.
#pragma once

#include <ntddk.h>

#include <ks.h>

class DeviceContext;
struct FilterListNode;

// Characters of a name a reference string is made from, and the longest reference string (with its NUL).
constexpr ULONG FILTER_REFERENCE_CHARS = 32;

// The reference string of a filter name: of its first 32 characters (up to its NUL), "a" to "z" upper-cased,
// the no-break space turned into "_", and only "A" to "Z", "0" to "9" and "_" kept. `reference` holds
// FILTER_REFERENCE_CHARS + 1 characters.
VOID FilterReferenceString(PCWSTR name, PWCHAR reference);

// Passive level. Writes the interface-key values that make the KS proxy serve a factory's interfaces
// ("CLSID") under `name` ("FriendlyName", only when the CLSID could be written). Failures are ignored.
VOID WriteFilterInterfaceValues(PKSFILTERFACTORY factory, PCWSTR name);

// Passive level. Creates the KS filter factory of `descriptor` under the reference string of `name`, makes
// its interfaces served by the KS proxy ("CLSID") under `name` ("FriendlyName"), sets their state to
// `enable`, and hands `object` to the factory's object bag (`free` frees it with the factory) and makes it
// the factory's Context. The helper owns `object` from the call on: it is freed on failure. E_FAIL when the
// factory or its interface state could not be set.
NTSTATUS PublishFilterFactory(DeviceContext* context, const KSFILTER_DESCRIPTOR* descriptor, PCWSTR name,
                              BOOLEAN enable, PVOID object, PFNKSFREE free, PKSFILTERFACTORY* factory);

// A filter's create dispatch: a zeroed FilterContext in the filter's bag and Context, counted in the device's
// open filters and listed (newest first) in `list` under `lock`; a filter whose node cannot be allocated is
// simply not listed. STATUS_INSUFFICIENT_RESOURCES without pool or without a device context.
NTSTATUS OpenFilterContext(PKSFILTER filter, FilterListNode** list, PKSPIN_LOCK lock);
// A filter's close dispatch: unlisted and no longer counted.
VOID CloseFilterContext(PKSFILTER filter, FilterListNode** list, PKSPIN_LOCK lock);
