// The registry's text form: what the store persists and what tests seed it with (the grammar is in
// RegistryStore.h). Writing picks the readable form of a value only when reading it back gives the same
// bytes; anything else is written as raw bytes with its type number.
#pragma once

#include <string>
#include <string_view>

#include "RegistryTree.h"

namespace sim {

class RegistryText {
 public:
  // `key` and everything below it; `path` is the key's absolute kernel path.
  static std::string Write(const RegistryKey& key, std::u16string_view path);
  // Every key of the tree.
  static std::string Write(RegistryTree& tree);
  // Adds the text's keys and values to `into`; on malformed text returns false with "line N: reason" in
  // `error` (`into` may then hold part of the text).
  static bool Read(std::string_view text, RegistryTree& into, std::string& error);
};

}  // namespace sim
