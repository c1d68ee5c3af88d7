#include "ComponentId.h"

#include <ControlFilterRecords.h>

namespace {

// The maker's manufacturer GUID.
DEFINE_GUID(kManufacturer, 0x3C5E9A17L, 0x82D4, 0x4F60, 0xA1, 0x7B, 0x5D, 0x2E, 0x90, 0xC4, 0x38, 0xF6);

}  // namespace

const KSCOMPONENTID DriverComponentId = {
    kManufacturer,                // Manufacturer
    CONTROL_FILTER_PRODUCT_GUID,  // Product
    {},                           // Component: GUID_NULL
    {},                           // Name: GUID_NULL
    0x0005000A,                   // Version
    6029,                         // Revision
};
