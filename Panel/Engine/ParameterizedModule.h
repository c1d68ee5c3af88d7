// A parameter module: a node of the panel's parameter tree that owns a contiguous block of parameter
// identifiers. Reads and writes travel up the parent chain to the root, which keeps the stored values
// and talks to the device library; FindModule travels down to the leaf that owns an identifier.
//
// Children hold no reference to their parent (the parent owns them), so the tree has no cycle.
#pragma once

#include <cstdint>

#include "ObjectBase/RCPtr.h"
#include "Utilities/Exception.h"
#include "Utilities/Variant.h"

class LParameterizedModule : public virtual VL::LRefCountedObject {
 public:
  // Stores the parent, the first identifier and the further integer.
  virtual void SetFirstParamID(LParameterizedModule* parent, int first, int extra);
  // FindModule's module, held by the tree.
  virtual LParameterizedModule* GetModule(int id);
  // The module that owns id: the module itself here; derived modules route to their children (null
  // when none owns it).
  virtual VL::RCPtr<LParameterizedModule> FindModule(int id);
  // As SetParamValueChild / GetParamValueChild; leaves accept only their own identifiers.
  virtual int SetParamValueLocal(int id, const VL::Variant& value);
  virtual VL::Variant GetParamValueLocal(int id);
  // The parent's; -1 / an empty value without a parent.
  virtual int SetParamValueChild(int id, const VL::Variant& value);
  virtual VL::Variant GetParamValueChild(int id);
  // The parent's; E_FAIL / an empty value without a parent.
  virtual int StoreParamValue(int id, const VL::Variant& value);
  virtual VL::Variant GetStoredParamValue(int id);

  LParameterizedModule* GetParent() const { return parent_; }
  int GetParamCount() const { return paramCount_; }
  int GetFirstParamID() const { return firstParamID_; }
  bool OwnsParamID(int id) const { return id >= firstParamID_ && int64_t{id} - firstParamID_ < paramCount_; }

 protected:
  explicit LParameterizedModule(int paramCount) : paramCount_(paramCount) {}
  ~LParameterizedModule() override = default;

  // The module at the top of the parent chain.
  const LParameterizedModule* GetRoot() const;
  // Throws the logic error "Invalid FirstParamID" at site unless the first identifier is the root's
  // plus offset.
  void CheckPlacement(int offset, const VL::ThrowSite& site) const;
  // A leaf's own identifiers go up the parent chain; any other throws the logic error at site.
  int SetOwnParamValue(int id, const VL::Variant& value, const VL::ThrowSite& site);
  VL::Variant GetOwnParamValue(int id, const VL::ThrowSite& site);

 private:
  LParameterizedModule* parent_ = nullptr;
  int paramCount_;
  int firstParamID_ = 0;
  int extra_ = 0;
};

VL_CLASS_NAME(LParameterizedModule);
