#include "Wildcard.h"

#include <wincrt.h>

#include <vector>

namespace sim {
namespace {

enum class Kind {
  Star,         // any run
  One,          // any one character
  OneOrNone,    // a ? of a run that ends the pattern or stands before a dot
  OptionalDot,  // a dot, or the end of a name without dots
  Char,
};

struct Token {
  Kind kind;
  char16_t c;
};

std::vector<Token> Tokenize(std::u16string_view pattern) {
  std::vector<Token> tokens;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char16_t c = pattern[i];
    if (c == u'*') {
      tokens.push_back({Kind::Star, 0});
    } else if (c == u'?') {
      size_t end = pattern.find_first_not_of(u'?', i);
      bool shrinks = end == std::u16string_view::npos || pattern[end] == u'.';
      tokens.push_back({shrinks ? Kind::OneOrNone : Kind::One, 0});
    } else if (c == u'.' && pattern.find_first_not_of(u'*', i + 1) == std::u16string_view::npos) {
      tokens.push_back({Kind::OptionalDot, 0});
    } else {
      tokens.push_back({Kind::Char, towupper(c)});
    }
  }
  return tokens;
}

}  // namespace

bool MatchesWildcard(std::u16string_view pattern, std::u16string_view name) {
  const std::vector<Token> tokens = Tokenize(pattern);
  const bool nameHasDot = name.find(u'.') != std::u16string_view::npos;
  const size_t n = name.size();
  // matched[j]: the tokens so far can match the first j characters of the name.
  std::vector<char> matched(n + 1, 0), next(n + 1, 0);
  matched[0] = 1;
  for (const Token& token : tokens) {
    std::fill(next.begin(), next.end(), 0);
    for (size_t j = 0; j <= n; ++j) {
      if (token.kind == Kind::Star) {
        // A run may start at any matched point and extend to every later one.
        if (matched[j] || (j > 0 && next[j - 1])) next[j] = 1;
        continue;
      }
      if (!matched[j]) continue;
      switch (token.kind) {
        case Kind::One:
          if (j < n) next[j + 1] = 1;
          break;
        case Kind::OneOrNone:
          if (j < n) next[j + 1] = 1;
          if (j == n || name[j] == u'.') next[j] = 1;
          break;
        case Kind::OptionalDot:
          if (j < n && name[j] == u'.') next[j + 1] = 1;
          if (j == n && !nameHasDot) next[j] = 1;
          break;
        case Kind::Char:
          if (j < n && towupper(name[j]) == token.c) next[j + 1] = 1;
          break;
        case Kind::Star: break;
      }
    }
    matched.swap(next);
  }
  return matched[n] != 0;
}

}  // namespace sim
