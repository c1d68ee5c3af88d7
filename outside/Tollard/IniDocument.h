// The contents of one settings file: a tree of keys, each with an optional text value, an optional array
// of texts and sub-keys, and the file's text form.
//
// Text form (UTF-8): a header of comments, then the top level's entries, then one section per key that
// has sub-keys, in name order:
//   ; Tollard settings
//   ; Version=1_0_0
//   ; Product=Ostrand
//   RendererType=1
//   Recent[]=3            an array's count, then its items that hold text
//   Recent[0]=C:\a.skin
//   Recent[2]=D:\b.skin
//   [Window]              the sub-keys of "Window"
//   Left=10
//   [Window\Frame]
//   [Empty]               a key with neither value, array nor sub-keys: its section alone
// An array keeps only its items that hold text, in memory and in the file; every other item is empty. So a
// count, or an item of a high index, costs one line and not one item per index below it.
// Values keep every character: \ is written \\, a line feed \n, a carriage return \r. Reading is lenient:
// unknown lines, bad names, keys deeper than the depth limit and items beyond the array cap are skipped,
// and an unknown escape stays as written.
//
// Limits: a key has at most TOLLARD_MAX_KEY_DEPTH names, and the document's text form stays within
// TOLLARD_MAX_FILE_BYTES, the most the library reads back. The size is counted as the document changes, as
// an upper bound of its text form, so a change that could take the file past it is refused (and lines
// that would are skipped on reading).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tollard {

class IniDocument {
 public:
  using Path = std::vector<std::string>;

  // Splits a key into names; false for a bad name (see Tollard.h) or a key deeper than the limit. The
  // empty key is the top level.
  static bool ParseKey(std::string_view key, Path& path);
  static IniDocument Parse(std::string_view text);
  // The text form; as many bytes as Bytes() and the header at most.
  std::string Serialize(std::string_view version, std::string_view product) const;

  IniDocument();
  IniDocument(IniDocument&&) noexcept;
  IniDocument& operator=(IniDocument&&) noexcept;
  ~IniDocument();

  // Makes the key (and those above it) when missing, as a section header of the text form does.
  bool MakeSection(const Path& key);
  bool Exists(const Path& key) const;
  // Null when the key or its value is missing.
  const std::string* Value(const Path& key) const;
  // The changes answer false, and change nothing, when the document would pass its size limit.
  bool SetValue(const Path& key, std::string_view value);

  // Sub-keys of a key (the top level for the empty path); 0 when the key is missing.
  size_t SubKeyCount(const Path& key) const;
  const std::string* SubKeyName(const Path& key, size_t index) const;

  // Empty when the key has no array.
  std::optional<size_t> ItemCount(const Path& key) const;
  // Null when the key has no array or the index is past its end.
  const std::string* Item(const Path& key, size_t index) const;
  // Makes the key and its array when missing; grows with empty items or cuts the end.
  bool ResizeItems(const Path& key, size_t count);
  // `index` at most the count; equal to it appends.
  bool SetItem(const Path& key, size_t index, std::string_view value);
  void RemoveItem(const Path& key, size_t index);

  // The upper bound of the text form's size that the limit is kept on.
  size_t Bytes() const { return bytes_; }

 private:
  struct Node;
  const Node* Find(const Path& key) const;
  // What the keys of `key` still missing would add to the size.
  size_t MissingBytes(const Path& key) const;
  // Makes the missing keys, counting them; the caller has checked that they fit.
  Node* Make(const Path& key);
  // A change of `key` that adds `add` bytes and removes `remove`: the key, made when missing and the whole
  // change fits, else null and nothing changed.
  Node* MakeWithin(const Path& key, size_t add, size_t remove);
  bool Fits(size_t add, size_t remove) const;

  std::unique_ptr<Node> root_;
  size_t bytes_ = 0;
};

}  // namespace tollard
