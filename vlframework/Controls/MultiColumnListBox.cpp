/*
 * A panel whose list box columns ("listboxNoScroll1", 2, ...) and header buttons
 * ("buttonColumnHeader1", 2, ...) act as one table. Initialize collects them and subscribes the
 * panel's handler to their events. Selection and hover in one column are then mirrored into the
 * others. Column 1's scrolling and extent drive the panel's own, and the panel's vertical
 * scrolling is pushed back into every column. A header click makes PerformSort reorder every
 * column's rows by that column's text, switching direction each time. Selection events are
 * unsubscribed while the rows move and resubscribed afterwards.
 */
#include "Controls/MultiColumnListBox.h"

#include <algorithm>
#include <optional>

#include "ControlBase/ConditionsParam.h"
#include "ControlBase/ResultWords.h"
#include "Controls/ItemConditionsParam.h"
#include "Notification/AutoNotificationDisabler.h"
#include "Notification/NotificationId.h"
#include "Notification/NotificationNames.h"
#include "Utilities/Exception.h"

namespace VL {

namespace {

// Column events every column is heard for; column 1 also tells its scrolling and its rows' extent.
struct ColumnSubscription {
  const WCHAR* name;
  LNotificationHandler<LMultiColumnListBox>::Handler handler;
};
const ColumnSubscription kColumnSubscriptions[] = {
    {NID_ITEM_HOVER_CONDITION_CHANGE, &LMultiColumnListBox::OnColumnItemHoverConditionChange},
    {NID_SELECTION_CHANGE, &LMultiColumnListBox::OnColumnSelectionChange},
    {NID_ITEM_ACTIVATED, &LMultiColumnListBox::OnColumnItemActivated},
    {NID_ITEM_DOUBLE_CLICKED, &LMultiColumnListBox::OnColumnItemDoubleClicked},
};
const ColumnSubscription kFirstColumnSubscriptions[] = {
    {NID_SCROLL_OFFSET_CHANGE, &LMultiColumnListBox::OnColumnScrollOffsetChange},
    {NID_CLIENT_EXTENT_CHANGE, &LMultiColumnListBox::OnColumnClientExtentChange},
};

// Case folds only A to Z; other characters compare by code unit, and a prefix comes first.
bool KeyLess(const LControl::String& a, const LControl::String& b) {
  const auto fold = [](WCHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c - u'A' + u'a') : c; };
  const WCHAR* p = a.GetText();
  const WCHAR* q = b.GetText();
  for (; *p && *q; ++p, ++q) {
    if (fold(*p) != fold(*q)) return fold(*p) < fold(*q);
  }
  // Reached when one string runs out. "ab" is less than "abc" because p hits its end first. Equal
  // strings are less in neither order, so the sort treats them as ties.
  return *p == 0 && *q != 0;
}

// The panel's own vertical rules again with the docked flag on: the child keeps its place while the
// panel scrolls vertically.
void DockVertically(LControl& child) {
  const RCPtr<LLayoutDescriptor>& rules = child.GetLayoutRules();
  // A child without layout rules keeps its current layout.
  if (!rules) return;
  LLayoutPlacementRule placement;
  LLayoutRule size;
  rules->GetAxisRules(1, placement, size);
  placement.docked = true;
  child.SetAxisLayout(1, placement, size);
}

}  // namespace

int LMultiColumnListBox::Initialize() {
  int result = LPanel::Initialize();
  handler_ = LNotificationHandler<LMultiColumnListBox>::Create(this);
  // Names are tried from 1 up to the first that is missing, so a gap ends the list. With
  // listboxNoScroll1, 2 and 4, only two columns are taken.
  for (uint32_t n = 1;; ++n) {
    RCPtr<LListBox> column(FindChildByName(String::Format(u"listboxNoScroll%u", n)));
    if (!column) break;
    columns_.push_back(column);
    // Without a handler, columns are still collected and docked, but nothing is mirrored.
    if (handler_) {
      for (const ColumnSubscription& s : kColumnSubscriptions) handler_->AddHandler(s.handler, column, s.name, 0);
      if (n == 1) {
        // Only column 1 drives the panel's scroll offset and extent, so the panel follows a single
        // source.
        for (const ColumnSubscription& s : kFirstColumnSubscriptions) handler_->AddHandler(s.handler, column, s.name, 0);
      }
    }
    DockVertically(*column);
  }
  for (uint32_t n = 1;; ++n) {
    RCPtr<LButton> header(FindChildByName(String::Format(u"buttonColumnHeader%u", n)));
    if (!header) break;
    headers_.push_back(header);
    if (handler_) handler_->AddHandler(&LMultiColumnListBox::OnHeaderLeftClick, header, NID_LEFT_CLICK, 0);
    DockVertically(*header);
  }
  // With headers present, the result is 1 when there is one header per column and 0 otherwise.
  // Without headers, the panel's own result stands.
  if (!headers_.empty()) result = headers_.size() == columns_.size() ? 1 : 0;
  // Each column starts ascending, so its first header click sorts A to Z.
  ascending_.assign(columns_.size(), true);
  SetAutoExtent(kAutoOff, 0, 0);
  SetLineMode(true, columns_.empty() ? 0 : columns_[0]->GetItemHeight());
  return result;
}

