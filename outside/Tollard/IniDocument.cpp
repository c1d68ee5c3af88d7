/*
 * Holds a settings file as a tree of Node keys, each with an optional value, an optional sparse
 * array and children kept in a case-blind map. Every change passes through MakeWithin, which
 * checks the bytes a change adds and frees against TOLLARD_MAX_FILE_BYTES before it creates any
 * missing key. bytes_ therefore bounds the lines Serialize writes for the keys. Parse reads that
 * text form back through the same setters, so a refused line is simply dropped.
 */
#include "IniDocument.h"

#include <wincrt.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <utility>

#include "Tollard.h"

namespace tollard {

namespace {

// Names compare without regard to ASCII case.
int CompareNames(std::string_view a, std::string_view b) {
  // _strnicmp compares the common prefix, and when that ties the shorter name sorts first: "ab"
  // comes before "ABC", while "ab" and "AB" are one name.
  int order = _strnicmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (order != 0) return order;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

struct NameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return CompareNames(a, b) < 0; }
};

// Sizes of the text form's lines, as upper bounds: an index or count has at most 7 digits (the array cap,
// 2^16, has 5).
constexpr size_t kIndexDigits = 7;
size_t SectionBytes(size_t pathBytes) { return pathBytes + 3; }                      // [path]\n
size_t ItemLineBytes(size_t nameBytes) { return nameBytes + kIndexDigits + 4; }     // name[i]=\n
size_t CountLineBytes(size_t nameBytes) { return nameBytes + kIndexDigits + 4; }    // name[]=n\n
size_t ValueLineBytes(size_t nameBytes) { return nameBytes + 2; }                    // name=\n

// Each backslash, LF or CR is written as two characters, so "a", newline, "b" (three bytes) costs
// four.
size_t EscapedBytes(std::string_view text) {
  size_t bytes = text.size();
  for (char c : text) bytes += c == '\\' || c == '\n' || c == '\r';
  return bytes;
}

// For the name "gain" and the text a\b, the line costs 4 + 7 + 4 = 15 and the escaped text 3 + 1 =
// 4, so 19 bytes in all.
size_t ItemBytes(size_t nameBytes, std::string_view text) { return ItemLineBytes(nameBytes) + EscapedBytes(text); }

// Item returns this for indexes within the count that hold no text. It is a static object, so the
// pointer stays valid.
const std::string kEmptyItem;

// An array: its count and, by index, the items that hold text; the others are empty and take nothing.
struct ItemArray {
  size_t count = 0;
  std::map<size_t, std::string> texts;
};

}  // namespace

struct IniDocument::Node {
  std::string name;
  size_t pathBytes = 0;  // the key's names with the separators between them
  std::optional<std::string> value;
  std::optional<ItemArray> items;
  // Looked up by name in logarithmic time, so keys arriving in any order make a file in n log n; listed by
  // index through an order rebuilt after a change.
  std::map<std::string, std::unique_ptr<Node>, NameLess> children;
  // order caches the children in map order for ChildAt. Make clears ordered after adding a child,
  // and ChildAt rebuilds the cache on its next call. Both are mutable so that const lookups can
  // rebuild.
  mutable std::vector<const Node*> order;
  mutable bool ordered = true;

  Node* Child(std::string_view childName) const {
    auto it = children.find(childName);
    return it != children.end() ? it->second.get() : nullptr;
  }
  const Node* ChildAt(size_t index) const {
    if (!ordered) {
      order.clear();
      order.reserve(children.size());
      for (const auto& [key, child] : children) order.push_back(child.get());
      ordered = true;
    }
    return index < order.size() ? order[index] : nullptr;
  }
  bool Empty() const { return !value && !items && children.empty(); }
};

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Rejects names the text form could not read back: blanks at either end, which Parse trims; a
// leading ; or #, which would make a comment line; =, brackets, separators and control characters.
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

// Only \\, \n and \r are decoded. Any other backslash, and one at the very end, stays as written,
// so a\q reads back as a\q.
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

