/*
 * Keeps one record per item (value, selection weight, marked, blank) in records_ and shows them
 * through a run of row controls: the skin's item1, item2 and so on, or copies of a templateItem
 * descriptor made as the view needs them. The rows show the items from topRow_ on; scrolling moves
 * topRow_ and refreshes rows from the records, and itemControlIndices_ maps each row to its child
 * position. Row clicks, hover and drag notifications come back through handler_ into the selection
 * logic, which keeps selectedCount_, anchorIndex_ and currentIndex_ in step with the records.
 * batchUpdate_ and removalRun_ put measuring off to a batch's end.
 */
#include "Controls/ListBox.h"

#include <wincrt.h>
#include <winuser.h>

#include <algorithm>
#include <cmath>

#include "Application/FrameworkApp.h"
#include "Application/KeyCode.h"
#include "Application/KeyParam.h"
#include "Application/MouseButtonParam.h"
#include "ControlBase/ConditionsParam.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/ResultWords.h"
#include "Controls/DropDownControl.h"
#include "Controls/ItemConditionsParam.h"
#include "Notification/NotificationNames.h"
#include "ObjectBase/WrapperStringable.h"
#include "Renderer/MeasurementRendererSource.h"
#include "Utilities/Exception.h"
#include "Utilities/FlagScope.h"
#include "Utilities/Rounding.h"

namespace VL {

namespace {

// A tall and deep one-line text: its laid-out height is the row height.
constexpr WCHAR kMeasureText[] = u"{WXyg|}";
// The skin child whose descriptor each generated row is cloned from; the child itself is closed
// after measuring.
constexpr WCHAR kTemplateName[] = u"templateItem";
// Prefix of the string-table keys that name items; the number after it is the item's index.
constexpr WCHAR kItemPrefix[] = u"ITEM.";
// Row height used when the measured row comes out under one pixel.
constexpr int kFallbackItemHeight = 14;

// Whole key words (virtual key with the key-down bit) the list answers.
constexpr int32_t kKeyUp = KeyCode::KeyDownWord(VK_UP);
// Shift variants are told apart from plain Up and Down: in a multi-select list with an anchor they
// extend the range.
constexpr int32_t kKeyShiftUp = KeyCode::KeyDownWord(VK_UP, KeyCode::kShift);
constexpr int32_t kKeyDown = KeyCode::KeyDownWord(VK_DOWN);
constexpr int32_t kKeyShiftDown = KeyCode::KeyDownWord(VK_DOWN, KeyCode::kShift);
constexpr int32_t kKeyLeft = KeyCode::KeyDownWord(VK_LEFT);
constexpr int32_t kKeyRight = KeyCode::KeyDownWord(VK_RIGHT);
constexpr int32_t kKeyPageUp = KeyCode::KeyDownWord(VK_PRIOR);
constexpr int32_t kKeyPageDown = KeyCode::KeyDownWord(VK_NEXT);
constexpr int32_t kKeyHome = KeyCode::KeyDownWord(VK_HOME);
constexpr int32_t kKeyEnd = KeyCode::KeyDownWord(VK_END);
constexpr int32_t kKeyEnter = KeyCode::KeyDownWord(VK_RETURN);

// The item notifications every row control is heard for.
struct ItemSubscription {
  // The notification a row is heard for and the member that answers it.
  const WCHAR* name;
  LNotificationHandler<LListBox>::Handler handler;
};
// AdoptItemControl registers each entry here for every row it adopts.
const ItemSubscription kItemSubscriptions[] = {
    {NID_MOUSE_DOWN, &LListBox::OnItemMouseDown},
    {NID_LEFT_DRAG_CONDITION_CHANGE, &LListBox::OnItemLeftDragConditionChange},
    {NID_HOVER_CONDITION_CHANGE, &LListBox::OnItemHoverConditionChange},
};

// An empty string when there is no value.
LControl::String TextOf(const ConstRCPtr<LTaggableObject>& value) {
  return value ? value->ToString() : LControl::String();
}

// Equal buffers match at once; otherwise a case-insensitive wide comparison decides.
bool TextsMatch(const LControl::String& a, const LControl::String& b, bool caseSensitive) {
  if (caseSensitive) return a == b;
  return a.GetBuffer() == b.GetBuffer() || _wcsicmp(a.GetText(), b.GetText()) == 0;
}

// The leading decimal digits of text (0 without any), saturated at the largest int.
uint32_t LeadingIndex(const WCHAR* text) {
  // "12ab" gives 12 and "ab" gives 0; the check after each digit stops at INT32_MAX long before
  // the 64-bit sum could overflow.
  uint64_t n = 0;
  for (; *text >= u'0' && *text <= u'9'; ++text) {
    n = n * 10 + static_cast<uint64_t>(*text - u'0');
    if (n > INT32_MAX) return INT32_MAX;
  }
  return static_cast<uint32_t>(n);
}

// A lasting null that GetItem can return by reference for an index that is not an item.
const ConstRCPtr<LTaggableObject>& NoValue() {
  static const ConstRCPtr<LTaggableObject> none;
  return none;
}

// The application's control factory, or null without an application instance.
RCPtr<LControlFactory> Factory() {
  LFrameworkApp* application = LFrameworkApp::GetInstance();
  return application ? application->GetControlFactory() : RCPtr<LControlFactory>();
}

}  // namespace

// ---- creation ----

int LListBox::Initialize() {
  // Base first; the handler is made whatever the base returns, the rest only on success.
  const int result = LScrollView::Initialize();
  handler_ = LNotificationHandler<LListBox>::Create(this);
  if (result < 0) return result;
  // The list sets its client extent itself, through UpdateClientExtent and SetClientHeight.
  SetAutoExtent(kAutoOff, 0, 0);

  ConstRCPtr<LControl> self(this);
  // Template path: the template child gives the row descriptor, row height and text inset, then
  // goes; rows are made on demand later.
  ConstRCPtr<LControl> templateItem = FindChildByName(kTemplateName);
  if (templateItem) {
    templateDescriptor_ = templateItem->GetDescriptor();
    MeasureItemHeight(templateItem);
    // Measured before closing; afterwards only templateDescriptor_ remains to clone rows from.
    RCPtr<LControl>(templateItem)->Close();
    SetLineMode(true, itemHeight_);
    UpdateBars();
    // The table is there (tested in the condition), which is all the loading asks.
    if (const RCPtr<LStringTable>& table = GetStringTable()) (void)LoadItemsFromStringTable(table);
    return result;
  }

  // Fixed path: children item1, item2 and on are taken as rows in order until a name is missing,
  // each becoming an item whose value is the child's text.
  uint32_t found = 0;
  for (uint32_t n = 1;; ++n) {
    ConstRCPtr<LListBoxItem> item(FindChildByName(String::Format(u"item%u", n)));
    if (!item) break;
    // Only the first row sets the row height and text inset.
    if (n == 1) MeasureItemHeight(item);
    // The row's position among the children in creation order, which GetItemControl looks up
    // later.
    itemControlIndices_.push_back(static_cast<uint32_t>(IndexOfChild(item, kCreationOrder)));
    InsertItemRecord(n - 1);
    SetItem(static_cast<int>(n - 1), MakeStringable(item->GetText()));
    AdoptItemControl(item);
    found = n;
  }
  // Rows and records are only set up when at least one item child was found.
  if (found > 0) {
    RefreshRowsFrom(0);
    if (popupMode_) SetClientHeight(GetContentHeight());
    UpdateClientExtent();
    // A sorted list reorders the skin's items by text once they are all in.
    if (sorted) SortItems();
  }
  return result;
}

void LListBox::AdoptItemControl(const ConstRCPtr<LListBoxItem>& item) {
  if (handler_) {
    for (const ItemSubscription& s : kItemSubscriptions) {
      // A negative result from any registration throws, naming this function.
      const int registered = handler_->AddHandler(s.handler, item, s.name, 0);
      if (registered < 0) ThrowFailedResult(registered, ThrowSite{"VL::LListBox::AdoptItemControl", "Controls\\ListBox", __LINE__});
    }
  }
  RCPtr<LListBoxItem> row(item);
  // Rows copy the list's popup mode; SetPopupMode keeps existing rows in step.
  row->popupMode = popupMode_;
  // A negative threshold from the skin is refused and the row keeps the default, as before.
  (void)row->SetDragThreshold(itemDragThreshold);
}

int LListBox::CreateFromDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor) {
  ConstRCPtr<LControl> self(this);
  int result = 0;
  {
    // While readingDescriptor_ is held, EnsureItemControls returns at once, so no rows are made
    // during the read.
    FlagScope reading(readingDescriptor_);
    // Cleared so that a non-null value after the read means the new descriptor supplied a
    // template.
    templateDescriptor_ = nullptr;
    result = LScrollView::CreateFromDescriptor(descriptor);
    // The template was closed when the list initialised, so the re-read finds no child of its name to
    // hand it to: it is measured here from the new descriptor.
    if (IsInitialized() && !templateDescriptor_ && descriptor) {
      // Walks the sub-descriptors for the template's name and hands it, without a control, to
      // ReplaceFromDescriptor, which measures it.
      for (int s = 0; s < descriptor->subControls.GetCount(); ++s) {
        const RCPtr<LControlDescriptor>& sub = descriptor->subControls[static_cast<uint32_t>(s)];
        // The template's name with a descriptor: taken, which is all the call does (0).
        if (sub && sub->name == kTemplateName) (void)ReplaceFromDescriptor(nullptr, sub);
      }
    }
  }
  // After the read: rows for the visible area, their contents from the records, and the widest
  // item in the rows' font.
  EnsureItemControls();
  RefreshRowsFrom(topRow_);
  if (IsInitialized()) RecomputeMaxItemWidth();
  return result;
}

