// One list of rows shown as side-by-side columns: each column is a list box without bars
// ("listboxNoScroll1", 2 ...) with an optional header button above it ("buttonColumnHeader1", 2 ...). The
// panel around them owns the vertical bar and keeps the columns' selection, row hover and vertical scroll
// in step; it passes the columns' activations on as its own, and a header click sorts every column's rows
// by that column's texts, ascending and descending in turn.
//
// Threads: the UI thread only; no locks.
#pragma once

#include <vector>

#include "Controls/Button.h"
#include "Controls/ListBox.h"
#include "Controls/Panel.h"

namespace VL {

class LMultiColumnListBox : public LPanel {
 public:
  LMultiColumnListBox(const ConstRCPtr<LControl>& parent, const String& name) : LPanel(parent, name) {}

  int OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) override;
  int OnScrollOffsetChanged(const PointT<double>& oldOffset, const PointT<double>& newOffset) override;
  // The last column's frame changed: the content extent follows.
  int OnChildFrameChangedHook(const ConstRCPtr<LControl>& child) override;
  // Column 1's visible rows, as wide as the panel's client less the vertical bar.
  RectT<double> GetVisibleExtent() const override;
  // The columns and headers found; 1 when there are headers, one per column, 0 for headers of another
  // count; otherwise the panel's result.
  int Initialize() override;
  int PostInitialize() override;

  // Sorts every column's rows by the texts of the column: 0, or E_INVALIDARG for a column index past the
  // columns. Throws when a column's selection subscription cannot be removed or restored; the
  // subscriptions are restored on every path.
  [[nodiscard]] int PerformSort(uint32_t column);
  // The cell's text; empty outside the columns and rows.
  String GetCellText(uint32_t column, int row) const;
  int GetColumnCount() const { return static_cast<int>(columns_.size()); }
  const RCPtr<LListBox>& GetColumn(int index) const { return columns_[static_cast<size_t>(index)]; }
  const RCPtr<LButton>& GetHeader(int index) const { return headers_[static_cast<size_t>(index)]; }
  // True: the next sort by that column is ascending.
  bool SortsAscending(uint32_t column) const { return column < ascending_.size() && ascending_[column]; }

  int OnColumnItemHoverConditionChange(const ConstRCPtr<LNotificationDistributor>& sender,
                                       const ConstRCPtr<LNotification>& notification);
  int OnColumnSelectionChange(const ConstRCPtr<LNotificationDistributor>& sender,
                              const ConstRCPtr<LNotification>& notification);
  int OnColumnItemActivated(const ConstRCPtr<LNotificationDistributor>& sender,
                            const ConstRCPtr<LNotification>& notification);
  int OnColumnItemDoubleClicked(const ConstRCPtr<LNotificationDistributor>& sender,
                                const ConstRCPtr<LNotification>& notification);
  int OnColumnScrollOffsetChange(const ConstRCPtr<LNotificationDistributor>& sender,
                                 const ConstRCPtr<LNotification>& notification);
  int OnColumnClientExtentChange(const ConstRCPtr<LNotificationDistributor>& sender,
                                 const ConstRCPtr<LNotification>& notification);
  int OnHeaderLeftClick(const ConstRCPtr<LNotificationDistributor>& sender,
                        const ConstRCPtr<LNotification>& notification);

 protected:
  ~LMultiColumnListBox() override = default;

  int DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                        const ConstRCPtr<LNotification>& notification) override;

 private:
  // The column's place among the columns, searched from the last; -1.
  int IndexOfColumn(const LNotificationDistributor* sender) const;
  void ApplyColumnSizeLimits();
  void UpdateContentExtent();
  // Row height from column 1, the bar values and the content extent.
  void FollowFirstColumn();
  // Each column's "NID_SELECTION_CHANGE", last column first: the first failure, else 0.
  int UnsubscribeSelections();
  int SubscribeSelections();

  RCPtr<LNotificationHandler<LMultiColumnListBox>> handler_;
  std::vector<RCPtr<LListBox>> columns_;
  std::vector<RCPtr<LButton>> headers_;
  std::vector<bool> ascending_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LMultiColumnListBox);
