// The ini-file library "Tollard.dll", loaded at run time: its fifteen exports found by name and called with
// the UTF-8 forms of the framework's wide strings. Used from one thread; no lock.
#pragma once

#include <windef.h>

#include "Utilities/ITollard.h"

class CTollardProxy : public VL::ITollard {
 public:
  using WideString = VL::WideString;

  CTollardProxy() = default;
  // Unloads a library that is still loaded.
  virtual ~CTollardProxy();
  CTollardProxy(const CTollardProxy&) = delete;
  CTollardProxy& operator=(const CTollardProxy&) = delete;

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

  // A text the library says it needs more room for is fetched again only when its size is credible:
  // more than the first buffer and at most this many bytes.
  static constexpr int kFirstBufferSize = 1024;
  static constexpr int kMaxTextSize = 16 << 20;

 private:
  using OpenIniFileFn = int (*)(const char*, const char*, const char*, int*);
  using HandleFn = int (*)(int);
  using CloseIniFileFn = int (*)(int, int);
  using KeyFn = int (*)(int, const char*);
  using GetIntFn = int (*)(int, const char*, int, int*);
  using KeyIntFn = int (*)(int, const char*, int);
  using GetStrFn = int (*)(int, const char*, const char*, char*, int, int*);
  using KeyTextFn = int (*)(int, const char*, const char*);
  using KeyCountFn = int (*)(int, const char*, int*);
  using GetAtFn = int (*)(int, const char*, int, char*, int, int*);
  using SetAtFn = int (*)(int, const char*, int, const char*);

  template <class Call>
  static int GetText(const Call& call, WideString& out);

  // Null for an export that is missing, and all null while the library is not loaded.
  struct Exports {
    OpenIniFileFn openIniFile = nullptr;
    HandleFn writeIniFile = nullptr;
    CloseIniFileFn closeIniFile = nullptr;
    KeyFn doesNodeExist = nullptr;
    GetIntFn getIniValueInt = nullptr;
    KeyIntFn setIniValueInt = nullptr;
    GetStrFn getIniValueStr = nullptr;
    KeyTextFn setIniValueStr = nullptr;
    KeyCountFn getKeyCount = nullptr;
    GetAtFn getKeyNameAt = nullptr;
    KeyCountFn getArrayCount = nullptr;
    KeyIntFn setArrayCount = nullptr;
    GetAtFn getArrayItemAt = nullptr;
    SetAtFn setArrayItemAt = nullptr;
    KeyIntFn removeArrayItemAt = nullptr;
  };

  Exports exports_;
  HMODULE module_ = nullptr;
};