int LListBox::ReplaceFromDescriptor(const ConstRCPtr<LControl>& control,
                                    const ConstRCPtr<LControlDescriptor>& descriptor) {
  // No descriptor: nothing to do, 0.
  if (!descriptor) return 0;
  if (control) {
    if (ConstRCPtr<LListBoxItem>(control)) {
      const String& name = control->GetName();
      // A fixed row named like item12: the digits after its first four characters give its number,
      // and row slot number - 1 records the control's child position.
      const uint32_t n = name.GetLength() > 4 ? LeadingIndex(name.GetText() + 4) : 0;
      if (n >= 1 && n <= itemControlIndices_.size()) {
        itemControlIndices_[n - 1] = static_cast<uint32_t>(IndexOfChild(control, kCreationOrder));
      }
    }
    return LScrollView::ReplaceFromDescriptor(control, descriptor);
  }
  // Without a control only the template's own descriptor is accepted; any other name is refused.
  if (!(descriptor->name == kTemplateName)) return E_FAIL;
  templateDescriptor_ = descriptor;
  RCPtr<LControlFactory> factory = Factory();
  // A throwaway row is built from the descriptor only to measure row height and text inset, then
  // closed.
  ConstRCPtr<LControl> measured = factory ? factory->CreateControl(descriptor, ConstRCPtr<LControl>(this)) : nullptr;
  if (measured) {
    MeasureItemHeight(measured);
    RCPtr<LControl>(measured)->Close();
    SetLineMode(true, itemHeight_);
  }
  return 0;
}

// ---- notification plumbing ----

int LListBox::DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                                const ConstRCPtr<LNotification>& notification) {
  // The list's own handler table (the rows' subscriptions) first; only an unhandled (0) result
  // goes to the base.
  const int result = handler_ ? handler_->Dispatch(sender, notification) : 0;
  return result != 0 ? result : LScrollView::DispatchToHandler(sender, notification);
}

int LListBox::OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) {
  // The handler's entry goes before the base is told, so it no longer dispatches for that
  // distributor.
  if (handler_) handler_->RemoveEntry(distributor, id);
  return LScrollView::OnUnregister(distributor, id);
}

// ---- record operations ----

int LListBox::InsertItemRecord(uint32_t index) {
  // Callers keep index within 0 .. count, the count itself appending.
  records_.insert(records_.begin() + index, ItemRecord());
  return 0;
}

int LListBox::RemoveItemRecord(uint32_t index) {
  // Callers keep index an item; RemoveItem deselects first so selectedCount_ stays right.
  records_.erase(records_.begin() + index);
  return 0;
}

int LListBox::SwapItems(uint32_t i, uint32_t j) {
  // Whole records swap, selection and flags included; the caller refreshes the rows.
  std::swap(GetItemRecord(i), GetItemRecord(j));
  return 0;
}

// ---- items ----

int LListBox::InsertItem(int index, const ConstRCPtr<LTaggableObject>& value) {
  // The unsigned cast rejects negative indices too: -1 becomes 4294967295, past any count. An
  // index equal to the count appends.
  if (static_cast<uint32_t>(index) > GetItemCount()) return E_INVALIDARG;
  ConstRCPtr<LControl> self(this);
  const int inserted = InsertItemRecord(static_cast<uint32_t>(index));
  if (inserted < 0) return inserted;
  GetItemRecord(static_cast<uint32_t>(index)).value = value;
  // A new item may need a row the view lacked, and every row from the insertion point on now shows
  // a shifted item.
  EnsureItemControls();
  RefreshRowsFrom(index);
  UpdateClientExtent();
  // An insertion can only widen the list, so only the new item's width is compared.
  const int width = MeasureItemWidth(index);
  if (width > maxItemWidth_) SetMaxItemWidth(width);
  if (popupMode_) SetClientHeight(GetContentHeight());
  if (sorted) {
    // A batch of insertions sorts once at its end, not the whole list per item.
    if (batchUpdate_) {
      sortPending_ = true;
    } else {
      SortItems();
    }
  }
  // The index the item was inserted at, even when a sort has since moved it.
  return index;
}

int LListBox::RemoveItem(int index) {
  if (!IsItem(index)) return E_INVALIDARG;
  ConstRCPtr<LControl> self(this);
  // Measured while the item still exists; once its record is gone it would measure 0.
  const int width = MeasureItemWidth(index);
  // Deselecting first keeps selectedCount_, anchor and current in step with the remaining records.
  DeselectItem(index);
  const int removed = RemoveItemRecord(static_cast<uint32_t>(index));
  if (removed < 0) return removed;
  const int count = static_cast<int>(GetItemCount());
  // An anchor or current now past the end resets both: removing item 4 of 5 while current is 4
  // leaves 4 items and current -1.
  if (anchorIndex_ >= count || currentIndex_ >= count) anchorIndex_ = currentIndex_ = -1;
  EnsureItemControls();
  RefreshRowsFrom(index);
  // Only removing a widest item can narrow the list.
  if (width == maxItemWidth_) {
    // Inside a removal run every removal of a widest item would measure all the rest again: the run
    // measures once at its end.
    if (removalRun_) {
      widestStale_ = true;
    } else {
      RecomputeMaxItemWidth();
    }
  }
  if (popupMode_) SetClientHeight(GetContentHeight());
  // The remaining count.
  return count;
}

int LListBox::RemoveAllItems() {
  ConstRCPtr<LControl> self(this);
  int result = 0;
  {
    FlagScope run(removalRun_);
    // From the last item down, so no removal shifts an item still to be removed.
    for (int i = static_cast<int>(GetItemCount()) - 1; i >= 0; --i) {
      if (RemoveItem(i) < 0) {
        result = E_FAIL;
        break;
      }
    }
  }
  // An outer run (a handler emptying the list while it is being emptied) measures at its own end.
  if (widestStale_ && !removalRun_) {
    widestStale_ = false;
    RecomputeMaxItemWidth();
  }
  // Nothing is left to anchor or be current.
  anchorIndex_ = currentIndex_ = -1;
  return result;
}

