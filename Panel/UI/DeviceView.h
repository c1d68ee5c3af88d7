// The panel's one page, filling the main control: product name and picture, whether the hardware is
// connected and streaming, the installed software's version, a link to the support site, and the
// driver-properties page. In the pages' mirror of the engine's module tree it is the device module: it
// owns the versions and audio-status modules and hands identifiers 2 to 8 to the driver-properties page.
//
// Threads: the UI thread only.
#pragma once

#include "Controls/ScrollView.h"
#include "IDevice.h"

namespace VL {

class LButton;
class LDriverStandardPropertiesPanel;
class LLabel;

class LDeviceView : public LScrollView, public IDevice {
 public:
  LDeviceView(const ConstRCPtr<LControl>& parent, const String& name);

  int OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) override;
  // Finds the children (the first missing one ends the search, tolerated), subscribes to the support
  // button, makes the two modules and reads the installed version (left "N/A" when it cannot be read); 0.
  int Initialize() override;

  // Relative 9: the streaming text; 0, 1 and 10: ignored; 0. Any other throws the logic error.
  int SetParamValueChild(int id, const Variant& value) override;
  RCPtr<IVersions> GetVersions() override;
  RCPtr<IDriverStandardProperties> GetDriverStandardProperties() override;
  RCPtr<IAudioStatus> GetAudioStatus() override;

  // "Hardware Connected" or "Hardware Not Connected"; the driver-properties page is enabled only while a
  // unit is attached.
  void SetAttachedState(bool attached);

  // The handler of the support button's "NID_LEFT_CLICK": opens the support address; 1.
  int OnSupportClick(const ConstRCPtr<LNotificationDistributor>& sender, const ConstRCPtr<LNotification>& notification);

 protected:
  ~LDeviceView() override;

  int DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                        const ConstRCPtr<LNotification>& notification) override;

 private:
  void FindChildren();
  // The uninstall entry's "DisplayVersion" of the installed product into the version label: the result of
  // reading "ProductCode".
  HRESULT ReadVersion();
  static void SetLabelText(const RCPtr<LLabel>& label, const WCHAR* stringId);

  RCPtr<LNotificationHandler<LDeviceView>> handler_;
  RCPtr<LDriverStandardPropertiesPanel> driverProperties_;
  RCPtr<IVersions> versions_;
  RCPtr<IAudioStatus> audioStatus_;
  RCPtr<LLabel> productName_;
  RCPtr<LLabel> streamingStatus_;
  RCPtr<LLabel> attachedState_;
  RCPtr<LLabel> versionNumber_;
  RCPtr<LButton> support_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LDeviceView);
