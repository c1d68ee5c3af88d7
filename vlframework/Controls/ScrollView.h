// A control that shows a larger client area through its frame and scrolls it with two optional bars.
// The bars ("hBar", "vBar", scroll bars) and the corner between them ("corner", any control) are children
// made from the skin and found by name; the view sizes them on their cross axis (through the corner's
// size rule when there is a corner: the skin lays the bars out from it), keeps their ranges, thumbs and
// steps in line with the client extent and the visible area, turns their value changes into scroll
// offsets and scroll offsets back into bar positions (without hearing its own change), and scrolls with
// the wheel. The vertical axis can count whole lines (list boxes); the horizontal one counts pixels. The
// client extent may follow the children (automatic extent). A view without bars scrolls only when told.
//
// Threads: the UI thread only.
#pragma once

#include "Controls/Scrollbar.h"

namespace VL {

class LScrollView : public LControl {
 public:
  // Automatic extent modes.
  enum AutoExtent : int { kAutoOff = 0, kAutoWidth = 1, kAutoHeight = 2, kAutoBoth = 3 };

  LScrollView(const ConstRCPtr<LControl>& parent, const String& name) : LControl(parent, name) {}

  // ---- overrides of the control ----
  int OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) override;
  int OnFrameChanging() override;
  int OnFrameChanged() override;
  int OnScrollOffsetChanged(const PointT<double>& oldOffset, const PointT<double>& newOffset) override;
  int OnChildFrameChangedHook(const ConstRCPtr<LControl>& child) override;
  void SetScrollOffset(const PointT<double>& offset) override;
  // Width and height: client extent minus visible extent (not below 0), or 2^52 for an axis whose client
  // extent is 0 (unbounded).
  RectT<double> GetScrollRange() const override;
  // The active look's client size minus the bars' space, not below 0.
  RectT<double> GetVisibleExtent() const override;
  int OnChildRemoved(const ConstRCPtr<LControl>& child, int index) override;
  [[nodiscard]] int CreateFromDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor) override;
  int OnMouseWheel(const ConstRCPtr<LMouseWheelParam>& wheel) override;
  int OnMouseHWheel(const ConstRCPtr<LMouseWheelParam>& wheel) override;
  int Initialize() override;

  // ---- its own virtual operations ----
  // Shows or hides the bars for the client extent and updates their values: 0, or 1 when re-entered.
  virtual int UpdateBars();
  virtual int OnVisibleExtentChanged() { return 0; }
  // A bar was shown or hidden: axis 1 for the vertical bar, 0 for the horizontal one.
  virtual int OnBarShownChanged(int /*axis*/) { return 0; }

  // 1 when both sizes differ from the stored ones by less than 2.220446049250313e-15, else 0 (stored,
  // bars updated, "NID_CLIENT_EXTENT_CHANGE" raised).
  int SetClientExtent(double width, double height);
  const PointT<double>& GetClientExtent() const { return clientExtent_; }
  int SetAutoExtent(int mode, int extraWidth, int extraHeight);
  // The space the bars take: the corner's size, else the vertical bar's width and the horizontal bar's
  // height (0 for a missing bar).
  PointT<double> GetBarExtent() const;
  // Line mode of the vertical axis: the bar counts lines of lineHeight pixels.
  void SetLineMode(bool on, int lineHeight);
  // One wheel notch with the mouse modifier word (shift 8: a page, alt 0x40: the horizontal bar when
  // both are shown) and the direction code (0 down, 1 up, 2 left, 3 right): 0, or 1 when no bar is shown.
  int ScrollByWheel(int modifiers, int direction, bool horizontalWheel);
  const RCPtr<LScrollbar>& GetHorizontalBar() const { return hBar_; }
  const RCPtr<LScrollbar>& GetVerticalBar() const { return vBar_; }

 protected:
  ~LScrollView() override = default;

  int DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                        const ConstRCPtr<LNotification>& notification) override;
  // The handler of a bar's "NID_VALUE_CHANGE": scrolls to the bar's value; 1.
  int OnBarValueChange(const ConstRCPtr<LNotificationDistributor>& sender,
                       const ConstRCPtr<LNotification>& notification);
  const RCPtr<LNotificationHandler<LScrollView>>& GetScrollViewHandler() const { return handler_; }

 private:
  void FindBars();
  void SetUpBars();
  void RecomputeAutoExtent();
  // Shows (thickness on the cross axis) or hides (0) a bar unless it already is so.
  void ShowBar(const RCPtr<LScrollbar>& bar, int crossAxis, bool show);
  void UpdateBarValues();
  // Scrolls on axis 0 (x) or 1 (y) to the offset the bar's value stands for.
  void ScrollToBar(const LScrollbar& bar, int axis);

  RCPtr<LNotificationHandler<LScrollView>> handler_;
  bool updating_ = false;
  bool scrolling_ = false;
  bool frameChanging_ = false;
  RCPtr<LScrollbar> hBar_;
  RCPtr<LScrollbar> vBar_;
  RCPtr<LControl> corner_;
  PointT<double> clientExtent_{0, 0};
  PointT<double> barThickness_{0, 0};  // x: the vertical bar's width, y: the horizontal bar's height
  int lineMode_ = 0;
  int lineHeight_ = 0;
  int autoExtentMode_ = kAutoOff;
  int extraWidth_ = 0;
  int extraHeight_ = 0;
};

}  // namespace VL

VL_CLASS_NAME(VL::LScrollView);
