// The product's class identifier: the COM class of the driver object, the identifier a host queries on
// that object for the IASIO interface, and the name of the driver's registry key. The control filter's
// records name the same GUID as the product.
#pragma once

#include <ControlFilterRecords.h>

inline constexpr const GUID& CLSID_VorlaneAsio = CONTROL_FILTER_PRODUCT_GUID;

// Its registry form.
inline constexpr char kProductGuidText[] = "{6A3F2C81-D4E7-4B19-9C52-8E07F1A6B3D4}";
