// The platform's matching of file names against a search pattern (FindFirstFileW): case-insensitive,
// with * and ? and the dot rules stated in <fileapi.h>.
#pragma once

#include <string_view>

namespace sim {

bool MatchesWildcard(std::u16string_view pattern, std::u16string_view name);

}  // namespace sim
