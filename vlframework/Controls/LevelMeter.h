// The framework's signal-level display. Its owner feeds it a level, a peak and a clip word; the meter sizes
// its "activeOverlay" part to the level (a horizontal meter's covers the lit part, a vertical one's the
// unlit part, each from its anchor), moves its "peakLo" part along the track from "peakLo" to "peakHi" as
// the peak marker, and lights its "clipButton" when the clip word changes. A latching light stays lit until
// the user clicks it ("NID_CLIPLIGHT_UNLATCHED"); a light that does not latch goes off at the next update
// with an unchanged word. Taller than wide makes it vertical.
//
// Every part is optional: without an overlay the level only sets the value, without both peak parts there
// is no peak display, and without a clip button there is no light (SetClipLatch says E_FAIL).
//
// Threads: the UI thread only.
#pragma once

#include "ControlBase/Control.h"
#include "Notification/NotificationHandler.h"
#include "Utilities/PointT.h"

namespace VL {

class LLevelMeter : public LControl {
 public:
  LLevelMeter(const ConstRCPtr<LControl>& parent, const String& name) : LControl(parent, name) {}

  int OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) override;
  // A value set from outside is the level, with no peak and the clip word unchanged.
  int OnValueChanged() override;
  // Finds the parts; the base's result.
  int Initialize() override;
  // The orientation, the parts' start positions, hidden parts, nobody focusable; then the display; 0.
  int PostInitialize() override;

  // SetLevelsWithClip with the stored clip word.
  virtual int SetLevels(double level, double peak);
  // Level and peak 0 .. 1; a clip word that differs from the last one lights the light; 0.
  virtual int SetLevelsWithClip(double level, double peak, int32_t clipState);
  // Switches the light off and sets whether it latches; E_FAIL without a clip button.
  [[nodiscard]] virtual int SetClipLatch(bool on);
  virtual bool IsClipLit() const;
  virtual int32_t GetClipState() const { return clipState_; }
  // Stores the word without touching the light.
  virtual void SetClipState(int32_t word) { clipState_ = word; }

  // The clip button's click while latching.
  int OnClipClick(const ConstRCPtr<LNotificationDistributor>& sender, const ConstRCPtr<LNotification>& notification);

  int GetOrientation() const { return orientation_; }
  bool HasPeakDisplay() const { return static_cast<bool>(peakMarker_); }

 protected:
  ~LLevelMeter() override = default;

  int DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                        const ConstRCPtr<LNotification>& notification) override;

 private:
  double Axis(const PointT<double>& p) const { return orientation_ == 1 ? p.y : p.x; }
  void SetLight(double value);
  void ShowOverlay(double level);
  void ShowPeak(double peak);

  RCPtr<LNotificationHandler<LLevelMeter>> handler_;
  int32_t clipState_ = 0;
  bool clipLatch_ = false;
  PointT<double> peakLoOrigin_{0, 0};
  PointT<double> peakHiOrigin_{0, 0};
  // The peak marker's placement on the axis at the start: the track's start in its own rule.
  double peakBase_ = 0;
  RCPtr<LControl> peakMarker_;
  RCPtr<LControl> activeOverlay_;
  RCPtr<LControl> clipButton_;
  bool applying_ = false;
  int orientation_ = 0;
};

}  // namespace VL

VL_CLASS_NAME(VL::LLevelMeter);
