// Interrupt request levels. Every thread has its own: PASSIVE_LEVEL for ordinary threads, DISPATCH_LEVEL
// inside DPCs and while a spin lock is held. Calls made at a level they do not allow are verifier failures
// (km/Verifier.h).
#pragma once

#include <km/KernelTypes.h>

KIRQL KeGetCurrentIrql();
// Raising to a lower level, or lowering to a higher one, is a verifier failure.
VOID KeRaiseIrql(KIRQL NewIrql, PKIRQL OldIrql);
VOID KeLowerIrql(KIRQL NewIrql);
KIRQL KeRaiseIrqlToDpcLevel();
