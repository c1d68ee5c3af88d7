// The framework's scroll bar: step buttons "dec" and "inc" (auto-repeating), a "channel" that pages while
// pressed (at once, after 0.4 s, then every 0.2 s while the pointer stays beside the thumb) and its "thumb"
// that tracks the value and is dragged. The owning view writes lineStep, pageStep and visibleFraction and
// then calls UpdateThumbSize. While the thumb is dragged a value set from outside waits for the drag's end.
//
// Threads: the UI thread only; paging is timed in the idle pass on the application clock.
#pragma once

#include "ControlBase/Control.h"
#include "Controls/Button.h"
#include "Notification/NotificationHandler.h"

namespace VL {

class LScrollbar : public LControl {
 public:
  // The look slots of the bar's "channel" (a panel); the bar's own looks are a plain frame.
  enum ChannelLook : int {
    kChannelLook = 0,        // the channel, outside the part being paged through
    kChannelPagingLook = 1,  // over the part of the channel between the thumb and the held pointer
  };

  LScrollbar(const ConstRCPtr<LControl>& parent, const String& name);

  int OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) override;
  // While dragging only records the value and returns the current one.
  double SetValue(double value) override;
  // Keeps the range value across the change; E_INVALIDARG for a logarithmic range with a limit not above 0.
  [[nodiscard]] int SetValueRange(double minimum, double maximum, int scale) override;
  int OnFrameChanged() override;
  int OnIdleHook() override;
  // E_FAIL when the base fails.
  int Initialize() override;
  int PostInitialize() override;

  // 0, or E_INVALIDARG for a mask beyond eight bits (its low byte is kept).
  int SetSiblingKeyMask(uint32_t mask);
  // The thumb's length and position from the channel, visibleFraction and the value; 0.
  int UpdateThumbSize();
  int UpdateThumbPosition();
  int GetOrientation() const { return orientation_; }
  double GetThumbLength() const { return thumbLength_; }
  double GetChannelEnd() const { return channelEnd_; }
  bool IsDragging() const { return dragging_; }
  int GetPagingZone() const { return pagingZone_; }

  // Handlers of the parts' notifications.
  int OnStepButton(const ConstRCPtr<LNotificationDistributor>& sender, const ConstRCPtr<LNotification>& notification);
  int OnChannelDrag(const ConstRCPtr<LNotificationDistributor>& sender, const ConstRCPtr<LNotification>& notification);
  int OnChannelHover(const ConstRCPtr<LNotificationDistributor>& sender, const ConstRCPtr<LNotification>& notification);
  int OnThumbDrag(const ConstRCPtr<LNotificationDistributor>& sender, const ConstRCPtr<LNotification>& notification);
  int OnThumbMove(const ConstRCPtr<LNotificationDistributor>& sender, const ConstRCPtr<LNotification>& notification);
  int OnBarSiblingKey(const ConstRCPtr<LNotificationDistributor>& sender, const ConstRCPtr<LNotification>& notification);

  double lineStep = 0.02;
  double pageStep = 0.2;
  double visibleFraction = 0.1;
  double minThumbLength = 10.0;
  double pagingRepeatInterval = 0.2;
  double pagingFirstDelay = 0.4;
  bool applyPendingAtDragEnd = true;

 protected:
  ~LScrollbar() override = default;

  int DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                        const ConstRCPtr<LNotification>& notification) override;

 private:
  double Now() const;
  // The thumb's rounded position on the bar's axis.
  double ThumbPosition() const;
  void SetThumbAxis(double position, double length);
  // 1 before the thumb, 2 after it, 0 on it or outside the travel (channel client coordinates).
  int HitZone(double c) const;
  // The zone under the root window's cursor, 0 when the channel is not hovered.
  int PointerZone() const;
  void ValueFromThumb();
  void Page();
  void UpdateChannelLook();
  void ResetChannelLook();
  PointT<double> ChannelClientOrigin() const;

  RCPtr<LNotificationHandler<LScrollbar>> handler_;
  int orientation_ = 1;
  RCPtr<LControl> channel_;
  RCPtr<LButton> thumb_;
  double thumbLength_ = 0;
  double channelStart_ = 0;
  double channelEnd_ = 0;
  double channelOffset_ = 0;
  bool dragging_ = false;
  PointT<LONG> grabOffset_{0, 0};
  int pagingZone_ = 0;
  double pagingLastTick_ = 0;
  double pagingRemaining_ = 0;
  double pendingValue_ = -1.0;
  uint32_t siblingKeyMask_ = 0;
};

}  // namespace VL

VL_CLASS_NAME(VL::LScrollbar);
