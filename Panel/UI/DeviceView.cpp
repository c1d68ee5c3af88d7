/*
 * Builds the device page. Initialize looks up the labels, the support button and the
 * driver-properties panel by name, subscribes to the button's click, creates the versions and
 * audio-status modules and writes the registry's installed version into the version label.
 * Afterwards values arrive through SetParamValueChild, and the attached state arrives through
 * SetAttachedState, which also enables or disables the driver-properties panel. Its own handler
 * sees each notification before the scroll view base does.
 */
#include "DeviceView.h"

#include <winbase.h>
#include <winreg.h>

#include <stdexcept>

#include "AudioStatus.h"
#include "Common/AppText.h"
#include "Common/DriverStandardPropertiesPanel.h"
#include "Common/FindChild.h"
#include "Application/ApplicationBaseWin.h"
#include "Controls/Button.h"
#include "Controls/Label.h"
#include "Notification/NotificationNames.h"
#include "Utilities/Exception.h"
#include "Utilities/RegistryKey.h"
#include "Versions.h"

namespace VL {
namespace {

constexpr WCHAR kUninstallKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// A 32-bit program on a 64-bit system finds the installer's uninstall entry in the 64-bit view.
bool RunsUnderWow64() {
  using IsWow64ProcessFunction = BOOL (*)(HANDLE, PBOOL);
  // The function is looked up at run time: without kernel32's handle or the function the answer is
  // false, as it is when the call itself fails.
  HMODULE kernel = GetModuleHandleW(u"kernel32");
  auto isWow64 = kernel ? reinterpret_cast<IsWow64ProcessFunction>(GetProcAddress(kernel, "IsWow64Process")) : nullptr;
  BOOL wow64 = FALSE;
  return isWow64 && isWow64(GetCurrentProcess(), &wow64) && wow64;
}

constexpr ThrowSite Site(int line) { return ThrowSite{"VL::LDeviceView::Initialize", "UI\\DeviceView", line}; }

}  // namespace

LDeviceView::LDeviceView(const ConstRCPtr<LControl>& parent, const String& name) : LScrollView(parent, name) {}

// References are dropped in the reverse of their declaration order, the notification handler last.
LDeviceView::~LDeviceView() {
  support_ = nullptr;
  versionNumber_ = nullptr;
  attachedState_ = nullptr;
  streamingStatus_ = nullptr;
  productName_ = nullptr;
  audioStatus_ = nullptr;
  versions_ = nullptr;
  driverProperties_ = nullptr;
  handler_ = nullptr;
}

int LDeviceView::Initialize() {
  const int base = LScrollView::Initialize();
  // The handler is made only after the base succeeded; without either, the child search and the
  // subscription are skipped, yet both modules are still created and the version still read.
  if (base >= 0) handler_ = LNotificationHandler<LDeviceView>::Create(this);
  if (base >= 0 && handler_) {
    try {
      // A throw stops at the first missing child, so every later one stays null and AddHandler is
      // never reached: without labelAttachedState, the version label and support button stay null
      // and no click is subscribed.
      FindChildren();
      const int subscribed = handler_->AddHandler(&LDeviceView::OnSupportClick, support_, NID_LEFT_CLICK, 0);
      if (subscribed < 0) ThrowFailedResult(subscribed, Site(56));
    } catch (const std::runtime_error&) {
      // A skin without one of the children still shows the rest.
    }
  }
  versions_ = LVersions::Create();
  audioStatus_ = LAudioStatus::Create();
  // The factory closes a control whose Initialize fails: an installation without a product code must not
  // take the whole page with it, so the version only stays unknown.
  ReadVersion();
  // 0 even when the base Initialize failed; ReadVersion's result is dropped.
  return 0;
}

void LDeviceView::FindChildren() {
  driverProperties_ = FindChildOrThrow<LDriverStandardPropertiesPanel>(*this, u"panelDriverStandardProperties",
                                                                       u"LDeviceView", Site(40));
  productName_ = FindChildOrThrow<LLabel>(*this, u"labelProductName", u"LDeviceView", Site(43));
  streamingStatus_ = FindChildOrThrow<LLabel>(*this, u"labelStreamingStatus", u"LDeviceView", Site(46));
  attachedState_ = FindChildOrThrow<LLabel>(*this, u"labelAttachedState", u"LDeviceView", Site(49));
  versionNumber_ = FindChildOrThrow<LLabel>(*this, u"labelVersionNumber", u"LDeviceView", Site(52));
  support_ = FindChildOrThrow<LButton>(*this, u"buttonSupport", u"LDeviceView", Site(55));
}

HRESULT LDeviceView::ReadVersion() {
  VariantEx code;
  ConstRCPtr<LRegistryKey> driverKey = LRegistryKey::Create(LRegistryKey::kLocalMachine, kDriverRegistryKey, 0);
  // A failed read of the product code returns at once and the version label keeps its text.
  const HRESULT result = driverKey->QueryValue(u"ProductCode", code);
  if (FAILED(result)) return result;
  String path(kUninstallKey);
  // A code that is not a string leaves the path at the bare uninstall key.
  if (code.GetType() == Variant::kString) path += String(code.GetString());
  ConstRCPtr<LRegistryKey> uninstall =
      LRegistryKey::Create(LRegistryKey::kLocalMachine, path, RunsUnderWow64() ? 1 : 0);
  VariantEx version;
  // A non-string version clears the label; the returned value is the product-code read's, so
  // success does not mean the label changed.
  if (SUCCEEDED(uninstall->QueryValue(u"DisplayVersion", version)) && versionNumber_) {
    versionNumber_->SetText(version.GetType() == Variant::kString ? String(version.GetString()) : String());
  }
  return result;
}

int LDeviceView::SetParamValueChild(int id, const Variant& value) {
  // The difference is taken in 64 bits so no identifier can overflow it; the case constants are
  // offsets from the mirror's first identifier.
  switch (int64_t{id} - GetFirstParamID()) {
    case PARAM_STREAMING_STATUS:
      SetLabelText(streamingStatus_,
                   value.ToBool() ? u"STREAMING_STATUS_STREAMING" : u"STREAMING_STATUS_NOT_STREAMING");
      return 0;
    case PARAM_VERSIONS_0:
    case PARAM_VERSIONS_1:
    case PARAM_AUDIO_STATUS_1:
      return 0;
    default:
      Throw<std::logic_error>(ThrowSite{"VL::LDeviceView::SetParamValueChild", "UI\\DeviceView", 159});
  }
}

void LDeviceView::SetAttachedState(bool attached) {
  SetLabelText(attachedState_, attached ? u"ATTACHED_STATE_ATTACHED" : u"ATTACHED_STATE_NOT_ATTACHED");
  // Without a unit no choice can reach one: the page's controls wait, disabled, until it is back.
  if (driverProperties_) driverProperties_->SetEnabled(attached);
}

void LDeviceView::SetLabelText(const RCPtr<LLabel>& label, const WCHAR* stringId) {
  if (label) label->SetText(GetAppString(stringId));
}

int LDeviceView::OnSupportClick(const ConstRCPtr<LNotificationDistributor>& sender,
                                const ConstRCPtr<LNotification>& /*notification*/) {
  // Clicks from any other distributor are ignored; 1 is returned in both cases, so
  // DispatchToHandler never passes the click on to the scroll view.
  if (IsFrom(sender, support_.Get())) {
    ShellOpen(GetAppString(u"URL_SUPPORT"));
  }
  return 1;
}

RCPtr<IVersions> LDeviceView::GetVersions() { return versions_; }

RCPtr<IDriverStandardProperties> LDeviceView::GetDriverStandardProperties() {
  return driverProperties_ ? RCPtr<IDriverStandardProperties>(driverProperties_.Get()) : nullptr;
}

RCPtr<IAudioStatus> LDeviceView::GetAudioStatus() { return audioStatus_; }

int LDeviceView::DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                                   const ConstRCPtr<LNotification>& notification) {
  // A 0 from the handler, or no handler, falls through to the base; any other result, an error
  // too, is returned as it is.
  const int result = handler_ ? handler_->Dispatch(sender, notification) : 0;
  return result != 0 ? result : LScrollView::DispatchToHandler(sender, notification);
}

int LDeviceView::OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) {
  // The handler's entry for this distributor and id goes before the base's, so no entry outlives
  // the subscription.
  if (handler_) handler_->RemoveEntry(distributor, id);
  return LScrollView::OnUnregister(distributor, id);
}

}  // namespace VL
