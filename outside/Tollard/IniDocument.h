// The contents of one settings file: a tree of keys, each with an optional text value, an optional array
// of texts and sub-keys, and the file's text form.
//
// Text form (UTF-8): a header of comments, then the top level's entries, then one section per key that
// has sub-keys, in name order:
//   ; Tollard settings
//   ; Version=1_0_0
//   ; Product=Ostrand
//   RendererType=1
//   Recent[]=2            an array's count, then its items
//   Recent[0]=C:\a.skin
//   Recent[1]=
//   [Window]              the sub-keys of "Window"
//   Left=10
//   [Window\Frame]
// Values keep every character: \ is written \\, a line feed \n, a carriage return \r. Reading is lenient:
// unknown lines, bad names and items beyond the array cap are skipped, and an unknown escape stays as
// written.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tollard {

class IniDocument {
 public:
  using Path = std::vector<std::string>;

  // Splits a key into names; false for a bad name (see Tollard.h). The empty key is the top level.
  static bool ParseKey(std::string_view key, Path& path);
  static IniDocument Parse(std::string_view text);
  std::string Serialize(std::string_view version, std::string_view product) const;

  IniDocument();
  IniDocument(IniDocument&&) noexcept;
  IniDocument& operator=(IniDocument&&) noexcept;
  ~IniDocument();

  bool Exists(const Path& key) const;
  // Null when the key or its value is missing.
  const std::string* Value(const Path& key) const;
  void SetValue(const Path& key, std::string value);

  // Sub-keys of a key (the top level for the empty path); 0 when the key is missing.
  size_t SubKeyCount(const Path& key) const;
  const std::string* SubKeyName(const Path& key, size_t index) const;

  // Null when the key has no array.
  const std::vector<std::string>* Items(const Path& key) const;
  // Makes the key and its array when missing.
  std::vector<std::string>& MutableItems(const Path& key);

 private:
  struct Node;
  const Node* Find(const Path& key) const;
  Node& Make(const Path& key);
  void SerializeSection(const Node& node, const std::string& path, std::string& out) const;

  std::unique_ptr<Node> root_;
};

}  // namespace tollard