int LMultiColumnListBox::PostInitialize() {
  // Every column after the first is made not focusable, which leaves column 1 as the only one that
  // can take keyboard focus.
  for (size_t c = columns_.size(); c-- > 1;) columns_[c]->SetNotFocusable(true);
  if (columns_.empty()) return 0;
  SetLineMode(true, columns_[0]->GetItemHeight());
  UpdateBars();
  ApplyColumnSizeLimits();
  UpdateContentExtent();
  return 0;
}

void LMultiColumnListBox::ApplyColumnSizeLimits() {
  for (size_t c = columns_.size(); c-- > 0;) {
    LListBox& column = *columns_[c];
    const ConstRCPtr<LControlDescriptor>& descriptor = column.GetDescriptor();
    const RCPtr<LLayoutDescriptor>& rules = column.GetLayoutRules();
    // A column lacking a descriptor, a skin layout or layout rules is left unchanged.
    if (!descriptor || !descriptor->layout || !rules) continue;
    const LLayoutDescriptor& skin = *descriptor->layout;
    LLayoutLimit minimum;
    LLayoutLimit maximum;
    // Only limits the skin left at absolute 0 are rewritten. The other halves of the current
    // limits, read back from the layout rules, are kept.
    if (skin.xMaximum.absolute == 0) {
      rules->GetAxisLimits(0, minimum, maximum);
      maximum.relative = 0;
      maximum.absolute = 0;
      column.SetAxisLimits(0, minimum, maximum);
    }
    if (skin.yMinimum.absolute == 0 || skin.yMaximum.absolute == 0) {
      rules->GetAxisLimits(1, minimum, maximum);
      if (skin.yMinimum.absolute == 0) {
        minimum.relative = 0;
        // Without a skin minimum, a column is at least one row high.
        minimum.absolute = column.GetItemHeight();
      }
      if (skin.yMaximum.absolute == 0) {
        maximum.relative = 0;
        maximum.absolute = 0;
      }
      column.SetAxisLimits(1, minimum, maximum);
    }
  }
}

void LMultiColumnListBox::UpdateContentExtent() {
  if (columns_.empty()) return;
  const RectT<double>& last = columns_.back()->GetFrame();
  // The width reaches the right edge of the last column; a last column at x 300 with width 120
  // gives 420. The height is column 1's client height.
  SetClientExtent(last.x + last.width, columns_[0]->GetClientExtent().y);
}

// Runs when column 1's extent changes, keeping the panel's line height, bars and content size in
// step with it.
void LMultiColumnListBox::FollowFirstColumn() {
  if (columns_.empty()) return;
  SetLineMode(true, columns_[0]->GetItemHeight());
  UpdateBars();
  UpdateContentExtent();
}

RectT<double> LMultiColumnListBox::GetVisibleExtent() const {
  if (columns_.empty()) return {0, 0, 0, 0};
  const RectT<double>& first = columns_[0]->GetFrame();
  // The width is the panel's client width less the bar extent's x. The height is column 1's
  // visible client height.
  return {first.x, first.y, GetLookClientRect(-1).width - GetBarExtent().x,
          columns_[0]->GetLookClientRect(-1).height};
}

int LMultiColumnListBox::OnChildFrameChangedHook(const ConstRCPtr<LControl>& child) {
  // Only the last column's frame decides the content width, so changes to any other child are
  // ignored.
  if (child && !columns_.empty() && child.Get() == static_cast<const LControl*>(columns_.back().Get())) {
    UpdateContentExtent();
  }
  return 0;
}

