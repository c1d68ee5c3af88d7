// The application's settings-file manager: a framework object that forwards every operation to its own
// ini-file library proxy (CTollardProxy), which it creates not loaded and destroys with itself (unloading
// the library when it is still loaded).
#pragma once

#include <memory>

#include "ObjectBase/RCPtr.h"
#include "Utilities/ITollard.h"

class CTollardProxy;

namespace VL {

class LTollard : public ITollard, public virtual LRefCountedObject {
 public:
  static RCPtr<LTollard> Create();

  HRESULT Load(const WideString& folder) override;
  HRESULT Unload() override;
  int OpenIniFile(const WideString& path, const WideString& version, const WideString& product, int* handle) override;
  int WriteIniFile(int handle) override;
  bool DoesNodeExist(int handle, const WideString& key) override;
  int CloseIniFile(int handle, int flags) override;
  int GetIniValueInt(int handle, const WideString& key, int defaultValue, int* value) override;
  int SetIniValueInt(int handle, const WideString& key, int value) override;
  int GetIniValueStr(int handle, const WideString& key, const WideString& defaultValue, WideString& value) override;
  int SetIniValueStr(int handle, const WideString& key, const WideString& value) override;
  int GetKeyCount(int handle, const WideString& key, int* count) override;
  int GetKeyNameAt(int handle, const WideString& key, int index, WideString& name) override;
  int GetArrayCount(int handle, const WideString& key, int* count) override;
  int SetArrayCount(int handle, const WideString& key, int count) override;
  int GetArrayItemAt(int handle, const WideString& key, int index, WideString& item) override;
  int SetArrayItemAt(int handle, const WideString& key, int index, const WideString& item) override;
  int RemoveArrayItemAt(int handle, const WideString& key, int index) override;

 private:
  LTollard();
  ~LTollard() override;

  std::unique_ptr<CTollardProxy> proxy_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LTollard);
