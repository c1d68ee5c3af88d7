// The settings-file manager as the framework sees it: the ini-file library's operations on wide strings.
// Every operation has an answer while the library is not loaded (E_FAIL, false, the default or an empty
// text), so a program runs without it and its settings keep their defaults.
#pragma once

#include <winerror.h>

#include "Utilities/Storage/StringT.h"

namespace VL {

class ITollard {
 public:
  // Loads "Tollard.dll" from the folder (the program's own folder when it is empty) and finds its
  // exports: 0 when all were found, 1 when already loaded (nothing done), E_FAIL when the library cannot
  // be loaded or an export is missing (the library then stays loaded and that operation answers as
  // when not loaded).
  virtual HRESULT Load(const WideString& folder) = 0;
  // 1 when not loaded; else 0, or E_FAIL when the system could not unload it. Not loaded afterwards.
  virtual HRESULT Unload() = 0;

  // Each answers the library's result while loaded. Outputs are preset first: handle 0, the default
  // value or text, count 0, an empty text.
  virtual int OpenIniFile(const WideString& path, const WideString& version,
                          const WideString& product, int* handle) = 0;
  virtual int WriteIniFile(int handle) = 0;
  virtual bool DoesNodeExist(int handle, const WideString& key) = 0;
  virtual int CloseIniFile(int handle, int flags) = 0;
  virtual int GetIniValueInt(int handle, const WideString& key, int defaultValue, int* value) = 0;
  virtual int SetIniValueInt(int handle, const WideString& key, int value) = 0;
  virtual int GetIniValueStr(int handle, const WideString& key, const WideString& defaultValue,
                             WideString& value) = 0;
  virtual int SetIniValueStr(int handle, const WideString& key, const WideString& value) = 0;
  virtual int GetKeyCount(int handle, const WideString& key, int* count) = 0;
  virtual int GetKeyNameAt(int handle, const WideString& key, int index, WideString& name) = 0;
  virtual int GetArrayCount(int handle, const WideString& key, int* count) = 0;
  virtual int SetArrayCount(int handle, const WideString& key, int count) = 0;
  virtual int GetArrayItemAt(int handle, const WideString& key, int index, WideString& item) = 0;
  virtual int SetArrayItemAt(int handle, const WideString& key, int index,
                             const WideString& item) = 0;
  virtual int RemoveArrayItemAt(int handle, const WideString& key, int index) = 0;

 protected:
  ~ITollard() = default;
};

}  // namespace VL
