#include "IniDocument.h"

#include <wincrt.h>

#include <algorithm>
#include <charconv>

#include "Tollard.h"

namespace tollard {

namespace {

// Names compare without regard to ASCII case.
int CompareNames(std::string_view a, std::string_view b) {
  int order = _strnicmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (order != 0) return order;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace

struct IniDocument::Node {
  std::string name;
  std::optional<std::string> value;
  std::optional<std::vector<std::string>> items;
  std::vector<std::unique_ptr<Node>> children;  // in name order

  // Where a child of that name is or would go.
  size_t Position(std::string_view childName) const {
    auto it = std::lower_bound(children.begin(), children.end(), childName,
                               [](const std::unique_ptr<Node>& child, std::string_view n) {
                                 return CompareNames(child->name, n) < 0;
                               });
    return static_cast<size_t>(it - children.begin());
  }
  Node* Child(std::string_view childName) const {
    size_t at = Position(childName);
    return at < children.size() && CompareNames(children[at]->name, childName) == 0 ? children[at].get() : nullptr;
  }
  Node& MakeChild(std::string_view childName) {
    size_t at = Position(childName);
    if (at < children.size() && CompareNames(children[at]->name, childName) == 0) return *children[at];
    Node& child = **children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), std::make_unique<Node>());
    child.name = childName;
    return child;
  }
};

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsValidName(std::string_view name) {
  if (name.empty() || IsBlank(name.front()) || IsBlank(name.back()) || name[0] == ';' || name[0] == '#') return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '=' || c == '[' || c == ']' || c == '\\' || c == '/') return false;
  return true;
}

std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char next = i + 1 < text.size() ? text[i + 1] : 0;
    if (text[i] == '\\' && (next == '\\' || next == 'n' || next == 'r')) {
      out += next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// An array index or count within the cap.
bool ParseIndex(std::string_view text, size_t& index) {
  const char* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(text.data(), end, index);
  return error == std::errc() && ptr == end && !text.empty() && index <= TOLLARD_MAX_ARRAY_COUNT;
}

}  // namespace

IniDocument::IniDocument() : root_(std::make_unique<Node>()) {}
IniDocument::IniDocument(IniDocument&&) noexcept = default;
IniDocument& IniDocument::operator=(IniDocument&&) noexcept = default;
IniDocument::~IniDocument() = default;

bool IniDocument::ParseKey(std::string_view key, Path& path) {
  path.clear();
  if (key.empty()) return true;
  size_t start = 0;
  while (true) {
    size_t end = key.find_first_of("\\/", start);
    std::string_view name = key.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!IsValidName(name)) return false;
    path.emplace_back(name);
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

const IniDocument::Node* IniDocument::Find(const Path& key) const {
  const Node* node = root_.get();
  for (const std::string& name : key)
    if ((node = node->Child(name)) == nullptr) return nullptr;
  return node;
}

IniDocument::Node& IniDocument::Make(const Path& key) {
  Node* node = root_.get();
  for (const std::string& name : key) node = &node->MakeChild(name);
  return *node;
}

bool IniDocument::Exists(const Path& key) const { return !key.empty() && Find(key) != nullptr; }

const std::string* IniDocument::Value(const Path& key) const {
  const Node* node = key.empty() ? nullptr : Find(key);
  return node != nullptr && node->value ? &*node->value : nullptr;
}

void IniDocument::SetValue(const Path& key, std::string value) { Make(key).value = std::move(value); }

size_t IniDocument::SubKeyCount(const Path& key) const {
  const Node* node = Find(key);
  return node != nullptr ? node->children.size() : 0;
}

const std::string* IniDocument::SubKeyName(const Path& key, size_t index) const {
  const Node* node = Find(key);
  return node != nullptr && index < node->children.size() ? &node->children[index]->name : nullptr;
}

const std::vector<std::string>* IniDocument::Items(const Path& key) const {
  const Node* node = key.empty() ? nullptr : Find(key);
  return node != nullptr && node->items ? &*node->items : nullptr;
}

std::vector<std::string>& IniDocument::MutableItems(const Path& key) {
  Node& node = Make(key);
  if (!node.items) node.items.emplace();
  return *node.items;
}

void IniDocument::SerializeSection(const Node& node, const std::string& path, std::string& out) const {
  if (!path.empty()) out += "[" + path + "]\n";
  for (const std::unique_ptr<Node>& child : node.children) {
    if (child->value) out += child->name + "=" + Escape(*child->value) + "\n";
    if (child->items) {
      out += child->name + "[]=" + std::to_string(child->items->size()) + "\n";
      for (size_t i = 0; i < child->items->size(); ++i)
        out += child->name + "[" + std::to_string(i) + "]=" + Escape((*child->items)[i]) + "\n";
    }
  }
  for (const std::unique_ptr<Node>& child : node.children)
    if (!child->children.empty()) SerializeSection(*child, path.empty() ? child->name : path + "\\" + child->name, out);
}

std::string IniDocument::Serialize(std::string_view version, std::string_view product) const {
  std::string out = "; Tollard settings\n; Version=" + Escape(version) + "\n; Product=" + Escape(product) + "\n";
  SerializeSection(*root_, "", out);
  return out;
}

IniDocument IniDocument::Parse(std::string_view text) {
  IniDocument document;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Node* section = document.root_.get();
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') continue;
    if (trimmed[0] == '[') {
      Path path;
      bool valid = trimmed.back() == ']' && ParseKey(trimmed.substr(1, trimmed.size() - 2), path) && !path.empty();
      // Lines under a bad section header belong nowhere.
      section = valid ? &document.Make(path) : nullptr;
      continue;
    }
    size_t equals = line.find('=');
    if (section == nullptr || equals == std::string_view::npos) continue;
    std::string_view name = Trim(line.substr(0, equals));
    std::string value = Unescape(line.substr(equals + 1));
    size_t open = name.find('[');
    if (open == std::string_view::npos) {
      if (IsValidName(name)) section->MakeChild(name).value = std::move(value);
      continue;
    }
    std::string_view arrayName = name.substr(0, open);
    std::string_view index = name.substr(open + 1);
    if (!IsValidName(arrayName) || index.empty() || index.back() != ']') continue;
    index.remove_suffix(1);
    size_t number;
    if (index.empty()) {
      if (!ParseIndex(Trim(value), number)) continue;
      Node& node = section->MakeChild(arrayName);
      if (!node.items) node.items.emplace();
      node.items->resize(number);
    } else if (ParseIndex(index, number) && number < TOLLARD_MAX_ARRAY_COUNT) {
      Node& node = section->MakeChild(arrayName);
      if (!node.items) node.items.emplace();
      if (node.items->size() <= number) node.items->resize(number + 1);
      (*node.items)[number] = std::move(value);
    }
  }
  return document;
}

}  // namespace tollard
