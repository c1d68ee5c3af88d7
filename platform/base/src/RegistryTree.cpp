/*
 * Implements the in-memory registry: each key owns its sub-keys through unique_ptr, so removing a
 * key frees its whole subtree. Sub-key lookups take an already upcased name and binary-search the
 * sorted sub-key list. Values are found by a linear, case-insensitive scan. RegistryTree walks a
 * split path from a root key with an empty name, and its Find, Create, Remove and Merge all go
 * through these key methods.
 */
#include "RegistryTree.h"

#include <sim/RegistryStore.h>
#include <sim/Unicode.h>

#include <algorithm>

namespace sim {

RegistryKey::RegistryKey(std::u16string_view name) : name_(name), folded_(Upcase(name)) {}

// Returns the first index whose folded name is not less than `folded`. This works only because
// every insertion goes through this same position, so the list stays sorted. Callers must pass the
// upcased form, or the comparison misses.
size_t RegistryKey::LowerBound(std::u16string_view folded) const {
  auto it = std::lower_bound(subKeys_.begin(), subKeys_.end(), folded,
                             [](const std::unique_ptr<RegistryKey>& key, std::u16string_view f) {
                               return key->folded_ < f;
                             });
  return static_cast<size_t>(it - subKeys_.begin());
}

RegistryKey* RegistryKey::FindSubKey(std::u16string_view folded) const {
  size_t at = LowerBound(folded);
  // A match needs both an in-range index and an equal folded name. Lower bound alone also gives
  // the insertion point for names that are absent.
  return at < subKeys_.size() && subKeys_[at]->folded_ == folded ? subKeys_[at].get() : nullptr;
}

RegistryKey* RegistryKey::AddSubKey(std::u16string_view name) {
  std::u16string folded = Upcase(name);
  size_t at = LowerBound(folded);
  // On a duplicate, the existing key keeps its first spelling: after "Software",
  // AddSubKey("SOFTWARE") returns that key with its name still "Software".
  if (at < subKeys_.size() && subKeys_[at]->folded_ == folded) return subKeys_[at].get();
  return subKeys_.insert(subKeys_.begin() + static_cast<std::ptrdiff_t>(at), std::make_unique<RegistryKey>(name))
      ->get();
}

bool RegistryKey::RemoveSubKey(std::u16string_view folded) {
  size_t at = LowerBound(folded);
  if (at >= subKeys_.size() || subKeys_[at]->folded_ != folded) return false;
  // Erasing the unique_ptr destroys the key and everything below it.
  subKeys_.erase(subKeys_.begin() + static_cast<std::ptrdiff_t>(at));
  return true;
}

const RegistryValue* RegistryKey::FindValue(std::u16string_view name) const {
  // Values are not sorted, so this is a linear scan, compared in either case.
  for (const RegistryValue& value : values_)
    if (EqualsIgnoreCase(value.name, name)) return &value;
  return nullptr;
}

void RegistryKey::SetValue(std::u16string_view name, uint32_t type, std::vector<uint8_t> data) {
  for (RegistryValue& value : values_) {
    // Replacing a value keeps its stored name and folded form; only the type and data change.
    if (EqualsIgnoreCase(value.name, name)) {
      value.type = type;
      value.data = std::move(data);
      return;
    }
  }
  values_.push_back(RegistryValue{std::u16string(name), Upcase(name), type, std::move(data)});
}

bool RegistryKey::RemoveValue(std::u16string_view name) {
  for (auto it = values_.begin(); it != values_.end(); ++it) {
    if (EqualsIgnoreCase(it->name, name)) {
      values_.erase(it);
      return true;
    }
  }
  return false;
}

// The root has an empty name and never appears in a path; an empty path stands for it.
RegistryTree::RegistryTree() : root_(u"") {}

void RegistryTree::LayOut() {
  bool created;
  // Create makes every missing key along each path, so this also creates the intermediate keys
  // such as \Registry\Machine\System\CurrentControlSet\Control. Whether anything was new is
  // ignored.
  for (std::u16string_view path :
       {std::u16string_view(u"\\Registry\\Machine\\Software\\Classes"),
        std::u16string_view(u"\\Registry\\Machine\\Software\\Wow6432Node"),
        std::u16string_view(u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\MediaCategories"),
        std::u16string_view(u"\\Registry\\Machine\\System\\CurrentControlSet\\Services")})
    Create(SplitRegistryPath(path), created);
  RegistryPath user = SplitRegistryPath(RegRootPath(RegRoot::CurrentUser));
  user.push_back(u"Software");
  Create(user, created);
}

RegistryKey* RegistryTree::Find(const RegistryPath& path) {
  RegistryKey* key = &root_;
  for (const std::u16string& name : path) {
    // Path names arrive in the caller's case, so each one is upcased before the sorted search.
    key = key->FindSubKey(Upcase(name));
    if (key == nullptr) return nullptr;
  }
  return key;
}

RegistryKey* RegistryTree::Create(const RegistryPath& path, bool& created) {
  // `created` is true when any key along the path was new, not only the last one; existing keys
  // are reused as they are.
  created = false;
  RegistryKey* key = &root_;
  for (const std::u16string& name : path) {
    RegistryKey* next = key->FindSubKey(Upcase(name));
    if (next == nullptr) {
      next = key->AddSubKey(name);
      created = true;
    }
    key = next;
  }
  return key;
}

bool RegistryTree::Remove(const RegistryPath& path) {
  // An empty path names the root, which cannot be removed.
  if (path.empty()) return false;
  RegistryPath parentPath(path.begin(), path.end() - 1);
  RegistryKey* parent = Find(parentPath);
  return parent != nullptr && parent->RemoveSubKey(Upcase(path.back()));
}

namespace {

void MergeKey(RegistryKey& into, const RegistryKey& from) {
  // Values are copied before sub-keys; matching keys are merged into, not replaced, keeping the
  // receiving tree's spelling of their names.
  for (const RegistryValue& value : from.Values()) into.SetValue(value.name, value.type, value.data);
  for (const auto& sub : from.SubKeys()) MergeKey(*into.AddSubKey(sub->Name()), *sub);
}

}  // namespace

void RegistryTree::Merge(const RegistryTree& other) { MergeKey(root_, other.root_); }

RegistryPath SplitRegistryPath(std::u16string_view path) {
  RegistryPath names;
  size_t start = 0;
  // Using <= lets the name after the last '\' be taken. For "\A\\B\", the loop takes "A" and "B"
  // and skips the three empty pieces; an empty path gives no names.
  while (start <= path.size()) {
    size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    if (end > start) names.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

bool IsValidKeyName(std::u16string_view name) {
  // The limits count UTF-16 code units, so a name of 255 units passes and one of 256 fails.
  if (name.empty() || name.size() > 255) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char16_t c = name[i];
    if (c < 0x20 || c == u'\\') return false;
    bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
    if (low) return false;
    // A high surrogate must be followed by a low one; the pair is checked as a unit and the index
    // steps past both.
    if (high) {
      if (i + 1 >= name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF) return false;
      ++i;
    }
  }
  return true;
}

}  // namespace sim
