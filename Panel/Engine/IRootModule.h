// The interface of a root module: the top of a parameter tree, which covers the device's eleven
// parameters (first to first + 10) through its device module and decides where values are kept. The
// engine's LRootModule keeps them and talks to the device library; the panel's main control is the root
// of the pages' mirror of the tree.
//
// No-load mode (no library, no device): the tree works on stored values alone. Writes are stored and
// notified without reaching a device, reads answer from the store and the attached state reads false.
#pragma once

#include "IDevice.h"

class IRootModule : public LParameterizedModule {
 public:
  // Stores the block and places the device module at the same first identifier.
  void SetFirstParamID(LParameterizedModule* parent, int first, int extra) override;
  // Identifiers first to first + 10 go to the device module; null for every other.
  VL::RCPtr<LParameterizedModule> FindModule(int id) override;

  // Reports a value of id to whoever listens to this root.
  virtual int NotifyParamValueChange(int id, const VL::Variant& value) = 0;
  // Writes a value: in no-load mode only StoreParamValue. Otherwise the owning module's SetParamValueLocal
  // (which reaches the device through the parent chain) and, when that answers 0 or more,
  // StoreParamValue, whose result is returned; a negative answer is returned and nothing is stored;
  // E_FAIL when no module owns id.
  virtual int SetModuleParamValue(int id, const VL::Variant& value);
  // The latencies read live; the attached state read live (false in no-load mode); in no-load mode the
  // stored value; otherwise the owning module's GetParamValueLocal, or an empty value.
  virtual VL::Variant GetModuleParamValue(int id);
  // Passes every value from start to start + count - 1 to NotifyParamValueChange in order, the attached
  // state read live (in no-load mode too); returns 0.
  virtual int BroadcastParamValues(int start, int count);
  virtual VL::RCPtr<IDevice> GetDevice() = 0;

  bool IsNoLoad() const { return noLoad_; }

 protected:
  IRootModule() : LParameterizedModule(0) {}
  ~IRootModule() override = default;

  // A value read from the device itself, past the store; empty where there is no device to ask.
  virtual VL::Variant ReadLiveParamValue(int id);

  bool noLoad_ = false;
};

VL_CLASS_NAME(IRootModule);
