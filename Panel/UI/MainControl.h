// The root control of the panel's window and the root of the pages' mirror of the engine's module tree:
// device values arrive as "NID_PARAM_MODULE_STATE_CHANGE" at the default center and go to the page that
// owns the identifier; values the user picks come up from the pages through NotifyParamValueChange and
// go to the engine. While a device value is being handed to the pages that one identifier is not written
// back (it repeats what the device has just said); what a page raises for another identifier meanwhile
// is written (a size or clock index that waited for its list, the rate of a list whose selection moved).
//
// A missing device-interface library (an empty attached state) shows the error box and ends the program.
//
// Threads: the UI thread only; the engine's callbacks reach it through the default center's queue.
#pragma once

#include "ControlBase/Control.h"
#include "IRootModule.h"

class LRootModuleEngine;

namespace VL {

class LDeviceView;

class LMainControl : public LControl, public IRootModule {
 public:
  LMainControl(const ConstRCPtr<LControl>& parent, const String& name);

  int OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) override;
  // Finds "viewDevice" (E_FAIL without it, going on all the same), subscribes to the engine's changes,
  // places the mirror at identifier 0 and asks the engine for every value.
  int Initialize() override;

  // The engine's SetParamValue, unless id is the identifier being applied; the result means nothing. A
  // write the engine refuses (the unit refused it, or is gone) puts the pages back to the value the unit
  // holds, so a choice that did not reach the unit is not shown as taken.
  int NotifyParamValueChange(int id, const Variant& value) override;
  RCPtr<IDevice> GetDevice() override;

  // The handler of "NID_PARAM_MODULE_STATE_CHANGE"; 1.
  int OnParamStateChange(const ConstRCPtr<LNotificationDistributor>& sender,
                         const ConstRCPtr<LNotification>& notification);

  // The application's question before it ends the run: always yes.
  bool CanExit() const { return true; }
  // The identifier whose device value is being handed to the pages; -1 when none.
  int GetIdBeingApplied() const { return idBeingApplied_; }

 protected:
  ~LMainControl() override;

  int DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                        const ConstRCPtr<LNotification>& notification) override;

 private:
  // The device value of id to its page; the attached state to the device view.
  void ApplyDeviceValue(int id, const Variant& value);
  // The engine's stored value of id (and, for the rate, of the rate list first) to the pages, nothing
  // written meanwhile.
  void ShowHeldValue(int id);
  void ShowHeldValue(LRootModuleEngine& engine, int id);

  RCPtr<LNotificationHandler<LMainControl>> handler_;
  RCPtr<LDeviceView> deviceView_;
  int idBeingApplied_ = -1;
  bool showingHeldValues_ = false;
};

}  // namespace VL

VL_CLASS_NAME(VL::LMainControl);