int LListBox::SetItemCount(uint32_t count) {
  // Same count: nothing changes and no sort or measuring runs.
  if (count == GetItemCount()) return static_cast<int>(count);
  ConstRCPtr<LControl> self(this);
  {
    // Growth appends null-valued items and shrinking drops from the end; inside the batch each
    // insertion only marks the sort as pending.
    FlagScope batch(batchUpdate_);
    while (GetItemCount() < count) {
      if (InsertItem(static_cast<int>(GetItemCount()), nullptr) < 0) break;
    }
    while (GetItemCount() > count) {
      if (RemoveItem(static_cast<int>(GetItemCount()) - 1) < 0) break;
    }
  }
  // The order sorting after every insertion would have left: a stable sort's equal texts keep their order.
  if (sortPending_) {
    sortPending_ = false;
    SortItems();
  }
  // Inside a caller's batch the caller brings extent, width and height up to date once at its end.
  UpdateClientExtent();
  RecomputeMaxItemWidth();
  if (popupMode_) SetClientHeight(GetContentHeight());
  const uint32_t reached = GetItemCount();
  // Asked for 10 but stopped at 7 items, it returns -7; reaching the count returns the count.
  return reached == count ? static_cast<int>(count) : -static_cast<int>(reached);
}

int LListBox::SetItem(int index, const ConstRCPtr<LTaggableObject>& value) {
  // Not an item: nothing is set, 0.
  if (!IsItem(index)) return 0;
  ConstRCPtr<LControl> self(this);
  // The old width decides: a widest item that changes may have narrowed, so all are measured
  // again; otherwise the new width can only widen the list.
  const int before = MeasureItemWidth(index);
  GetItemRecord(static_cast<uint32_t>(index)).value = value;
  RefreshItemText(index);
  if (before == maxItemWidth_) {
    RecomputeMaxItemWidth();
  } else {
    const int width = MeasureItemWidth(index);
    if (width > maxItemWidth_) SetMaxItemWidth(width);
  }
  return 0;
}

int LListBox::SetItemData(int index, const ConstRCPtr<LTaggableObject>& value, double selection, bool marked,
                          bool blank) {
  if (!IsItem(index)) return 0;
  ItemRecord& record = GetItemRecord(static_cast<uint32_t>(index));
  // selectedCount_ moves only when the weight crosses 0.5: 0.7 to 0.9 leaves it, 0.7 to 0.2 takes
  // one off.
  const bool was = record.selection >= 0.5;
  const bool is = selection >= 0.5;
  if (was != is) selectedCount_ += is ? 1 : -1;
  record.value = value;
  record.selection = selection;
  record.marked = marked;
  record.blank = blank;
  RefreshItemText(index);
  return 0;
}

const ConstRCPtr<LTaggableObject>& LListBox::GetItem(int index) const {
  // Non-items yield NoValue's lasting null, so the returned reference stays valid.
  return IsItem(index) ? GetItemRecord(static_cast<uint32_t>(index)).value : NoValue();
}

LControl::String LListBox::GetItemText(int index) const { return TextOf(GetItem(index)); }

double LListBox::GetItemSelection(int index) const {
  return IsItem(index) ? GetItemRecord(static_cast<uint32_t>(index)).selection : 0.0;
}

bool LListBox::GetItemMarked(int index) const {
  return IsItem(index) && GetItemRecord(static_cast<uint32_t>(index)).marked;
}

int LListBox::SetItemMarked(int index, bool marked) {
  if (!IsItem(index)) return 0;
  // kStored tells the caller the flag was kept, even for an item with no row on view.
  GetItemRecord(static_cast<uint32_t>(index)).marked = marked;
  RefreshRow(index);
  return kStored;
}

int LListBox::SetItemBlank(int index, bool blank) {
  if (!IsItem(index)) return 0;
  GetItemRecord(static_cast<uint32_t>(index)).blank = blank;
  RefreshRow(index);
  return kStored;
}

int LListBox::FindItemByText(const String& text, bool caseSensitive) const {
  // Searches from the last item down, so among duplicates the highest index wins; -1 when none
  // match.
  for (int i = static_cast<int>(GetItemCount()) - 1; i >= 0; --i) {
    const ConstRCPtr<LTaggableObject>& value = GetItemRecord(static_cast<uint32_t>(i)).value;
    if (value && TextsMatch(value->ToString(), text, caseSensitive)) return i;
  }
  return -1;
}

int LListBox::SelectItemByText(const String& text, int after, bool caseSensitive) {
  const int count = static_cast<int>(GetItemCount());
  // An out-of-range start becomes -1, so the search begins at item 0.
  if (after < -1 || after >= count) after = -1;
  for (int step = 1; step <= count; ++step) {
    // Wraps round once: with 5 items and after 3 it checks 4, 0, 1, 2, 3; with no items the loop
    // never runs, so there is no division by zero.
    const int i = (after + step) % count;
    const ConstRCPtr<LTaggableObject>& value = GetItemRecord(static_cast<uint32_t>(i)).value;
    if (value && TextsMatch(value->ToString(), text, caseSensitive)) {
      // i is an item: the selection takes it.
      (void)SelectRange(i, -1, true);
      return i;
    }
  }
  return -1;
}

int LListBox::LoadItemsFromStringTable(const ConstRCPtr<LStringTable>& table) {
  if (!table) return E_INVALIDARG;
  ConstRCPtr<LControl> self(this);
  // Only a handler removing items meanwhile stops the emptying; the table's items are added regardless.
  (void)RemoveAllItems();
  Array<LStringTable::StringPair> pairs;
  // Only keys with the item prefix are read.
  table->GetStringsWithPrefix(kItemPrefix, pairs);
  constexpr int kPrefixLength = 5;
  std::vector<String> texts;
  for (int p = 0; p < pairs.GetCount(); ++p) {
    const LStringTable::StringPair& pair = pairs[static_cast<uint32_t>(p)];
    // A key ITEM.3 puts its text at index 3; gaps between numbers become items with empty text.
    const uint32_t n = LeadingIndex(pair.first.GetText() + kPrefixLength);
    // A numbering far past the entries there are would make that many empty items: one per entry is
    // the most a table can mean.
    if (n >= static_cast<uint32_t>(pairs.GetCount()) * 2 + 1024) continue;
    // texts grows to the highest index seen plus one.
    if (texts.size() < n + 1) texts.resize(n + 1);
    texts[n] = pair.second;
  }
  {
    FlagScope batch(batchUpdate_);
    // Within the batch the count and texts go in without per-item measuring; extent, width and
    // popup height follow once below.
    SetItemCount(static_cast<uint32_t>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) SetItem(static_cast<int>(i), MakeStringable(texts[i]));
  }
  UpdateClientExtent();
  RecomputeMaxItemWidth();
  if (popupMode_) SetClientHeight(GetContentHeight());
  return 0;
}

