// The registry's keys and values in memory. Names compare by their upcased form (`folded`); sub-keys are
// kept sorted by it, values in the order they were first set.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct RegistryValue {
  std::u16string name;
  std::u16string folded;
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

class RegistryKey {
 public:
  explicit RegistryKey(std::u16string_view name);

  const std::u16string& Name() const { return name_; }
  const std::u16string& Folded() const { return folded_; }
  const std::vector<std::unique_ptr<RegistryKey>>& SubKeys() const { return subKeys_; }
  const std::vector<RegistryValue>& Values() const { return values_; }

  RegistryKey* FindSubKey(std::u16string_view folded) const;
  // Returns the existing sub-key of that name, or a new one.
  RegistryKey* AddSubKey(std::u16string_view name);
  bool RemoveSubKey(std::u16string_view folded);

  const RegistryValue* FindValue(std::u16string_view name) const;
  // A new name is appended; an existing one keeps its place and its stored case.
  void SetValue(std::u16string_view name, uint32_t type, std::vector<uint8_t> data);
  bool RemoveValue(std::u16string_view name);

 private:
  size_t LowerBound(std::u16string_view folded) const;

  std::u16string name_;
  std::u16string folded_;
  std::vector<std::unique_ptr<RegistryKey>> subKeys_;
  std::vector<RegistryValue> values_;
};

// A path split into names, each in the caller's case.
using RegistryPath = std::vector<std::u16string>;

class RegistryTree {
 public:
  RegistryTree();

  // The machine's fixed keys: \Registry\Machine\Software (with Classes and Wow6432Node),
  // \Registry\Machine\System\CurrentControlSet\Control (with MediaCategories) and \Services, and the
  // current user's Software.
  void LayOut();

  RegistryKey& Root() { return root_; }
  RegistryKey* Find(const RegistryPath& path);
  RegistryKey* Create(const RegistryPath& path, bool& created);
  // Removes the key with everything below it; false when it does not exist.
  bool Remove(const RegistryPath& path);
  // Copies the keys and values of `other` in, overwriting values of the same name.
  void Merge(const RegistryTree& other);

 private:
  RegistryKey root_;
};

// Splits a '\'-separated path; empty names (leading, doubled or trailing '\') are skipped.
RegistryPath SplitRegistryPath(std::u16string_view path);
// A usable key name: 1 to 255 characters, no '\', no control character, no unpaired surrogate.
bool IsValidKeyName(std::u16string_view name);

}  // namespace sim