// ---- scrolling ----

int LMultiColumnListBox::OnScrollOffsetChanged(const PointT<double>& oldOffset, const PointT<double>& newOffset) {
  // While column 1's scroll notices are silenced, every column takes the new vertical offset and
  // keeps its own horizontal one. Without the silencing, column 1's change would come back through
  // OnColumnScrollOffsetChange and set the panel's offset again.
  if (!columns_.empty() && handler_ && handler_->HasEntry(columns_[0], NID_SCROLL_OFFSET_CHANGE)) {
    // Holds a reference to the panel while the columns are changed.
    ConstRCPtr<LControl> self(this);
    CAutoNotificationDisabler<LMultiColumnListBox> quiet(handler_, columns_[0], NID_SCROLL_OFFSET_CHANGE);
    for (const RCPtr<LListBox>& column : columns_) {
      column->SetScrollOffset({column->GetScrollOffset().x, newOffset.y});
    }
  }
  return LPanel::OnScrollOffsetChanged(oldOffset, newOffset);
}

int LMultiColumnListBox::OnColumnScrollOffsetChange(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                                                    const ConstRCPtr<LNotification>& /*notification*/) {
  // The panel copies column 1's offset on both axes.
  if (!columns_.empty()) SetScrollOffset(columns_[0]->GetScrollOffset());
  return kHandled;
}

int LMultiColumnListBox::OnColumnClientExtentChange(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                                                    const ConstRCPtr<LNotification>& /*notification*/) {
  FollowFirstColumn();
  return kHandled;
}

// ---- mirroring ----

int LMultiColumnListBox::IndexOfColumn(const LNotificationDistributor* sender) const {
  // Returns -1 when the sender is not one of the columns.
  for (int c = GetColumnCount() - 1; c >= 0; --c) {
    if (static_cast<const LNotificationDistributor*>(columns_[static_cast<size_t>(c)].Get()) == sender) return c;
  }
  return -1;
}

int LMultiColumnListBox::OnColumnSelectionChange(const ConstRCPtr<LNotificationDistributor>& sender,
                                                 const ConstRCPtr<LNotification>& /*notification*/) {
  ConstRCPtr<LListBox> source(FromDistributor(sender));
  // A sender that is not a list box is neither mirrored nor forwarded.
  if (!source) return kHandled;
  ConstRCPtr<LControl> self(this);
  const int from = IndexOfColumn(sender.Get());
  if (from >= 0) {
    // The mirror replaces existing selections when column 1 allows only single selection.
    const bool exclusive = !columns_[0]->multiSelect;
    for (int r = static_cast<int>(columns_[0]->GetItemCount()) - 1; r >= 0; --r) {
      // A row counts as selected at a selection value of 0.5 or more, as read from the column that
      // changed.
      const bool wanted = source->GetItemSelection(r) >= 0.5;
      for (int j = GetColumnCount() - 1; j >= 0; --j) {
        if (j == from) continue;
        const RCPtr<LListBox>& column = columns_[static_cast<size_t>(j)];
        // A column that already agrees is not touched, so it raises no selection change of its
        // own.
        if ((column->GetItemSelection(r) >= 0.5) == wanted) continue;
        std::optional<CAutoNotificationDisabler<LMultiColumnListBox>> quiet;
        // The target's own selection notice is silenced only when it is subscribed; otherwise the
        // change would re-enter this handler.
        if (handler_ && handler_->HasEntry(column, NID_SELECTION_CHANGE)) quiet.emplace(handler_, column, NID_SELECTION_CHANGE);
        if (wanted) {
          // The columns hold the same rows, so r is an item in this one as in the source.
          (void)column->SelectRange(r, -1, exclusive);
        } else {
          column->DeselectItem(r);
        }
      }
    }
  }
  // Raised once for each column change, including one from a sender that is not a column.
  Notify(LNotification::Create(NID_SELECTION_CHANGE, nullptr));
  return kHandled;
}