int LListBox::SortItems() {
  struct Entry {
    uint32_t source;
    String text;
  };
  const uint32_t count = GetItemCount();
  std::vector<Entry> entries;
  entries.reserve(count);
  // Each item's text with its source index, so the sorted order can be applied to the records
  // afterwards.
  for (uint32_t i = 0; i < count; ++i) entries.push_back({i, TextOf(GetItemRecord(i).value)});
  // Case-insensitive and stable: equal texts keep their order.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.text.GetBuffer() == b.text.GetBuffer()) return false;
    return _wcsicmp(a.text.GetText(), b.text.GetText()) < 0;
  });
  // Where each source item ends up, for the anchor and the current item.
  std::vector<uint32_t> target(count);
  // target inverts the sorted order: sources [1, 2, 0] give target[0] = 2, target[1] = 0,
  // target[2] = 1.
  for (uint32_t i = 0; i < count; ++i) target[entries[i].source] = i;
  if (IsItem(anchorIndex_)) anchorIndex_ = static_cast<int>(target[static_cast<uint32_t>(anchorIndex_)]);
  if (IsItem(currentIndex_)) currentIndex_ = static_cast<int>(target[static_cast<uint32_t>(currentIndex_)]);
  // position[s]: where source item s sits now, while the swaps move records.
  std::vector<uint32_t> position(count);
  std::vector<uint32_t> occupant(count);
  for (uint32_t i = 0; i < count; ++i) position[i] = occupant[i] = i;
  // Fills one position per pass with at most one swap, tracking where each source item moved.
  // Texts c, a, b (sorted sources 1, 2, 0): position 0 swaps with 1 giving a, c, b; position 1
  // swaps with 2 giving a, b, c; position 2 is already right.
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t e = position[entries[i].source];
    if (e == i) continue;
    SwapItems(i, e);
    const uint32_t moved = occupant[i];
    occupant[e] = moved;
    position[moved] = e;
    occupant[i] = entries[i].source;
    position[entries[i].source] = i;
  }
  // Only rows on view are refreshed; a negative result stops the loop.
  for (int row = 0; row < GetItemControlCount(); ++row) {
    if (RefreshRow(topRow_ + row) < 0) break;
  }
  // The sort kept the current index an item: scrolling to it is not refused.
  if (currentIndex_ >= 0) (void)EnsureVisible(currentIndex_);
  return 0;
}

// ---- rows ----

ConstRCPtr<LListBoxItem> LListBox::GetItemControl(int row) const {
  // The unsigned cast makes a negative row (-1 from GetRowOfItem) a miss, so null comes back.
  if (static_cast<uint32_t>(row) >= itemControlIndices_.size()) return nullptr;
  const ChildControlList& children = GetChildren();
  const uint32_t index = itemControlIndices_[static_cast<size_t>(row)];
  // A position past the current children also yields null.
  if (index >= static_cast<uint32_t>(children.GetCount())) return nullptr;
  return ConstRCPtr<LListBoxItem>(children.GetAt(index, kCreationOrder));
}

int LListBox::GetRowOfItem(int index) const {
  // topRow_ 10 and index 12 give row 2 when there are at least three rows; items outside the view
  // give -1.
  const int row = index - topRow_;
  return row >= 0 && row < GetItemControlCount() ? row : -1;
}

int LListBox::GetItemIndexOfItemControl(const ConstRCPtr<LControl>& control) const {
  if (!control) return -1;
  const ChildControlList& children = GetChildren();
  // Matches rows by object identity and maps the row back to its item.
  for (int row = GetItemControlCount() - 1; row >= 0; --row) {
    const uint32_t index = itemControlIndices_[static_cast<size_t>(row)];
    if (index < static_cast<uint32_t>(children.GetCount()) &&
        children.GetAt(index, kCreationOrder).Get() == control.Get()) {
      return topRow_ + row;
    }
  }
  return -1;
}

int LListBox::GetItemIndexAtPoint(const PointT<double>& point) const {
  // The point is in the list's coordinates; outside the client area it hits nothing.
  const RectT<double> client = GetLookClientRect(-1);
  if (!(point.x >= client.x && point.x < client.x + client.width && point.y >= client.y &&
        point.y < client.y + client.height)) {
    return -1;
  }
  const PointT<double>& scroll = GetScrollOffset();
  // Into content coordinates by removing the client origin and adding the scroll offset; the row
  // frames are compared there.
  const double x = point.x - client.x + scroll.x;
  const double y = point.y - client.y + scroll.y;
  for (int row = GetItemControlCount() - 1; row >= 0; --row) {
    ConstRCPtr<LListBoxItem> item = GetItemControl(row);
    if (!item) continue;
    const RectT<double>& f = item->GetFrame();
    if (x >= f.x && x < f.x + f.width && y >= f.y && y < f.y + f.height) {
      const int index = topRow_ + row;
      // A trailing row that shows no item gives -1.
      return IsItem(index) ? index : -1;
    }
  }
  return -1;
}

RectT<double> LListBox::GetItemRect(int index) const {
  // A zero rect for a non-item and for an item with no row on view.
  if (!IsItem(index)) return {0, 0, 0, 0};
  const int row = GetRowOfItem(index);
  ConstRCPtr<LListBoxItem> item = GetItemControl(row);
  return item ? item->GetFrame() : RectT<double>{0, 0, 0, 0};
}

double LListBox::GetItemControlBottom(int row) const {
  ConstRCPtr<LListBoxItem> item = GetItemControl(row);
  // 0 without a control, which lets EnsureItemControls start from the top when there is no row
  // yet.
  return item ? item->GetFrame().y + item->GetFrame().height : 0;
}

int LListBox::SetRowHoverOverride(int index, bool on) {
  ConstRCPtr<LListBoxItem> item = GetItemControl(GetRowOfItem(index));
  // Items off view have no row to mark: kUnchanged.
  if (!item) return kUnchanged;
  RCPtr<LListBoxItem>(item)->SetHoverOverride(on);
  return 0;
}

int LListBox::SelectRowLook(int index, int lookIndex) {
  ConstRCPtr<LListBoxItem> item = GetItemControl(GetRowOfItem(index));
  // No row, or a look the row does not have: kUnchanged.
  if (!item || lookIndex < 0 || lookIndex >= item->GetLookCount()) return kUnchanged;
  return RCPtr<LListBoxItem>(item)->SelectLook(lookIndex, true);
}

int LListBox::RefreshRow(int index) {
  // A row past the last item is cleared: empty text, value 0, disabled, neither marked nor blank.
  ConstRCPtr<LListBoxItem> control = GetItemControl(GetRowOfItem(index));
  if (!control) return kUnchanged;
  RCPtr<LListBoxItem> item(control);
  const bool exists = IsItem(index);
  const ItemRecord* record = exists ? &GetItemRecord(static_cast<uint32_t>(index)) : nullptr;
  item->SetText(record ? TextOf(record->value) : String());
  item->SetValue(record ? record->selection : 0.0);
  const bool marked = record && record->marked;
  // The row's look is updated only when its mark changes.
  if (item->marked != marked) {
    item->marked = marked;
    item->UpdateLook();
  }
  // Rows without items are disabled, and the hover and drag handlers ignore disabled rows.
  item->SetEnabled(exists);
  item->SetBlank(record && record->blank);
  return 0;
}

int LListBox::RefreshRowsFrom(int index) {
  // end is one past the last item on view; a negative row result stops the loop and is returned.
  const int end = topRow_ + GetItemControlCount();
  int result = 0;
  // Rows above the view have no control: start at the top row.
  for (int i = std::max(index, topRow_); i < end; ++i) {
    result = RefreshRow(i);
    if (result < 0) break;
  }
  return result;
}

int LListBox::RefreshItemText(int index) {
  if (ConstRCPtr<LListBoxItem> item = GetItemControl(GetRowOfItem(index))) {
    RCPtr<LListBoxItem>(item)->SetText(GetItemText(index));
    RefreshRow(index);
  }
  // A popup's height follows every item change.
  if (popupMode_) SetClientHeight(GetContentHeight());
  return 0;
}

int LListBox::EnsureItemControls() {
  // Re-entry while rows are being made, and a descriptor read in progress, return 0 at once.
  if (inEnsureItemControls_ || readingDescriptor_) return 0;
  // Fixed-item lists (no template) and an unmeasured row height: kUnchanged, no rows are made.
  if (!itemHeightMeasured_ || !templateDescriptor_) return kUnchanged;
  ConstRCPtr<LControl> self(this);
  const bool hadRows = GetItemControlCount() > 0;
  {
    FlagScope guard(inEnsureItemControls_);
    const RectT<double> client = GetLookClientRect(-1);
    // limit is the visible client bottom in content coordinates; rows are added until the last
    // reaches it, so 14-pixel rows from the top of a 100-pixel client give eight rows, the last
    // ending at 112.
    const double limit = client.y + client.height + GetScrollOffset().y;
    double bottom = GetItemControlBottom(GetItemControlCount() - 1);
    while (bottom < limit) {
      const int before = GetItemControlCount();
      CreateItemControl();
      // No new row (no factory, or a template of another class) ends the loop.
      if (GetItemControlCount() == before) break;
      const double next = GetItemControlBottom(GetItemControlCount() - 1);
      // A row that lays out no lower than the last would make rows for ever.
      if (!(next > bottom)) break;
      bottom = next;
    }
  }
  // Items are measured in the first row's font: items loaded before there was a row are measured now.
  if (!hadRows && GetItemControlCount() > 0) RecomputeMaxItemWidth();
  return 0;
}