// Splits on either separator. An empty key is the root and succeeds with an empty path. An empty
// name, as between two adjacent separators, fails, and so does a name beyond
// TOLLARD_MAX_KEY_DEPTH. On failure, path holds the names read so far.
bool IniDocument::ParseKey(std::string_view key, Path& path) {
  path.clear();
  if (key.empty()) return true;
  size_t start = 0;
  while (true) {
    size_t end = key.find_first_of("\\/", start);
    std::string_view name = key.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!IsValidName(name) || path.size() == TOLLARD_MAX_KEY_DEPTH) return false;
    path.emplace_back(name);
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// Tests bytes_ - remove + add against the cap without doing the addition, so a huge add cannot
// wrap around. remove is always bytes that were counted earlier.
bool IniDocument::Fits(size_t add, size_t remove) const {
  return add <= TOLLARD_MAX_FILE_BYTES && bytes_ - remove <= TOLLARD_MAX_FILE_BYTES - add;
}

const IniDocument::Node* IniDocument::Find(const Path& key) const {
  const Node* node = root_.get();
  for (const std::string& name : key)
    if ((node = node->Child(name)) == nullptr) return nullptr;
  return node;
}

// Walks the part of key that exists, then charges a section for each missing name, growing
// pathBytes as Make will. With a existing, the key a\bc\d costs 7 for bc and 9 for d, 16 in all.
size_t IniDocument::MissingBytes(const Path& key) const {
  const Node* node = root_.get();
  size_t i = 0;
  for (; i < key.size(); ++i) {
    const Node* child = node->Child(key[i]);
    if (child == nullptr) break;
    node = child;
  }
  size_t bytes = 0;
  size_t pathBytes = node->pathBytes;
  for (; i < key.size(); ++i) {
    pathBytes = pathBytes == 0 ? key[i].size() : pathBytes + 1 + key[i].size();
    bytes += SectionBytes(pathBytes);
  }
  return bytes;
}

// Every new node is charged its section line, even one that will hold only a value and be written
// as a line of its parent.
IniDocument::Node* IniDocument::Make(const Path& key) {
  Node* node = root_.get();
  for (const std::string& name : key) {
    if (Node* child = node->Child(name)) {
      node = child;
      continue;
    }
    auto child = std::make_unique<Node>();
    child->name = name;
    child->pathBytes = node->pathBytes == 0 ? name.size() : node->pathBytes + 1 + name.size();
    bytes_ += SectionBytes(child->pathBytes);
    Node* made = child.get();
    node->children.emplace(made->name, std::move(child));
    node->ordered = false;
    node = made;
  }
  return node;
}

IniDocument::Node* IniDocument::MakeWithin(const Path& key, size_t add, size_t remove) {
  // Checked before any key is made: a refused change leaves no empty key behind.
  if (key.empty() || !Fits(MissingBytes(key) + add, remove)) return nullptr;
  Node* node = Make(key);
  bytes_ = bytes_ - remove + add;
  return node;
}

bool IniDocument::MakeSection(const Path& key) { return MakeWithin(key, 0, 0) != nullptr; }

bool IniDocument::Exists(const Path& key) const { return !key.empty() && Find(key) != nullptr; }

const std::string* IniDocument::Value(const Path& key) const {
  const Node* node = key.empty() ? nullptr : Find(key);
  return node != nullptr && node->value ? &*node->value : nullptr;
}

// The old line, if any, is given back as remove. Changing a=xy to a=xyz costs 6 - 5, one byte net.
bool IniDocument::SetValue(const Path& key, std::string_view value) {
  if (key.empty()) return false;
  const Node* existing = Find(key);
  const size_t line = ValueLineBytes(key.back().size());
  const size_t before = existing != nullptr && existing->value ? line + EscapedBytes(*existing->value) : 0;
  Node* node = MakeWithin(key, line + EscapedBytes(value), before);
  if (node == nullptr) return false;
  node->value.emplace(value);
  return true;
}

size_t IniDocument::SubKeyCount(const Path& key) const {
  const Node* node = Find(key);
  return node != nullptr ? node->children.size() : 0;
}

const std::string* IniDocument::SubKeyName(const Path& key, size_t index) const {
  const Node* node = Find(key);
  const Node* child = node != nullptr ? node->ChildAt(index) : nullptr;
  return child != nullptr ? &child->name : nullptr;
}

std::optional<size_t> IniDocument::ItemCount(const Path& key) const {
  const Node* node = key.empty() ? nullptr : Find(key);
  return node != nullptr && node->items ? std::optional<size_t>(node->items->count) : std::nullopt;
}

const std::string* IniDocument::Item(const Path& key, size_t index) const {
  const Node* node = key.empty() ? nullptr : Find(key);
  if (node == nullptr || !node->items || index >= node->items->count) return nullptr;
  auto it = node->items->texts.find(index);
  return it != node->items->texts.end() ? &it->second : &kEmptyItem;
}

// A count costs one line whatever it is; cutting the end frees the lines of the items cut, each of which
// was counted once when it was set, so a file of count lines reads in time linear in its length.
bool IniDocument::ResizeItems(const Path& key, size_t count) {
  if (key.empty() || count > TOLLARD_MAX_ARRAY_COUNT) return false;
  Node* node = const_cast<Node*>(Find(key));
  if (node == nullptr || !node->items) {
    // A new array pays for its count line. Growing an existing array costs nothing, since empty
    // items take no bytes.
    node = MakeWithin(key, CountLineBytes(key.back().size()), 0);
    if (node == nullptr) return false;
    node->items.emplace();
  }
  auto& texts = node->items->texts;
  // Shrinking drops every text at or past count and gives back its bytes. With count 5 and texts
  // at 1 and 4, resizing to 3 loses the text at 4.
  for (auto it = texts.lower_bound(count); it != texts.end(); it = texts.erase(it))
    bytes_ -= ItemBytes(node->name.size(), it->second);
  node->items->count = count;
  return true;
}

bool IniDocument::SetItem(const Path& key, size_t index, std::string_view value) {
  const std::optional<size_t> count = ItemCount(key);
  const size_t had = count.value_or(0);
  // index may equal the count to append one item, unless the array is already at the cap.
  if (index > had || (index == had && had == TOLLARD_MAX_ARRAY_COUNT)) return false;
  const std::string* old = Item(key, index);
  const size_t nameBytes = key.back().size();
  const size_t before = old != nullptr && !old->empty() ? ItemBytes(nameBytes, *old) : 0;
  // An empty value stores no text and costs nothing, and an array that did not exist also pays for
  // its count line. For name v, text x and no array, the cost is 13 + 12 = 25.
  const size_t after = (value.empty() ? 0 : ItemBytes(nameBytes, value)) + (count ? 0 : CountLineBytes(nameBytes));
  Node* node = MakeWithin(key, after, before);
  if (node == nullptr) return false;
  if (!node->items) node->items.emplace();
  if (index == had) node->items->count = had + 1;
  if (value.empty()) {
    node->items->texts.erase(index);
  } else {
    node->items->texts.insert_or_assign(index, std::string(value));
  }
  return true;
}

// Every later item shifts down by one. Texts at 2, 5 and 7 with 2 removed become 4 and 6; removing
// 3, which has no text, gives 2, 4 and 6.
void IniDocument::RemoveItem(const Path& key, size_t index) {
  Node* node = key.empty() ? nullptr : const_cast<Node*>(Find(key));
  if (node == nullptr || !node->items || index >= node->items->count) return;
  auto& texts = node->items->texts;
  auto it = texts.find(index);
  if (it != texts.end()) {
    bytes_ -= ItemBytes(node->name.size(), it->second);
    it = texts.erase(it);
  } else {
    it = texts.upper_bound(index);
  }
  // The later items move down by one, in order, each into the place just before the next.
  while (it != texts.end()) {
    auto moved = texts.extract(it++);
    --moved.key();
    // The next element serves as the hint. The lowered key still sorts before it and after the key
    // moved last, so no two keys collide.
    texts.insert(it, std::move(moved));
  }
  --node->items->count;
}

std::string IniDocument::Serialize(std::string_view version, std::string_view product) const {
  std::string out = "; Tollard settings\n; Version=" + Escape(version) + "\n; Product=" + Escape(product) + "\n";
  out.reserve(out.size() + bytes_);
  // Sections in name order, each followed by the sections below it: a walk with a stack of its own, as
  // deep as the keys and no deeper than the caller's stack allows.
  std::vector<std::pair<const Node*, std::string>> pending;
  pending.emplace_back(root_.get(), std::string());
  // Children are pushed in reverse name order, so they pop in name order, and each child's
  // subsections are written before its next sibling.
  while (!pending.empty()) {
    auto [node, path] = std::move(pending.back());
    pending.pop_back();
    if (!path.empty()) out += "[" + path + "]\n";
    for (const auto& [key, child] : node->children) {
      // A key with a value or an array is written as lines here, under its parent's header. It
      // gets no section of its own unless it also has subkeys.
      if (child->value) out += child->name + "=" + Escape(*child->value) + "\n";
      if (child->items) {
        out += child->name + "[]=" + std::to_string(child->items->count) + "\n";
        for (const auto& [index, text] : child->items->texts)
          out += child->name + "[" + std::to_string(index) + "]=" + Escape(text) + "\n";
      }
    }
    // A key that holds nothing keeps its section, so that it exists again when the file is read back.
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
      const Node& child = *it->second;
      if (!child.children.empty() || child.Empty())
        pending.emplace_back(&child, path.empty() ? child.name : path + "\\" + child.name);
    }
  }
  return out;
}

