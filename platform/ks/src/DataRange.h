// Matching data formats against data ranges. A range's GUID_NULL (the wildcard) matches any value.
#pragma once

#include <wdm.h>

#include <ks.h>

namespace ks {

// The format's major format, sub-format and specifier each equal the range's or meet its wildcard.
bool FormatMatchesRange(const KSDATAFORMAT& format, const KSDATARANGE& range);
// The first of the pin's ranges the format matches, or null.
const KSDATARANGE* MatchingRange(const KSPIN_DESCRIPTOR& pin, const KSDATAFORMAT& format);
// Two ranges can meet: each field equal, or a wildcard on either side.
bool RangesOverlap(const KSDATARANGE& a, const KSDATARANGE& b);
// Neither range has a specifier-dependent part, so the narrower header is itself a format.
bool RangesWithoutSpecifier(const KSDATARANGE& a, const KSDATARANGE& b);

}  // namespace ks