int LListBox::CreateItemControl() {
  RCPtr<LControlFactory> factory = Factory();
  if (!templateDescriptor_ || !factory) return 0;
  ConstRCPtr<LControl> self(this);
  // The template's layout is copied so the changes below leave the template alone.
  RCPtr<LLayoutDescriptor> layout =
      templateDescriptor_->layout ? templateDescriptor_->layout->Clone() : LLayoutDescriptor::Create();
  const int number = GetItemControlCount() + 1;
  // Each row is docked vertically: the first to the client's top, each later one to the bottom
  // (relative 1.0) of the row before, found by its generated name.
  layout->yPlacement.docked = true;
  layout->yPlacement.anchor = 0;
  layout->yPlacement.absolute = 0.0;
  // Rows clip long text horizontally.
  layout->textOverflowX = kOverflowClip;
  if (number == 1) {
    layout->yPlacement.reference = kPlaceToClient;
    layout->yPlacement.referenceName = String();
    layout->yPlacement.relative = 0;
  } else {
    layout->yPlacement.reference = kPlaceToControl;
    layout->yPlacement.referenceName = String::Format(u"ItemControl%d", number - 1);
    layout->yPlacement.relative = 1.0f;
  }
  RCPtr<LControlDescriptor> descriptor =
      factory->CloneDescriptor(templateDescriptor_, layout, String::Format(u"ItemControl%d", number));
  ConstRCPtr<LControl> control = descriptor ? factory->CreateControl(descriptor, self) : nullptr;
  if (!control) return 0;
  ConstRCPtr<LListBoxItem> item(control);
  if (!item) {
    // A template of another class cannot show items: it must not stay behind as a stray child.
    RCPtr<LControl>(control)->Close();
    return 0;
  }
  AdoptItemControl(item);
  RCPtr<LListBoxItem>(item)->SetUseParentToolTip(true);
  // The new control's child position is appended as the next row.
  itemControlIndices_.push_back(static_cast<uint32_t>(IndexOfChild(item, kCreationOrder)));
  // The new row shows its item at once.
  RefreshRow(topRow_ + number - 1);
  return 0;
}

int LListBox::OnChildRemoved(const ConstRCPtr<LControl>& child, int index) {
  if (ConstRCPtr<LListBoxItem>(child) && !itemControlIndices_.empty()) {
    // The removed control's own entry goes; a row control that is not on the list (a template being
    // measured) removes none.
    auto own = std::find(itemControlIndices_.begin(), itemControlIndices_.end(), static_cast<uint32_t>(index));
    if (own != itemControlIndices_.end()) itemControlIndices_.erase(own);
    // Positions after the removed child shift down by one: rows at [3, 4, 5] with child 4 removed
    // become [3, 4].
    for (uint32_t& entry : itemControlIndices_) {
      if (entry > static_cast<uint32_t>(index)) --entry;
    }
  }
  return LScrollView::OnChildRemoved(child, index);
}

int LListBox::OnScrollOffsetChanged(const PointT<double>& oldOffset, const PointT<double>& newOffset) {
  if (oldOffset.y != newOffset.y && itemHeight_ > 0) {
    // The top row is the whole number of rows scrolled past: offset 45 with 14-pixel rows gives 3.
    const int top = static_cast<int>(std::trunc(newOffset.y / itemHeight_));
    if (top != topRow_) {
      ConstRCPtr<LControl> self(this);
      topRow_ = top;
      RefreshRowsFrom(top);
      // The row under the pointer now shows another item: its hover is taken anew for it.
      const ConstRCPtr<LRootWindow>& window = GetRootWindowSlot();
      ConstRCPtr<LControl> hovered = window ? window->GetHoverControl() : nullptr;
      if (hovered && GetItemIndexOfItemControl(hovered) >= 0) {
        RCPtr<LControl>(hovered)->SetVisible(false);
        RCPtr<LControl>(hovered)->SetVisible(true);
      }
    }
  }
  return LScrollView::OnScrollOffsetChanged(oldOffset, newOffset);
}

int LListBox::OnFrameChanged() {
  const int result = LScrollView::OnFrameChanged();
  // A taller list may need more rows; a shorter one keeps those it has.
  EnsureItemControls();
  return result;
}

int LListBox::OnBarShownChanged(int axis) {
  // When the vertical bar shows or hides, an expanding template widens the client to the bar plus
  // the widest item.
  if (axis == 1 && TemplateExpands()) SetClientWidth(GetBarExtent().x + maxItemWidth_);
  return 0;
}

// ---- layout ----

bool LListBox::TemplateExpands() const {
  // The template's horizontal text overflow is set to expand.
  return templateDescriptor_ && templateDescriptor_->layout &&
         templateDescriptor_->layout->textOverflowX == kOverflowExpand;
}

bool LListBox::RowsSizedToItems() const {
  // No template layout, or a template sized to itself: rows take the widest item's width.
  return !templateDescriptor_ || !templateDescriptor_->layout ||
         templateDescriptor_->layout->xSize.reference == kSizeToSelf;
}

int LListBox::MeasureItemWidth(int index) const {
  // Measured in the first row's font, so without rows every item measures 0.
  if (!IsItem(index) || itemControlIndices_.empty()) return 0;
  ConstRCPtr<LListBoxItem> first = GetItemControl(0);
  ConstRCPtr<LMeasurementRenderer> renderer = GetMeasurementRenderer();
  if (!first || !renderer) return 0;
  const float w = renderer->MeasureText(GetItemText(index), first->GetFont()).width;
  // Text inset plus the text width rounded, truncated: inset 6 and text 40.6 give 47.
  return static_cast<int>(std::trunc(static_cast<float>(textInset_) + (w + 0.5f)));
}

int LListBox::MeasureItemHeight(const ConstRCPtr<LControl>& item) {
  if (!item || !GetLayoutRules()) return 0;
  ConstRCPtr<LControl> self(this);
  RCPtr<LControl> row(item);
  const RectT<double>& frame = GetFrame();
  // The list's width before its limits are changed for the measurement.
  const double w0 = std::trunc(frame.width);
  LLayoutLimit minimum;
  LLayoutLimit maximum;
  GetLayoutRules()->GetAxisLimits(0, minimum, maximum);
  // The x minimum is dropped for the measurement and put back below.
  SetAxisLimits(0, LLayoutLimit{}, maximum);
  SetClientWidth(std::trunc(GetFrame().width - GetVisibleExtent().width));

  const String text = row->GetText();
  row->SetText(String());
  // With empty text the row's width is its text inset.
  textInset_ = RoundToInt32Saturated(row->GetFrame().width);
  row->SetText(kMeasureText);
  // With the tall test text the row's height is the row height.
  itemHeight_ = RoundToInt32Saturated(row->GetFrame().height);
  if (itemHeight_ < 1) itemHeight_ = kFallbackItemHeight;
  row->SetText(text);

  // An expanding template with no minimum takes the list's earlier width as its minimum.
  if (TemplateExpands() && minimum.absolute == 0.0) minimum.absolute = w0;
  SetAxisLimits(0, minimum, maximum);
  const ConstRCPtr<LControlDescriptor>& descriptor = GetDescriptor();
  if (descriptor && descriptor->layout) {
    // The list's x size rule goes back to its descriptor's.
    SetAxisLayout(0, GetLayoutRules()->xPlacement, descriptor->layout->xSize);
  }
  // The client height: SetClientHeight adds the non-client part itself, so adding it here would count it
  // twice until the next item change measured the list again.
  if (popupMode_) SetClientHeight(itemHeight_ * std::max(static_cast<int>(GetItemCount()), 1));
  // From now on EnsureItemControls may build rows.
  itemHeightMeasured_ = true;
  return 0;
}

