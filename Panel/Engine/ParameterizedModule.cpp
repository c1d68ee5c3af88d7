/*
 * Supplies a tree node's default behaviour: values travel up the parent chain until some module
 * overrides a step, and FindModule answers the module itself. Leaves use the placement and
 * ownership checks to reject misuse with logic errors.
 */
#include "ParameterizedModule.h"

#include <winerror.h>

void LParameterizedModule::SetFirstParamID(LParameterizedModule* parent, int first, int extra) {
  parent_ = parent;
  firstParamID_ = first;
  extra_ = extra;
}

// The returned reference is released at the end of this statement, so the raw pointer stays valid
// only while the tree holds the module.
LParameterizedModule* LParameterizedModule::GetModule(int id) { return FindModule(id).Get(); }

VL::RCPtr<LParameterizedModule> LParameterizedModule::FindModule(int) { return VL::RCPtr<LParameterizedModule>(this); }

int LParameterizedModule::SetParamValueLocal(int id, const VL::Variant& value) { return SetParamValueChild(id, value); }

VL::Variant LParameterizedModule::GetParamValueLocal(int id) { return GetParamValueChild(id); }

int LParameterizedModule::SetParamValueChild(int id, const VL::Variant& value) {
  return parent_ ? parent_->SetParamValueChild(id, value) : -1;
}

VL::Variant LParameterizedModule::GetParamValueChild(int id) {
  return parent_ ? parent_->GetParamValueChild(id) : VL::Variant();
}

int LParameterizedModule::StoreParamValue(int id, const VL::Variant& value) {
  return parent_ ? parent_->StoreParamValue(id, value) : E_FAIL;
}

VL::Variant LParameterizedModule::GetStoredParamValue(int id) {
  return parent_ ? parent_->GetStoredParamValue(id) : VL::Variant();
}

const LParameterizedModule* LParameterizedModule::GetRoot() const {
  const LParameterizedModule* root = this;
  while (root->parent_) root = root->parent_;
  return root;
}

void LParameterizedModule::CheckPlacement(int offset, const VL::ThrowSite& site) const {
  // Summed in 64 bits so the root's first identifier plus offset cannot overflow int.
  if (firstParamID_ != int64_t{GetRoot()->firstParamID_} + offset)
    VL::Throw<std::logic_error>("Invalid FirstParamID", site);
}

int LParameterizedModule::SetOwnParamValue(int id, const VL::Variant& value, const VL::ThrowSite& site) {
  if (!OwnsParamID(id)) VL::Throw<std::logic_error>(site);
  return SetParamValueChild(id, value);
}

VL::Variant LParameterizedModule::GetOwnParamValue(int id, const VL::ThrowSite& site) {
  if (!OwnsParamID(id)) VL::Throw<std::logic_error>(site);
  return GetParamValueChild(id);
}
