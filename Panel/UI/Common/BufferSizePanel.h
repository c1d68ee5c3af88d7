// The buffer-size page: the preferred buffer size chosen from the sizes the device allows. The device
// gives a range {minimum, maximum, step}: step -1 doubles from the minimum (shown as a drop-down list of
// the sizes), any other step adds it (shown as a slider with minus and plus buttons and a value label);
// the last size is the maximum. Every move to another size, whatever its cause, raises
// "NID_BUFFER_SIZE_CHANGE" with a VL::LHolder<LONG> of the size, once.
//
// Sizes and indices are unsigned 32-bit; the list is computed in 64 bits and never passes the maximum,
// so a size near the top of the range cannot wrap around.
//
// Threads: the UI thread only.
#pragma once

#include <cstdint>

#include "Controls/Panel.h"
#include "Utilities/Variant.h"

namespace VL {

class LButton;
class LComboBox;
class LLabel;
class LSlider;

class LBufferSizePanel : public LPanel {
 public:
  // Step modes.
  static constexpr int kDoubling = 0;
  static constexpr int kStepping = 1;

  LBufferSizePanel(const ConstRCPtr<LControl>& parent, const String& name);

  int OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) override;
  // Finds the seven children, sets up the buttons' repeat and the slider's drag rules and subscribes to
  // them; then the empty range (a single size 0), raised to nobody yet.
  int Initialize() override;
  // The display mode of the current step mode; 0.
  int PostInitialize() override;

  // 0 when taken and different, 1 when it is the range held, E_INVALIDARG for anything but three 32-bit
  // elements {minimum, maximum, step} with step -1 or at least 0, minimum not above maximum, and a list
  // that ends (a step of 0, or a doubling minimum of 0, below the maximum never reaches it). The size
  // stays where the new list allows, else moves to the next larger one; nothing is raised.
  int SetBufferSizeRange(const Variant& range);
  // 1 when the size is the one shown (nothing happens); otherwise moves to the size's list position (the
  // next larger size, the last for one past the maximum), raises that size and answers 0: a size the list
  // cannot show is raised as the size shown, so the unit is asked to hold what the page shows.
  int SetBufferSize(unsigned size);

  unsigned IndexToSize(unsigned index) const;
  unsigned SizeToIndex(unsigned size) const;
  unsigned GetSizeCount() const;

  int OnSelectionChange(const ConstRCPtr<LNotificationDistributor>& sender,
                        const ConstRCPtr<LNotification>& notification);
  int OnButtonAutoRepeat(const ConstRCPtr<LNotificationDistributor>& sender,
                         const ConstRCPtr<LNotification>& notification);
  int OnSliderValueChange(const ConstRCPtr<LNotificationDistributor>& sender,
                          const ConstRCPtr<LNotification>& notification);

  unsigned GetCurrentIndex() const { return currentIndex_; }
  int GetStepMode() const { return stepMode_; }

 protected:
  ~LBufferSizePanel() override;

  int DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                        const ConstRCPtr<LNotification>& notification) override;

 private:
  void FindChildren();
  void ApplyDisplayMode();
  void SetSizeCount(unsigned count);
  // The slider, the value label and (unless the slider is being dragged) the list show the index; the
  // page's own writes, so their notifications do not come back as moves.
  void UpdateControls(unsigned index);
  // The size at index becomes current; raised unless told not to.
  void MoveTo(unsigned index, bool raise = true);
  void RaiseBufferSizeChange(unsigned size);
  uint64_t NextSize(uint64_t size) const;

  RCPtr<LNotificationHandler<LBufferSizePanel>> handler_;
  unsigned currentIndex_ = 0;
  int stepMode_ = kDoubling;
  unsigned step_ = 0;
  unsigned minimum_ = 0;
  unsigned maximum_ = 0;
  // No range taken yet: no size is the unit's, so the list is empty and no size is shown.
  bool rangeTaken_ = false;
  RCPtr<LComboBox> combo_;
  RCPtr<LSlider> slider_;
  RCPtr<LButton> plus_;
  RCPtr<LButton> minus_;
  RCPtr<LLabel> value_;
  RCPtr<LLabel> secondCaption_;
  RCPtr<LLabel> caption_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LBufferSizePanel);