int LMultiColumnListBox::OnColumnItemHoverConditionChange(const ConstRCPtr<LNotificationDistributor>& sender,
                                                          const ConstRCPtr<LNotification>& notification) {
  ConstRCPtr<LItemConditionsParam> item(notification ? notification->GetParameter() : nullptr);
  const int from = IndexOfColumn(sender.Get());
  if (from < 0 || !item) return kHandled;
  ConstRCPtr<LControl> self(this);
  const bool began = item->CameOn(LConditionsParam::kHoverOrOverride);
  const bool ended = item->WentOff(LConditionsParam::kHoverOrOverride);
  // A hover that is itself an override came from another column: echoing it would never end.
  if (began && !item->pointerOver) return kHandled;
  for (int j = GetColumnCount() - 1; j >= 0; --j) {
    if (j == from) continue;
    const RCPtr<LListBox>& column = columns_[static_cast<size_t>(j)];
    // A hover that begins or ends sets or clears the row's override in the other columns. Any
    // other change copies the row's look index.
    if (began || ended) {
      column->SetRowHoverOverride(item->itemIndex, began);
    } else {
      column->SelectRowLook(item->itemIndex, item->lookIndex);
    }
  }
  return kHandled;
}

int LMultiColumnListBox::OnColumnItemActivated(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                                               const ConstRCPtr<LNotification>& /*notification*/) {
  // Forwarded as the panel's own notice, without a parameter.
  Notify(LNotification::Create(NID_ITEM_ACTIVATED, nullptr));
  return kHandled;
}

int LMultiColumnListBox::OnColumnItemDoubleClicked(const ConstRCPtr<LNotificationDistributor>& /*sender*/,
                                                   const ConstRCPtr<LNotification>& /*notification*/) {
  Notify(LNotification::Create(NID_ITEM_DOUBLE_CLICKED, nullptr));
  return kHandled;
}

int LMultiColumnListBox::OnHeaderLeftClick(const ConstRCPtr<LNotificationDistributor>& sender,
                                           const ConstRCPtr<LNotification>& /*notification*/) {
  // Only headers that have a matching column are compared. With three headers and two columns, the
  // third header does nothing.
  const size_t last = std::min(headers_.size(), columns_.size());
  for (size_t i = last; i-- > 0;) {
    if (static_cast<const LNotificationDistributor*>(headers_[i].Get()) == sender.Get()) {
      // i is below the column count: the sort cannot refuse it.
      (void)PerformSort(static_cast<uint32_t>(i));
      break;
    }
  }
  return kHandled;
}

// ---- sorting ----

LControl::String LMultiColumnListBox::GetCellText(uint32_t column, int row) const {
  // A negative row turns into a large unsigned value and fails the check against column 1's row
  // count, giving an empty string.
  if (column >= columns_.size() || static_cast<uint32_t>(row) >= columns_[0]->GetItemCount()) return String();
  return columns_[column]->GetItemText(row);
}

int LMultiColumnListBox::UnsubscribeSelections() {
  int failure = 0;
  const NotificationId id = NotificationIdFromName(NID_SELECTION_CHANGE);
  for (size_t c = columns_.size(); c-- > 0;) {
    const bool existed = handler_ && handler_->HasEntry(columns_[c], NID_SELECTION_CHANGE);
    const int result = UnregisterNotification(columns_[c], id);
    // The handler entry is removed even when unregistration fails.
    if (handler_) handler_->RemoveEntry(columns_[c], NID_SELECTION_CHANGE);
    // A column with no handler entry counts as a failure (E_FAIL). The first failure is returned,
    // and every column is still processed.
    const int outcome = existed ? result : E_FAIL;
    if (outcome < 0 && failure == 0) failure = outcome;
  }
  return failure;
}

int LMultiColumnListBox::SubscribeSelections() {
  int failure = 0;
  for (size_t c = columns_.size(); c-- > 0;) {
    // Without a handler, each column fails with E_FAIL. The first failure is returned after every
    // column has been tried.
    const int result = handler_ ? handler_->AddHandler(&LMultiColumnListBox::OnColumnSelectionChange, columns_[c],
                                                       NID_SELECTION_CHANGE, 0)
                                : E_FAIL;
    if (result < 0 && failure == 0) failure = result;
  }
  return failure;
}

