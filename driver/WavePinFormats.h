// The formats of the wave streaming pins: which a pin accepts (a proposal, a set), which it makes of a
// client's range (data intersection), and where a format's wave part lies. The device offers 16-bit and
// 32-bit-container PCM (24 valid bits) at the rates of its rate list, stereo or the filter's channel count,
// and IEC 61937 AC-3 and WMA Pro pass-through as 16-bit stereo on the S/PDIF render pin.
//
// A format comes from user mode: every wave part is read only after the format's size (and the bytes that
// really arrived) have been checked to hold it.
#pragma once

#include <ntddk.h>

#include <ks.h>
#include <ksmedia.h>

// The wave part of a format of `length` bytes (its FormatSize counts only as far as the bytes that came):
// 64 bytes in for the WAVEFORMATEX specifier, 72 for the DirectSound one. Null when the format has another
// specifier or does not hold `waveBytes` bytes of wave part.
const WAVEFORMATEX* FormatWavePart(const KSDATAFORMAT* format, ULONG length, ULONG waveBytes);

// KSPROPERTY_PIN_PROPOSEDATAFORMAT: STATUS_SUCCESS or STATUS_NO_MATCH.
NTSTATUS CheckProposedFormat(PKSFILTER filter, ULONG pinId, const KSDATAFORMAT* format, ULONG length);

// Data intersection (PFNKSINTERSECTHANDLEREX); the context is the filter.
NTSTATUS CapturePinIntersect(PVOID context, PIRP irp, PKSP_PIN pin, PKSDATARANGE clientRange,
                             PKSDATARANGE pinRange, ULONG bufferSize, PVOID data, PULONG dataSize);
NTSTATUS RenderPinIntersect(PVOID context, PIRP irp, PKSP_PIN pin, PKSDATARANGE clientRange, PKSDATARANGE pinRange,
                            ULONG bufferSize, PVOID data, PULONG dataSize);

// SetDataFormat dispatch: checks the pin's connection format against its range; a change (OldFormat set)
// is taken only while the pin is stopped, and stores the new format.
NTSTATUS CapturePinSetDataFormat(PKSPIN pin, PKSDATAFORMAT oldFormat, PKSMULTIPLE_ITEM oldAttributes,
                                 const KSDATARANGE* range, const KSATTRIBUTE_LIST* attributeRange);
NTSTATUS RenderPinSetDataFormat(PKSPIN pin, PKSDATAFORMAT oldFormat, PKSMULTIPLE_ITEM oldAttributes,
                                const KSDATARANGE* range, const KSATTRIBUTE_LIST* attributeRange);
