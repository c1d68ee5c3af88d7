#include "Controls/MenuDescriptor.h"

#include <algorithm>

#include <wincrt.h>

#include "Controls/MenuItemDescriptor.h"
#include "Utilities/DebugTracer.h"
#include "Utilities/Storage/StringArrayT.h"

namespace VL {

namespace {

using String = LMenuDescriptor::String;
using PairList = LMenuDescriptor::PairList;

constexpr WCHAR kDot = u'.';
// What separates an entry's text from its help text.
const WCHAR kHelpSeparator[] = u"|";
const WCHAR kSeparatorKey[] = u"-";

// One parsed definition pair: its list ("" for the top level), its position there and its (key, text).
struct DefinitionPair {
  String list;
  int position;
  size_t arrival;
  String key;
  String text;
};

bool StartsWithDigit(const String& text) { return text.GetText()[0] >= u'0' && text.GetText()[0] <= u'9'; }

bool EndsWith(const String& text, WCHAR c) {
  const int length = text.GetLength();
  return length > 0 && text.GetText()[length - 1] == c;
}

// False for an identifier that names no position (fewer than two parts).
bool ParseIdentifier(const String& identifier, size_t arrival, const String& text, DefinitionPair& out) {
  const auto parts = identifier.Split(&kDot, 1);
  if (parts.GetCount() < 2) return false;
  const String& first = parts[0];
  int keyPart;
  if (first.IsEmpty()) {
    out.position = -1;
    keyPart = 1;
  } else if (StartsWithDigit(first)) {
    out.position = _wtoi(first.GetText());
    keyPart = 1;
  } else {
    out.list = first;
    out.position = _wtoi(parts[1].GetText());
    keyPart = 2;
  }
  out.key = keyPart < parts.GetCount() ? parts[keyPart] : String();
  if (EndsWith(identifier, kDot)) out.key += kDot;
  out.arrival = arrival;
  out.text = text;
  return true;
}

// Pairs of one list accepted in turn: positions 0, 1, 2... in numeric order; gaps end the list, repeats
// after the first are dropped.
PairList AcceptInTurn(std::vector<DefinitionPair>& candidates) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const DefinitionPair& a, const DefinitionPair& b) { return a.position < b.position; });
  PairList accepted;
  for (const DefinitionPair& pair : candidates) {
    if (pair.position == static_cast<int>(accepted.size())) accepted.emplace_back(pair.key, pair.text);
  }
  return accepted;
}

using Group = LMenuDescriptor::GroupLists::value_type;

// Builds a tree from accepted lists. Each list is read once, however many titles open it, and every entry
// walked while the tree is built counts toward kMaxEntries, so the work stays within the table's pairs and
// that limit: a group opened by many titles is not read again for each, and titles that make no entry do not
// escape the limit by their number.
class TreeBuilder {
 public:
  explicit TreeBuilder(const LMenuDescriptor::GroupLists& groups) : groups_(groups) {}

  // One pair of a list as the tree takes it.
  struct Entry {
    String key;
    String text;
    String help;
    const Group* opens = nullptr;  // for a title
    bool separator = false;
  };

  // The entries of a list, the group's own when group is not null. A title of a group never named yields no
  // entry, and neither does one of the list's own group: shown wherever the group is, it would open itself.
  std::vector<Entry> Read(const PairList& pairs, const Group* group) const {
    static const WCHAR kDots[] = u".";
    const String bar(kHelpSeparator);
    const String separator(kSeparatorKey);
    std::vector<Entry> entries;
    for (const auto& [key, fullText] : pairs) {
      Entry entry;
      if (EndsWith(key, kDot)) {
        const auto found = groups_.find(key.TrimChars(kDots));
        if (found == groups_.end() || &*found == group) continue;
        entry.opens = &*found;
      } else {
        entry.key = key;
        entry.separator = key == separator;
      }
      const int at = fullText.Find(bar);
      entry.text = at < 0 ? fullText : fullText.Left(at);
      if (at >= 0) entry.help = fullText.Mid(at + 1);
      entries.push_back(std::move(entry));
    }
    return entries;
  }

  // Fills menu (emptied first, or made when null) with the entries; 0, or why the tree was refused.
  int Build(const std::vector<Entry>& entries, RCPtr<LMenuDescriptor>& menu) {
    if (menu.Get()) {
      menu->RemoveAllItems();
    } else {
      menu = LMenuDescriptor::Create();
    }
    // Every item below is appended at the end with an item in hand: only a failed allocation refuses one,
    // and the menu is then shorter by it.
    for (const Entry& entry : entries) {
      if (++entries_ > LMenuDescriptor::kMaxEntries) return LMenuDescriptor::kTooManyEntries;
      const uint32_t end = static_cast<uint32_t>(menu->GetItemCount());
      if (entry.opens) {
        List& list = lists_[entry.opens];
        // A title of a group being built further up would open it for ever: it yields no entry (but was
        // counted, as such titles may be walked again wherever their group is shown).
        if (list.open) continue;
        if (depth_ >= LMenuDescriptor::kMaxDepth) return LMenuDescriptor::kTooDeep;
        if (!list.read) {
          list.entries = Read(entry.opens->second, entry.opens);
          list.read = true;
        }
        RCPtr<LMenuItemDescriptor> title = LMenuItemDescriptor::Create(entry.text, String(), true, false);
        title->helpText = entry.help;
        // Filled before it is appended: emptying a menu for reuse also drops its own parent link.
        RCPtr<LMenuDescriptor> submenu(title);
        list.open = true;
        ++depth_;
        const int result = Build(list.entries, submenu);
        --depth_;
        list.open = false;
        if (result < 0) return result;
        (void)menu->InsertItem(end, title);
      } else if (entry.separator) {
        (void)menu->InsertSeparator(end);
      } else {
        RCPtr<LMenuItemDescriptor> item = LMenuItemDescriptor::Create(entry.text, entry.key, true, false);
        item->helpText = entry.help;
        (void)menu->InsertItem(end, item);
      }
    }
    return 0;
  }