int LMultiColumnListBox::PerformSort(uint32_t sortColumn) {
  if (sortColumn >= columns_.size()) return E_INVALIDARG;
  ConstRCPtr<LControl> self(this);
  struct Record {
    int oldRow;
    String key;
  };
  // Row count, marks and keys come from column 1, except that the keys are the sort column's
  // texts.
  const int n = static_cast<int>(columns_[0]->GetItemCount());
  std::vector<Record> records;
  std::vector<bool> marked;
  records.reserve(static_cast<size_t>(n));
  for (int r = 0; r < n; ++r) {
    records.push_back({r, GetCellText(sortColumn, r)});
    marked.push_back(columns_[0]->GetItemMarked(r));
  }
  // The selection to restore is read from the sort column before anything is cleared.
  const std::vector<uint32_t> selected = columns_[sortColumn]->GetSelectedIndices();

  // Whatever happens below, every column is heard again afterwards.
  struct Resubscribe {
    LMultiColumnListBox& owner;
    bool armed = true;
    ~Resubscribe() {
      if (armed) owner.SubscribeSelections();
    }
  } resubscribe{*this};
  // Unsubscribed first, so clearing and reselecting below are not mirrored or reported.
  const int removed = UnsubscribeSelections();
  if (removed < 0) {
    ThrowFailedResult(removed, ThrowSite{"VL::LMultiColumnListBox::PerformSort", "Controls\\MultiColumnListBox", 707});
  }
  for (size_t c = columns_.size(); c-- > 0;) columns_[c]->ClearSelection();
  // The direction flips after each sort: first click ascending, second descending. std::sort is
  // not stable, so rows with equal keys may end up in any order.
  const bool ascending = ascending_[sortColumn];
  std::sort(records.begin(), records.end(), [ascending](const Record& a, const Record& b) {
    return ascending ? KeyLess(a.key, b.key) : KeyLess(b.key, a.key);
  });
  ascending_[sortColumn] = !ascending;
  for (size_t c = columns_.size(); c-- > 0;) {
    LListBox& column = *columns_[c];
    std::vector<ConstRCPtr<LTaggableObject>> values(static_cast<size_t>(n));
    // Each column is copied first so that every new row reads the old order. With keys "b", "a",
    // "c" ascending, the records become old rows 1, 0, 2, and new row 0 takes old row 1.
    for (int r = n - 1; r >= 0; --r) values[static_cast<size_t>(r)] = column.GetItem(r);
    for (int j = n - 1; j >= 0; --j) column.SetItem(j, values[static_cast<size_t>(records[static_cast<size_t>(j)].oldRow)]);
  }
  for (int j = n - 1; j >= 0; --j) {
    for (size_t c = columns_.size(); c-- > 0;) {
      // Column 1's marks, moved with their rows, are applied to every column.
      columns_[c]->SetItemMarked(j, marked[static_cast<size_t>(records[static_cast<size_t>(j)].oldRow)]);
    }
  }
  for (int j = n - 1; j >= 0; --j) {
    const uint32_t oldRow = static_cast<uint32_t>(records[static_cast<size_t>(j)].oldRow);
    if (std::find(selected.begin(), selected.end(), oldRow) == selected.end()) continue;
    for (size_t c = columns_.size(); c-- > 0;) {
      // Non-exclusive selection lets several selected rows accumulate. For a given row, the first
      // column that refuses stops that row's selection in the remaining columns.
      if (columns_[c]->SelectRange(j, -1, false) < 0) break;
    }
  }
  // The guard is disarmed so that a failed resubscription here is thrown, not ignored.
  resubscribe.armed = false;
  const int restored = SubscribeSelections();
  if (restored < 0) {
    ThrowFailedResult(restored, ThrowSite{"VL::LMultiColumnListBox::PerformSort", "Controls\\MultiColumnListBox", 750});
  }
  return 0;
}

// ---- notification plumbing ----

int LMultiColumnListBox::DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                                           const ConstRCPtr<LNotification>& notification) {
  // The handler is consulted only once the panel is initialized. A result of 0, or having no
  // handler, passes the event on to LPanel.
  const int result = handler_ && IsInitialized() ? handler_->Dispatch(sender, notification) : 0;
  return result != 0 ? result : LPanel::DispatchToHandler(sender, notification);
}

int LMultiColumnListBox::OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) {
  // Keeps the handler's table in step with each unregistration.
  if (handler_) handler_->RemoveEntry(distributor, id);
  return LPanel::OnUnregister(distributor, id);
}

}  // namespace VL