int LListBox::SetClientExtentOnAxis(int axis, double extent) {
  const RCPtr<LLayoutDescriptor>& rules = GetLayoutRules();
  if (!rules) return E_FAIL;
  LLayoutPlacementRule placement;
  LLayoutRule size;
  rules->GetAxisRules(axis, placement, size);
  const RectT<double> client = GetLookClientRect(-1);
  const RectT<double>& frame = GetFrame();
  // Non-client is frame less client: frame width 120, client 110 and extent 200 give a size of
  // 210.
  const double nonClient = axis == 0 ? frame.width - client.width : frame.height - client.height;
  return SetAxisLayout(axis, placement, LLayoutRule{kSizeToSelf, {}, 0, RoundHalfAwayFromZero(nonClient + extent)});
}

int LListBox::SetClientWidth(double width) { return SetClientExtentOnAxis(0, width); }

int LListBox::SetClientHeight(double height) {
  // Inside a batch: put off, kUnchanged.
  if (batchUpdate_) return kUnchanged;
  return SetClientExtentOnAxis(1, height);
}

int LListBox::SetMaxItemWidth(int width) {
  // A batch or an unchanged width does nothing.
  if (batchUpdate_ || width == maxItemWidth_) return kUnchanged;
  maxItemWidth_ = width;
  UpdateClientExtent();
  if (TemplateExpands()) SetClientWidth(GetBarExtent().x + maxItemWidth_);
  return 0;
}

int LListBox::RecomputeMaxItemWidth() {
  if (batchUpdate_) return kUnchanged;
  int widest = 0;
  const int count = static_cast<int>(GetItemCount());
  // Measures every item; with none the widest is 0.
  for (int i = 0; i < count; ++i) widest = std::max(widest, MeasureItemWidth(i));
  return SetMaxItemWidth(widest);
}

int LListBox::UpdateClientExtent() {
  if (batchUpdate_) return kUnchanged;
  ConstRCPtr<LControl> self(this);
  const bool sizedToItems = RowsSizedToItems();
  // Rows not sized to items pass 0 as the content width.
  const double width = sizedToItems ? maxItemWidth_ : 0;
  const int result = SetClientExtent(width, GetContentHeight());
  if (!sizedToItems) return result;
  for (int row = 0; row < GetItemControlCount(); ++row) {
    ConstRCPtr<LListBoxItem> item = GetItemControl(row);
    if (!item || !item->GetLayoutRules()) continue;
    LLayoutPlacementRule placement;
    LLayoutRule size;
    item->GetLayoutRules()->GetAxisRules(0, placement, size);
    // Each row is centred horizontally in the client at the widest item's width.
    placement.anchor = 0.5f;
    placement.reference = kPlaceToClient;
    placement.relative = 0.5f;
    placement.absolute = 0.0;
    RCPtr<LListBoxItem>(item)->SetAxisLayout(0, placement, LLayoutRule{kSizeToSelf, {}, 0, width});
  }
  return result;
}

void LListBox::SnapHeightToRows() {
  const RCPtr<LLayoutDescriptor>& rules = GetLayoutRules();
  if (!rules || itemHeight_ <= 0) return;
  ConstRCPtr<LControl> self(this);
  // h0 is the non-client height; only the client part is snapped to whole rows.
  const double h0 = std::trunc(GetFrame().height - GetLookClientRect(-1).height);
  const double h = itemHeight_;
  // A limit above h0 becomes h0 plus whole rows, at least one: h0 4, rows 14 and a limit of 100
  // give 4 + 14 * 6 = 88; a limit at or below h0 stays.
  const auto snapLimit = [&](double a) { return a > h0 ? std::max(h0 + h * std::trunc((a - h0) / h), h0 + h) : a; };
  LLayoutLimit minimum;
  LLayoutLimit maximum;
  rules->GetAxisLimits(1, minimum, maximum);
  // Limits are touched only when one of them is set.
  if (minimum.absolute > 0 || maximum.absolute > 0) {
    minimum.absolute = snapLimit(minimum.absolute);
    maximum.absolute = snapLimit(maximum.absolute);
    SetAxisLimits(1, minimum, maximum);
  }
  LLayoutPlacementRule placement;
  LLayoutRule size;
  rules->GetAxisRules(1, placement, size);
  if (size.absolute > 0) {
    // The set size is snapped from the whole size instead: 100 gives 4 + 14 * 7 = 102.
    size.absolute = std::max(h0 + h * std::trunc(size.absolute / h), h0 + h);
    SetAxisLayout(1, placement, size);
  }
}

// ---- modes ----

int LListBox::SetPopupMode(bool on) {
  // Existing rows follow the new mode.
  popupMode_ = on;
  for (int row = 0; row < GetItemControlCount(); ++row) {
    if (ConstRCPtr<LListBoxItem> item = GetItemControl(row)) RCPtr<LListBoxItem>(item)->popupMode = on;
  }
  return 0;
}

// ---- selection ----

int LListBox::SelectRange(int first, int last, bool exclusive) {
  // first must be an item; a last below 0 means first alone, and a last past the end is clamped.
  if (!IsItem(first)) return E_INVALIDARG;
  ConstRCPtr<LControl> self(this);
  const int count = static_cast<int>(GetItemCount());
  if (last < 0) last = first;
  // A last past the end selects up to the end.
  last = std::min(last, count - 1);
  // Already selected, and either added non-exclusively or the only selected item: only scrolled
  // into view, no notification.
  if (first == last && GetItemSelection(first) >= 0.5 && (!exclusive || selectedCount_ == 1)) {
    // first is an item (checked above), as is every index scrolled to below.
    (void)EnsureVisible(first);
    return first;
  }
  // Anchor is first, current ends at last: SelectRange(5, 2, false) selects 5, 4, 3, 2 in that
  // order, anchor 5, current 2.
  anchorIndex_ = first;
  currentIndex_ = last;
  bool changed = false;
  if (exclusive) {
    const int low = std::min(first, last);
    const int high = std::max(first, last);
    // Exclusive: items between the ends become selected and all others cleared, from the last item
    // down; only items that change are touched.
    for (int i = count - 1; i >= 0; --i) {
      const bool inside = i >= low && i <= high;
      const bool selected = GetItemSelection(i) >= 0.5;
      if (inside != selected) {
        SetItemSelection(i, inside ? 1.0 : 0.0);
        changed = true;
      }
    }
  } else {
    const int step = last >= first ? 1 : -1;
    // Non-exclusive: adds from first toward last, moving current along; nothing is cleared.
    for (int i = first;; i += step) {
      currentIndex_ = i;
      if (GetItemSelection(i) < 0.5) {
        SetItemSelection(i, 1.0);
        changed = true;
      }
      if (i == last) break;
    }
  }
  (void)EnsureVisible(currentIndex_);
  // The notification goes out only when some item changed.
  if (changed) NotifySelectionChanged();
  return first;
}

int LListBox::SetItemSelection(int index, double weight) {
  if (!IsItem(index)) return 0;
  ItemRecord& record = GetItemRecord(static_cast<uint32_t>(index));
  const bool was = record.selection >= 0.5;
  // The weight is stored as given; it counts as selected at 0.5 or more.
  const bool is = weight >= 0.5;
  if (was != is) selectedCount_ += is ? 1 : -1;
  record.selection = weight;
  RefreshRow(index);
  return 0;
}

