// The framework's linear slider. The skin places two hidden markers, "thumbStart" (the thumb at value 0)
// and "thumbEnd" (at value 1), in any direction; the slider makes the moving "thumb" as a copy of the
// start marker and keeps it on the straight line between them. The thumb is dragged (the value follows
// live; a value set from outside meanwhile waits for the drag's end), the track pages toward the pointer
// while held (at once on a click, after 0.3 s, then every 0.1 s, never past the pointer), and the arrow
// keys and the wheel step the range value by one. With the square-law scale the value is the square of
// the thumb's fraction of the track.
//
// A slider without one of its markers has no thumb and places nothing; markers that coincide give a track
// of length 0 whose value reads 0.
//
// Threads: the UI thread only; paging is timed in the idle pass on the application clock.
#pragma once

#include "Controls/Button.h"
#include "Controls/Panel.h"
#include "Notification/NotificationHandler.h"

namespace VL {

class LMouseWheelParam;

class LSlider : public LPanel {
 public:
  // The slider's own look slots; its thumb is a button with the button's fourteen.
  enum Look : int {
    kNormalLook = 0,    // enabled, the focus elsewhere
    kFocusLook = 1,     // the focus on the slider or its thumb
    kDisabledLook = 2,  // it or an ancestor disabled
    kLookCount = 3,     // the length of the list
  };

  LSlider(const ConstRCPtr<LControl>& parent, const String& name);

  int OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) override;
  // While dragging only records the value and returns the current one.
  double SetValue(double value) override;
  int OnFrameChanged() override;
  int OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) override;
  int OnMouseWheel(const ConstRCPtr<LMouseWheelParam>& wheel) override;
  int OnMouseHWheel(const ConstRCPtr<LMouseWheelParam>& wheel) override;
  int OnLeftClicked(const ConstRCPtr<LMouseButtonParam>& button) override;
  int OnUnhandledKey(const ConstRCPtr<LKeyParam>& key) override;
  int OnIdleHook() override;
  // Makes the thumb from "thumbStart"; E_FAIL when the panel's initialization fails.
  int Initialize() override;
  // Rebuilds the generated thumb (no descriptor: a "thumb" child); E_FAIL for another child without one.
  [[nodiscard]] int ReplaceFromDescriptor(const ConstRCPtr<LControl>& child,
                                          const ConstRCPtr<LControlDescriptor>& descriptor) override;
  // Hides the markers and places the thumb; after a skin change also brings the generated thumb back.
  int PostInitialize() override;

  // 1 when the scale is already so; else 0, and the thumb moves to the value's place on the new scale.
  int SetSquareLaw(bool on);
  bool IsSquareLaw() const { return squareLaw_; }
  const RCPtr<LButton>& GetThumb() const { return thumb_; }
  bool IsPaging() const { return paging_; }

  // Handlers of the thumb's notifications.
  int OnThumbMove(const ConstRCPtr<LNotificationDistributor>& sender, const ConstRCPtr<LNotification>& notification);
  int OnThumbDrag(const ConstRCPtr<LNotificationDistributor>& sender, const ConstRCPtr<LNotification>& notification);

  bool dragging = false;
  double pageStep = 0.1;
  bool applyPendingAtDragEnd = true;
  bool notifyPendingIfUnchanged = false;

 protected:
  ~LSlider() override = default;

  int DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                        const ConstRCPtr<LNotification>& notification) override;

 private:
  double Now() const;
  // Both markers and the thumb: what placement and projection need.
  bool HasTrack() const;
  // The thumb clone of "thumbStart" under the name "thumb", placed absolutely.
  RCPtr<LControlDescriptor> MakeThumbDescriptor() const;
  // The nearest point of the track to point - offset, as a thumb origin (children's frame coordinates).
  PointT<LONG> ProjectOntoTrack(const PointT<LONG>& point, const PointT<LONG>& offset) const;
  // The thumb's fraction of the track as a value (squared with the square law); 0 on a track of length 0.
  double FractionOf(const PointT<double>& origin) const;
  double TrackLength() const;
  void MoveThumbTo(const PointT<LONG>& origin);
  void PlaceThumb();
  void ValueFromThumb();
  void PageToward(const PointT<LONG>& point);
  // A point in the slider's own coordinates as the children's frames see it.
  PointT<LONG> ToChildSpace(const PointT<double>& point) const;
  void SelectSliderLook();

  RCPtr<LNotificationHandler<LSlider>> handler_;
  RCPtr<LButton> thumb_;
  RCPtr<LControl> thumbStart_;
  RCPtr<LControl> thumbEnd_;
  PointT<LONG> grabOffset_{0, 0};
  bool paging_ = false;
  double pagingLastTick_ = 0;
  double pagingRemaining_ = 0;
  double pendingValue_ = -1.0;
  bool keyHeld_ = false;
  bool squareLaw_ = false;
};

}  // namespace VL

VL_CLASS_NAME(VL::LSlider);