IniDocument IniDocument::Parse(std::string_view text) {
  IniDocument document;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // The key of the current section; lines under a bad (or refused) section header belong nowhere.
  Path section;
  bool inSection = true;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') continue;
    if (trimmed[0] == '[') {
      // A header needs its closing bracket, a valid non-empty key and room under the cap. "[]" or
      // a refused header sets inSection false until the next good header.
      inSection = trimmed.back() == ']' && ParseKey(trimmed.substr(1, trimmed.size() - 2), section) &&
                  !section.empty() && document.MakeSection(section);
      continue;
    }
    size_t equals = line.find('=');
    // A section already at the depth cap cannot hold a key one level deeper, so its lines are
    // dropped.
    if (!inSection || equals == std::string_view::npos || section.size() == TOLLARD_MAX_KEY_DEPTH) continue;
    std::string_view name = Trim(line.substr(0, equals));
    std::string value = Unescape(line.substr(equals + 1));
    size_t open = name.find('[');
    Path key = section;
    if (open == std::string_view::npos) {
      if (!IsValidName(name)) continue;
      key.emplace_back(name);
      document.SetValue(key, value);
      continue;
    }
    std::string_view arrayName = name.substr(0, open);
    std::string_view index = name.substr(open + 1);
    if (!IsValidName(arrayName) || index.empty() || index.back() != ']') continue;
    index.remove_suffix(1);
    key.emplace_back(arrayName);
    size_t number;
    if (index.empty()) {
      if (ParseIndex(Trim(value), number)) document.ResizeItems(key, number);
    } else if (ParseIndex(index, number) && number < TOLLARD_MAX_ARRAY_COUNT) {
      // An item past the current count first grows the array to index + 1, so files without count
      // lines, or with items out of order, still read. A refused grow skips the line.
      if (document.ItemCount(key).value_or(0) <= number && !document.ResizeItems(key, number + 1)) continue;
      document.SetItem(key, number, value);
    }
  }
  return document;
}

}  // namespace tollard
