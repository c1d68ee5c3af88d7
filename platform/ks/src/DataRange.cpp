/*
 * Compares formats and ranges field by field over major format, sub-format and specifier.
 */
#include "DataRange.h"

namespace ks {
namespace {

// One-sided: only the range's GUID_NULL is a wildcard, so a format carrying GUID_NULL matches only
// a range with GUID_NULL there.
bool Meets(const GUID& value, const GUID& range) { return range == GUID_NULL || value == range; }
// Symmetric: GUID_NULL on either side meets anything.
bool Overlap(const GUID& a, const GUID& b) { return a == GUID_NULL || b == GUID_NULL || a == b; }
// KSDATAFORMAT_SPECIFIER_NONE and KSDATAFORMAT_SPECIFIER_WILDCARD both count as having no
// specifier.
bool NoSpecifier(const GUID& specifier) {
  return specifier == KSDATAFORMAT_SPECIFIER_NONE || specifier == KSDATAFORMAT_SPECIFIER_WILDCARD;
}

}  // namespace

bool FormatMatchesRange(const KSDATAFORMAT& format, const KSDATARANGE& range) {
  return Meets(format.MajorFormat, range.MajorFormat) && Meets(format.SubFormat, range.SubFormat) &&
         Meets(format.Specifier, range.Specifier);
}

const KSDATARANGE* MatchingRange(const KSPIN_DESCRIPTOR& pin, const KSDATAFORMAT& format) {
  // Null entries in DataRanges are skipped; the first match in array order wins, even if a later
  // range is narrower.
  for (ULONG i = 0; i < pin.DataRangesCount; ++i) {
    if (pin.DataRanges[i] && FormatMatchesRange(format, *pin.DataRanges[i])) return pin.DataRanges[i];
  }
  return nullptr;
}

bool RangesOverlap(const KSDATARANGE& a, const KSDATARANGE& b) {
  return Overlap(a.MajorFormat, b.MajorFormat) && Overlap(a.SubFormat, b.SubFormat) &&
         Overlap(a.Specifier, b.Specifier);
}

bool RangesWithoutSpecifier(const KSDATARANGE& a, const KSDATARANGE& b) {
  return NoSpecifier(a.Specifier) && NoSpecifier(b.Specifier);
}

}  // namespace ks
