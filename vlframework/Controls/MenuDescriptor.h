// A menu as data, independent of any control: an ordered list of entries (LMenuItemDescriptor), each of
// which may hold entries of its own and so open a sub-menu. Controls show a menu by building rows from a
// private Clone of the tree and may change their copy's states freely.
//
// References. A menu holds each entry; each entry holds its parent and counts as one internal reference of
// it, so when the last outside holder of a root lets go, the root's final release (RemoveAllItems) detaches
// its entries and the whole tree is freed.
//
// Menus written as (ID, text) string pairs: "0.OPEN", "1.-" (separator), "2.Recent." (a title opening the
// group "Recent"), "Recent.0.OPEN_LAST". Pairs count from 0 in each list; one whose position does not follow
// the accepted ones is dropped. Positions are compared as numbers, whatever order the pairs arrive in, so a
// table sorted by identifier text ("ITEM.10" before "ITEM.2") keeps entries past the tenth. The text after a
// "|" is not shown: it is kept as the entry's help text. A group may open another group more than once, so
// a short table could ask for a tree far larger than itself; a definition whose submenus nest deeper than
// kMaxDepth or whose tree holds more than kMaxEntries entries is refused whole, before more than that is
// built. A group's pairs are read once however many titles open it, and a title of a group already being
// built above it, which makes no entry, still counts toward kMaxEntries: building costs at most the table's
// pairs once and the limit's worth of entries, whatever the table asks for.
//
// Threads: the UI thread only; reference counts are interlocked.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/TaggableObject.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Storage/StringT.h"

namespace VL {

class LMenuItemDescriptor;

// What a control reads and writes of one entry.
struct MenuItemState {
  bool enabled = false;
  bool checked = false;
  StringT<WCHAR, char> label;

  bool operator==(const MenuItemState& other) const {
    return enabled == other.enabled && checked == other.checked && label == other.label;
  }
};

class LMenuDescriptor : public virtual LTaggableObject {
 public:
  using String = StringT<WCHAR, char>;
  using StringPair = std::pair<String, String>;
  using PairList = std::vector<StringPair>;
  using GroupLists = std::map<String, PairList>;

  // Every walk of a tree (copies, shortcut texts, accelerators, the release) takes one call per level; each
  // open submenu is a control inside its parent's, and a shown menu makes a row control (with its check box
  // and shortcut label) for every entry of its level.
  static constexpr int kMaxDepth = 16;     // levels of submenus below the menu itself
  static constexpr int kMaxEntries = 256;  // entries of the whole tree: commands, separators and titles
  // Why a definition was refused: this class's own failure codes (facility 4, an interface's own).
  static constexpr HRESULT kTooDeep = MAKE_HRESULT(1, 4, 0x301);
  static constexpr HRESULT kTooManyEntries = MAKE_HRESULT(1, 4, 0x302);

  static RCPtr<LMenuDescriptor> Create();
  // The menu the (ID, text) pairs define; an empty menu when none is accepted. Null for a refused
  // definition: `result`, when given, is then kTooDeep or kTooManyEntries (else 0), and the refusal is
  // traced with its reason.
  static RCPtr<LMenuDescriptor> CreateFromStrings(const PairList& pairs, HRESULT* result = nullptr);
  // Fills menu (emptied first, or made when null) from (key, text) pairs: "-" a separator, "Name." a title
  // whose entry opens the group list Name, anything else a command entry. A title naming no group, or its
  // own list's group, yields no entry; one naming a group that is already being built further up (a
  // definition that contains itself) yields none either but counts as an entry. 0; kTooDeep or
  // kTooManyEntries, with the menu left empty, for a tree past the limits above.
  static int BuildFromPairs(const PairList& pairs, const GroupLists& groups, RCPtr<LMenuDescriptor>& menu);

  // The index; E_INVALIDARG for an index above the item count (nothing changes).
  [[nodiscard]] int InsertItem(uint32_t index, const RCPtr<LMenuItemDescriptor>& item);
  [[nodiscard]] int InsertNewItem(uint32_t index, const String& text, const String& commandId, bool enabled,
                                  bool checked);
  [[nodiscard]] int InsertSeparator(uint32_t index);
  // Clears state first; E_INVALIDARG when index is not an item.
  [[nodiscard]] int GetItemState(uint32_t index, MenuItemState& state) const;
  void SetParent(const RCPtr<LMenuDescriptor>& parent);
  const RCPtr<LMenuDescriptor>& GetParent() const { return parent_; }
  int RemoveAllItems();
  // A deep copy without a parent; shares no entry with this one.
  RCPtr<LMenuDescriptor> Clone() const;

  int GetItemCount() const { return items_.GetCount(); }
  bool HasItems() const { return items_.GetCount() > 0; }
  // The entry at index, or a null reference past the end.
  RCPtr<LMenuItemDescriptor> GetItem(uint32_t index) const;

  HRESULT ReleaseInternalReferences() override;

 protected:
  LMenuDescriptor() = default;
  ~LMenuDescriptor() override;

  // Appends deep copies of source's items, each with its parent set to self.
  void CloneItemsInto(const RCPtr<LMenuDescriptor>& self) const;

 private:
  RCPtrArray<LMenuItemDescriptor> items_;
  RCPtr<LMenuDescriptor> parent_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LMenuDescriptor);