 private:
  // A group's entries, read when a title first opens it, and whether it is being built.
  struct List {
    std::vector<Entry> entries;
    bool read = false;
    bool open = false;
  };

  const LMenuDescriptor::GroupLists& groups_;
  std::map<const Group*, List> lists_;
  int entries_ = 0;  // walked in the whole tree
  int depth_ = 0;    // groups being built
};

}  // namespace

RCPtr<LMenuDescriptor> LMenuDescriptor::Create() { return RCPtr<LMenuDescriptor>(new LMenuDescriptor()); }

// Entries hold their parent, so a menu being destroyed has none left unless they were never added.
LMenuDescriptor::~LMenuDescriptor() { RemoveAllItems(); }

RCPtr<LMenuDescriptor> LMenuDescriptor::CreateFromStrings(const PairList& pairs, HRESULT* result) {
  std::vector<DefinitionPair> topLevel;
  std::map<String, std::vector<DefinitionPair>> groups;
  for (size_t i = 0; i < pairs.size(); ++i) {
    DefinitionPair parsed;
    if (!ParseIdentifier(pairs[i].first, i, pairs[i].second, parsed) || parsed.position < 0) continue;
    if (parsed.list.IsEmpty()) {
      topLevel.push_back(parsed);
    } else {
      groups[parsed.list].push_back(parsed);
    }
  }
  GroupLists groupLists;
  for (auto& [name, candidates] : groups) groupLists[name] = AcceptInTurn(candidates);
  RCPtr<LMenuDescriptor> menu;
  const int built = BuildFromPairs(AcceptInTurn(topLevel), groupLists, menu);
  if (result) *result = built < 0 ? built : S_OK;
  if (built >= 0) return menu;
  if (built == kTooDeep) {
    GetDebugTracer().TraceLine(1, "A menu defined by string pairs was refused: its submenus nest more than %d deep",
                               kMaxDepth);
  } else {
    GetDebugTracer().TraceLine(1, "A menu defined by string pairs was refused: it has more than %d entries",
                               kMaxEntries);
  }
  return nullptr;
}

int LMenuDescriptor::BuildFromPairs(const PairList& pairs, const GroupLists& groups, RCPtr<LMenuDescriptor>& menu) {
  TreeBuilder builder(groups);
  const int result = builder.Build(builder.Read(pairs, nullptr), menu);
  if (result < 0) menu->RemoveAllItems();
  return result;
}

int LMenuDescriptor::InsertItem(uint32_t index, const RCPtr<LMenuItemDescriptor>& item) {
  if (index > static_cast<uint32_t>(items_.GetCount()) || !item.Get()) return E_INVALIDARG;
  const int result = items_.InsertAt(index, item);
  if (result >= 0) item->SetParent(RCPtr<LMenuDescriptor>(this));
  return result;
}

int LMenuDescriptor::InsertNewItem(uint32_t index, const String& text, const String& commandId, bool enabled,
                                   bool checked) {
  return InsertItem(index, LMenuItemDescriptor::Create(text, commandId, enabled, checked));
}

int LMenuDescriptor::InsertSeparator(uint32_t index) { return InsertItem(index, LMenuItemDescriptor::CreateSeparator()); }

int LMenuDescriptor::GetItemState(uint32_t index, MenuItemState& state) const {
  state = MenuItemState();
  if (index >= static_cast<uint32_t>(items_.GetCount())) return E_INVALIDARG;
  const LMenuItemDescriptor& item = *items_[index].Get();
  state.enabled = item.enabled;
  state.checked = item.checked;
  state.label = item.text;
  return 0;
}

void LMenuDescriptor::SetParent(const RCPtr<LMenuDescriptor>& parent) {
  if (parent.Get() == parent_.Get()) return;
  if (parent.Get()) parent->AdjustInternalRefCount(1);
  RCPtr<LMenuDescriptor> old = parent_;
  parent_ = parent;
  if (old.Get()) old->AdjustInternalRefCount(-1);
}

RCPtr<LMenuItemDescriptor> LMenuDescriptor::GetItem(uint32_t index) const {
  if (index >= static_cast<uint32_t>(items_.GetCount())) return RCPtr<LMenuItemDescriptor>();
  return RCPtr<LMenuItemDescriptor>(items_[index].Get());
}

int LMenuDescriptor::RemoveAllItems() {
  for (int i = items_.GetCount() - 1; i >= 0; --i) {
    RCPtr<LMenuItemDescriptor> item;
    items_.RemoveAt(static_cast<uint32_t>(i), item);
    item->SetParent(RCPtr<LMenuDescriptor>());
  }
  SetParent(RCPtr<LMenuDescriptor>());
  return 0;
}

HRESULT LMenuDescriptor::ReleaseInternalReferences() {
  RemoveAllItems();
  return LTaggableObject::ReleaseInternalReferences();
}

RCPtr<LMenuDescriptor> LMenuDescriptor::Clone() const {
  RCPtr<LMenuDescriptor> copy = Create();
  CloneItemsInto(copy);
  return copy;
}

void LMenuDescriptor::CloneItemsInto(const RCPtr<LMenuDescriptor>& self) const {
  for (int i = 0; i < items_.GetCount(); ++i) {
    // Appended in order with an item each time: only a failed allocation refuses, and the copy is then shorter.
    (void)self->InsertItem(static_cast<uint32_t>(i), items_[static_cast<uint32_t>(i)]->Clone());
  }
}

}  // namespace VL