int LListBox::DeselectItem(int index) {
  // Already unselected or not an item: kUnchanged, no notification.
  if (!IsItem(index) || GetItemSelection(index) < 0.5) return kUnchanged;
  ConstRCPtr<LControl> self(this);
  SetItemSelection(index, 0.0);
  if (selectedCount_ > 0) {
    const auto selected = [this](int i) { return IsItem(i) && GetItemSelection(i) >= 0.5; };
    // A deselected current item hands on to a selected neighbour below, then above, else to the
    // anchor, and an anchor equal to it moves along: items 3, 4, 5 selected with both at 4,
    // deselecting 4 makes both 5.
    if (index == currentIndex_) {
      const bool anchorFollows = anchorIndex_ == currentIndex_;
      if (selected(index + 1)) {
        currentIndex_ = index + 1;
      } else if (index > 0 && selected(index - 1)) {
        currentIndex_ = index - 1;
      } else {
        currentIndex_ = anchorIndex_;
      }
      if (anchorFollows) anchorIndex_ = currentIndex_;
    } else if (index == anchorIndex_) {
      if (selected(index + 1)) {
        anchorIndex_ = index + 1;
      } else if (index > 0 && selected(index - 1)) {
        anchorIndex_ = index - 1;
      } else {
        anchorIndex_ = -1;
      }
    }
  } else {
    // Nothing selected: neither index remains.
    anchorIndex_ = currentIndex_ = -1;
  }
  NotifySelectionChanged();
  return 0;
}

void LListBox::ClearSelection() {
  ConstRCPtr<LControl> self(this);
  bool changed = false;
  // Stops as soon as selectedCount_ reaches 0.
  for (int i = static_cast<int>(GetItemCount()) - 1; i >= 0 && selectedCount_ > 0; --i) {
    if (GetItemSelection(i) >= 0.5) {
      SetItemSelection(i, 0.0);
      changed = true;
    }
  }
  if (changed) NotifySelectionChanged();
}

const std::vector<uint32_t>& LListBox::GetSelectedIndices() {
  selectedIndices_.clear();
  const uint32_t count = GetItemCount();
  // Ascending indices, stopping after selectedCount_ of them; the vector is rebuilt on each call,
  // so a held reference changes with the next call.
  for (uint32_t i = 0; i < count && selectedIndices_.size() < static_cast<size_t>(selectedCount_); ++i) {
    if (GetItemRecord(i).selection >= 0.5) selectedIndices_.push_back(i);
  }
  return selectedIndices_;
}

int LListBox::EnsureVisible(int index) {
  if (!IsItem(index)) return E_INVALIDARG;
  const RectT<double> client = GetLookClientRect(-1);
  // The visible client's bottom in content coordinates.
  const double bottom = client.y + client.height + GetScrollOffset().y;
  int last = topRow_;
  // last becomes the last item whose row ends inside the view: 14-pixel rows in a 100-pixel view
  // count rows ending at 28 to 98, so last is topRow_ + 6 and seven rows are fully visible.
  if (GetItemControlBottom(0) < bottom) {
    for (int row = 1; row < GetItemControlCount(); ++row) {
      const double rowBottom = GetItemControlBottom(row);
      if (rowBottom <= bottom) ++last;
      if (!(rowBottom < bottom)) break;
    }
  }
  // Already fully visible: no scroll.
  if (index >= topRow_ && index <= last) return 0;
  const int visible = last - topRow_ + 1;
  const int count = static_cast<int>(GetItemCount());
  // Scrolling up puts the item at the top row, scrolling down at the bottom one: index 19 with 7
  // visible gives top 13.
  int top = index < topRow_ ? index : index - visible + 1;
  // Near the end the top is pulled back so the rows stay filled, with 0 as its floor.
  if (count - top + 1 < visible) top = std::max(count - visible + 1, 0);
  // Offsets are whole rows: the top row times the row height.
  SetScrollOffset({GetScrollOffset().x, static_cast<double>(itemHeight_) * top});
  return 0;
}

void LListBox::ActivateItem(int index) {
  // Only selectable items activate, and OnItemActivatedHook can still refuse.
  if (!IsItem(index) || !IsItemSelectable(index)) return;
  ConstRCPtr<LControl> self(this);
  if (!OnItemActivatedHook()) return;
  if (popupMode_) SetVisible(false);
  // The notification goes out only from a list with a parent.
  if (GetParent()) Notify(LNotification::Create(NID_ITEM_ACTIVATED, nullptr));
}

void LListBox::NotifySelectionChanged() {
  ConstRCPtr<LControl> self(this);
  OnSelectionChangedHook();
  // A popup reports activation only, not each selection change.
  if (!popupMode_) Notify(LNotification::Create(NID_SELECTION_CHANGE, nullptr));
}

// ---- input ----

int LListBox::OnItemMouseDown(const ConstRCPtr<LNotificationDistributor>& sender,
                              const ConstRCPtr<LNotification>& notification) {
  ConstRCPtr<LMouseButtonParam> button(notification ? notification->GetParameter() : nullptr);
  ConstRCPtr<LControl> item = FromDistributor(sender);
  // Left button (1) only, from a row.
  if (!button || button->button != 1 || !item) return 0;
  const RectT<double>& frame = item->GetFrame();
  const PointT<double>& scroll = GetScrollOffset();
  const RectT<double> client = GetLookClientRect(-1);
  // The press point moved from row into list coordinates: row frame less scroll, plus the client
  // origin, plus the point in the row.
  const PointT<LONG> point{
      RoundToInt32Saturated(frame.x - scroll.x + client.x) + button->x,
      RoundToInt32Saturated(frame.y - scroll.y + client.y) + button->y};
  ConstRCPtr<LMouseButtonParam> inList =
      LMouseButtonParam::Create(button->button, point, button->modifiers, button->doubleClick != 0, button->buttonsHeld);
  // A popup selects through hover and release instead.
  if (popupMode_ || !inList) return 0;
  OnItemClicked(item, inList);
  return 0;
}

void LListBox::OnItemClicked(const ConstRCPtr<LControl>& itemControl, const ConstRCPtr<LMouseButtonParam>& button) {
  // Only rows showing an item answer.
  const int b = GetItemIndexOfItemControl(itemControl);
  if (b < 0 || !button) return;
  ConstRCPtr<LControl> self(this);
  const bool control = (button->modifiers & InputModifiers::kControl) != 0;
  const bool shift = (button->modifiers & InputModifiers::kShift) != 0;
  // b is the clicked item and the anchor an item or -1 (count changes and removals reset it): no
  // selection below is refused.
  const auto toggle = [&] {
    if (itemControl->GetValue() >= 0.5) {
      DeselectItem(b);
    } else {
      (void)SelectRange(b, b, false);
    }
  };
  // Single selection: each click selects the item alone.
  if (!multiSelect) {
    (void)SelectRange(b, b, true);
  } else if (selectMode == 1) {
    // Mode 1: a plain click selects alone, Shift extends from the anchor, Control with Shift makes
    // the item the anchor and adds it, Control alone toggles.
    if (!control && !shift) {
      (void)SelectRange(b, b, true);
    } else if (shift && !control) {
      currentIndex_ = b;
      // Without an anchor yet the range starts at the clicked item.
      (void)SelectRange(anchorIndex_ >= 0 ? anchorIndex_ : b, b, true);
    } else if (shift) {
      anchorIndex_ = currentIndex_ = b;
      (void)SelectRange(b, b, false);
    } else {
      toggle();
    }
  } else {
    // Other modes: each click toggles the item.
    toggle();
  }
  // A double click is reported after the selection has changed.
  if (button->doubleClick) Notify(LNotification::Create(NID_ITEM_DOUBLE_CLICKED, nullptr));
}

