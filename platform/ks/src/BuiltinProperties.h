// The properties the layer serves itself: on filters the pin types (KSPROPSETID_Pin), the topology and the
// component id; on pins the connection (state, format, framing). A driver's own item with the same set
// and id takes precedence.
#pragma once

#include <wdm.h>

#include <ks.h>

namespace ks {

extern const KSAUTOMATION_TABLE kFilterBuiltinTable;
extern const KSAUTOMATION_TABLE kPinBuiltinTable;

}  // namespace ks
