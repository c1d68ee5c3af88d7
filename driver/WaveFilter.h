// The filter side of the wave filters: create and close keep the device's list of open wave filters, and
// the filter answers its component id and checks proposed pin formats.
#pragma once

#include <ntddk.h>

#include <ks.h>

extern const KSFILTER_DISPATCH WaveFilterDispatch;
extern const KSAUTOMATION_TABLE WaveFilterAutomation;

// Passive level, from AVStream.
NTSTATUS WaveFilterCreate(PKSFILTER filter, PIRP irp);
NTSTATUS WaveFilterClose(PKSFILTER filter, PIRP irp);
// KSPROPERTY_GENERAL_COMPONENTID, get.
NTSTATUS WaveFilterGetComponentId(PIRP irp, PKSIDENTIFIER request, PVOID data);
// KSPROPERTY_PIN_PROPOSEDATAFORMAT, set: STATUS_SUCCESS or STATUS_NO_MATCH.
NTSTATUS WaveFilterProposeFormat(PIRP irp, PKSIDENTIFIER request, PVOID data);