void LListBox::RaiseItemConditions(const ConstRCPtr<LNotificationDistributor>& sender,
                                   const ConstRCPtr<LNotification>& notification, const WCHAR* name) {
  ConstRCPtr<LConditionsParam> conditions(notification ? notification->GetParameter() : nullptr);
  ConstRCPtr<LControl> item = FromDistributor(sender);
  if (!conditions || !item) return;
  // Only the pointer's own hover counts here, not an override set through SetRowHoverOverride.
  const bool pointerOver = (item->GetConditionFlags() & LConditionsParam::kHover) != 0;
  // A new record per change, with the row's item index and active look.
  ConstRCPtr<LItemConditionsParam> parameter = LItemConditionsParam::Create(
      *conditions, GetItemIndexOfItemControl(item), item->GetActiveLookIndex(), pointerOver);
  if (parameter) Notify(LNotification::Create(name, parameter));
}

int LListBox::OnItemHoverConditionChange(const ConstRCPtr<LNotificationDistributor>& sender,
                                         const ConstRCPtr<LNotification>& notification) {
  ConstRCPtr<LControl> item = FromDistributor(sender);
  ConstRCPtr<LConditionsParam> conditions(notification ? notification->GetParameter() : nullptr);
  // Disabled rows, which show no item, are ignored.
  if (!item || !conditions || !item->IsEnabled(true)) return 0;
  ConstRCPtr<LControl> self(this);
  // In a popup the item under the pointer becomes the selection as its hover, real or overridden,
  // comes on.
  if (popupMode_ && conditions->CameOn(LConditionsParam::kHoverOrOverride)) {
    const int index = GetItemIndexOfItemControl(item);
    // The index came from the item's own row, so the selection takes it.
    if (index >= 0) (void)SelectRange(index, -1, true);
  }
  RaiseItemConditions(sender, notification, NID_ITEM_HOVER_CONDITION_CHANGE);
  return 0;
}

int LListBox::OnItemLeftDragConditionChange(const ConstRCPtr<LNotificationDistributor>& sender,
                                            const ConstRCPtr<LNotification>& notification) {
  ConstRCPtr<LControl> item = FromDistributor(sender);
  // Disabled rows are ignored here too.
  if (!item || !item->IsEnabled(true)) return 0;
  RaiseItemConditions(sender, notification, NID_ITEM_LEFT_DRAG_CONDITION_CHANGE);
  return 0;
}

int LListBox::OnMouseMoveHook(const ConstRCPtr<LPointWithModifiersParam>& point) {
  // Popup drag only: the list must hold the capture and be in a left drag.
  if (!popupMode_ || !point || !HasCapture()) return 0;
  if (!(GetConditionFlags() & LConditionsParam::kLeftDragging)) return 0;
  ConstRCPtr<LControl> self(this);
  const int index = GetItemIndexAtPoint({static_cast<double>(point->x), static_cast<double>(point->y)});
  if (index < 0) {
    // Off the items the selection is cleared; over an unselectable item it stays as it was.
    ClearSelection();
  } else if (IsItemSelectable(index)) {
    // The index under the pointer is an item (negative went above).
    (void)SelectRange(index, -1, true);
  }
  return 0;
}

int LListBox::OnLeftButtonUp(const ConstRCPtr<LMouseButtonParam>& button) {
  if (!popupMode_ || !button) return 0;
  ConstRCPtr<LControl> self(this);
  const int index = GetItemIndexAtPoint({static_cast<double>(button->x), static_cast<double>(button->y)});
  // Over an item the release activates it, as ActivateItem allows.
  if (index >= 0 && GetParent()) {
    ActivateItem(index);
    return 0;
  }
  // Only a list dropped down by its owner closes on a release elsewhere; a release over the owner that
  // opened it keeps it open.
  ConstRCPtr<LDropDownControl> owner(GetParent());
  if (!owner) return 0;
  const RectT<double> ownerClient = owner->GetLookClientRect(-1);
  const PointT<double>& ownerScroll = owner->GetScrollOffset();
  const RectT<double>& frame = GetFrame();
  const auto toOwner = [](double origin, LONG point) {
    // The list's origin in the owner's coordinates is rounded, then the release point added.
    return ClampToTwoTo52(RoundHalfAwayFromZero(origin) + point);
  };
  const double x = toOwner(frame.x - ownerScroll.x + ownerClient.x, button->x);
  const double y = toOwner(frame.y - ownerScroll.y + ownerClient.y, button->y);
  const RectT<double>& ownerFrame = owner->GetFrame();
  // A release within the owner's frame keeps the list open.
  if (x >= 0 && x < ownerFrame.width && y >= 0 && y < ownerFrame.height) return 0;
  SetVisible(false);
  return 0;
}

int LListBox::FindSelectable(int from, int step) const {
  // Walks by step from from while the index is an item; the first selectable one, else -1.
  for (int i = from; IsItem(i); i += step) {
    if (IsItemSelectable(i)) return i;
  }
  return -1;
}

void LListBox::PassKeyToBar(const RCPtr<LScrollbar>& bar, const ConstRCPtr<LKeyParam>& key) {
  // Keys the list does not use itself go to its scroll bars, when present.
  if (bar) bar->OnKeyInput(key);
}

int LListBox::OnKey(const ConstRCPtr<LKeyParam>& key) {
  if (!key) return kNotHandled;
  const int32_t code = key->key.code;
  const auto is = [code](int32_t word) { return KeyCode::Equals(code, word); };
  ConstRCPtr<LControl> self(this);
  if (is(kKeyUp) || is(kKeyShiftUp) || is(kKeyDown) || is(kKeyShiftDown)) {
    const bool up = is(kKeyUp) || is(kKeyShiftUp);
    const bool shift = is(kKeyShiftUp) || is(kKeyShiftDown);
    // Up needs an item above the current one; Down starts at the first item when there is none.
    const int from = up ? currentIndex_ - 1 : currentIndex_ + 1;
    // Current 0 with Up finds nothing; current -1 with Down searches from item 0.
    const int found = up && currentIndex_ <= 0 ? -1 : FindSelectable(from, up ? -1 : 1);
    if (found >= 0) {
      // Shift extends from the anchor only in a multi-select list that has one; otherwise the
      // found item is selected alone.
      if (shift && multiSelect && anchorIndex_ >= 0) {
        // found is a selectable item and the anchor an item or -1 (tested): neither selection is refused.
        (void)SelectRange(anchorIndex_, found, false);
      } else {
        (void)SelectRange(found, -1, true);
      }
    }
    return 0;
  }
  if (is(kKeyLeft) || is(kKeyRight)) {
    PassKeyToBar(GetHorizontalBar(), key);
    return 0;
  }
  if (is(kKeyPageUp) || is(kKeyPageDown)) {
    PassKeyToBar(GetVerticalBar(), key);
    return 0;
  }
  if (is(kKeyHome) || is(kKeyEnd)) {
    // Home and End go to both bars.
    PassKeyToBar(GetHorizontalBar(), key);
    PassKeyToBar(GetVerticalBar(), key);
    return 0;
  }
  if (is(kKeyEnter)) {
    // Enter activates the current item, if there is one.
    if (currentIndex_ >= 0) ActivateItem(currentIndex_);
    return 0;
  }
  // Other keys are left for the caller.
  return kNotHandled;
}

int LListBox::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) {
  if (!conditions) return 0;
  const uint32_t changed = conditions->oldConditions ^ conditions->newConditions;
  // Only changes of enabled or focus pick a new look.
  if (!(changed & (LConditionsParam::kEnabled | LConditionsParam::kHasFocus))) return 0;
  int look = kNormalLook;
  // Disabled wins over focused; a look the skin lacks falls back to the normal one.
  if (!IsEnabled(true)) {
    look = kDisabledLook;
  } else if (HasFocus()) {
    look = kFocusedLook;
  }
  if (look >= GetLookCount()) look = kNormalLook;
  SelectLook(look, true);
  return 0;
}

}  // namespace VL
