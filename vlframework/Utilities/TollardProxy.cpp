/*
 * Loads the Tollard ini-file library by full path and looks up its exported functions by name.
 * Each call converts wide strings to narrow text on the way in and the library's narrow output
 * back to wide strings. Every call checks its function pointer first and returns E_FAIL (false for
 * DoesNodeExist) while it is null, so calls before Load or after Unload never reach the library.
 * Text results go through GetText, which retries once with a buffer of the size the library asks
 * for. Output parameters are preset, so a failed call still leaves a defined value.
 */
#include "Utilities/TollardProxy.h"

#include <windows.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

using VL::WideString;

// The library's result when a text buffer is too small for its value; GetText then reads the size
// the library needs.
constexpr int kBufferTooSmall = -2;
constexpr const WCHAR* kLibraryName = u"Tollard.dll";

// The folder of the program's own file, without its trailing separator unless it is a drive's root;
// empty when the system does not give the program's path.
WideString ProgramFolder() {
  std::u16string path(MAX_PATH, u'\0');
  for (;;) {
    // When the path does not fit, the call returns the full buffer size with truncated text, so
    // the loop doubles the buffer and tries again.
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return WideString();
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  size_t separator = path.find_last_of(u"\\/");
  if (separator == std::u16string::npos) return WideString();
  path.resize(separator == 2 && path[1] == u':' ? separator + 1 : separator);
  return WideString(path.c_str());
}

// The text the library wrote, read no further than the buffer even when it left no terminator.
void TakeText(char* buffer, int size, WideString& out) {
  // Forces a terminator into the last byte: if the library filled a 4-byte buffer with abcd and no
  // NUL, only abc is taken. The bytes are then decoded as UTF-8 by the wide string's UTF-8 Assign.
  buffer[size - 1] = 0;
  out.Assign(buffer, static_cast<int>(std::strlen(buffer)));
}

template <class F>
void Resolve(HMODULE module, F& function, const char* name, bool& all) {
  function = reinterpret_cast<F>(GetProcAddress(module, name));
  // Every name is still looked up after a miss; all only records whether any one of them was
  // missing.
  all = all && function != nullptr;
}

}  // namespace

CTollardProxy::~CTollardProxy() { Unload(); }

HRESULT CTollardProxy::Load(const WideString& folder) {
  // Returns 1 when a library is already loaded; nothing is reloaded from the new folder.
  if (module_) return 1;
  // A bare name would go through the library search order, which can find a stranger's Tollard.dll
  // first; the library is always loaded by its full path.
  WideString path = folder.IsEmpty() ? ProgramFolder() : folder;
  if (path.IsEmpty()) return E_FAIL;
  if (path.GetText()[path.GetLength() - 1] != u'\\') path += WideString(u'\\');
  path += WideString(kLibraryName);
  module_ = LoadLibraryW(path.GetText());
  if (!module_) return E_FAIL;
  bool all = true;
  Resolve(module_, exports_.openIniFile, "OpenIniFile", all);
  Resolve(module_, exports_.writeIniFile, "WriteIniFile", all);
  Resolve(module_, exports_.closeIniFile, "CloseIniFile", all);
  Resolve(module_, exports_.doesNodeExist, "DoesNodeExist", all);
  Resolve(module_, exports_.getIniValueInt, "GetIniValueInt", all);
  Resolve(module_, exports_.setIniValueInt, "SetIniValueInt", all);
  Resolve(module_, exports_.getIniValueStr, "GetIniValueStr", all);
  Resolve(module_, exports_.setIniValueStr, "SetIniValueStr", all);
  Resolve(module_, exports_.getKeyCount, "GetKeyCount", all);
  Resolve(module_, exports_.getKeyNameAt, "GetKeyNameAt", all);
  Resolve(module_, exports_.getArrayCount, "GetArrayCount", all);
  Resolve(module_, exports_.setArrayCount, "SetArrayCount", all);
  Resolve(module_, exports_.getArrayItemAt, "GetArrayItemAt", all);
  Resolve(module_, exports_.setArrayItemAt, "SetArrayItemAt", all);
  Resolve(module_, exports_.removeArrayItemAt, "RemoveArrayItemAt", all);
  // Functions that did resolve stay usable, and the library stays loaded, even when E_FAIL reports
  // a missing one; only calls to the missing functions fail.
  return all ? S_OK : E_FAIL;
}

HRESULT CTollardProxy::Unload() {
  if (!module_) return 1;
  // The handle and pointers are cleared even when FreeLibrary fails, so no later call goes through
  // them.
  BOOL freed = FreeLibrary(module_);
  module_ = nullptr;
  exports_ = Exports{};
  return freed ? S_OK : E_FAIL;
}

template <class Call>
int CTollardProxy::GetText(const Call& call, WideString& out) {
  char first[kFirstBufferSize];
  first[0] = 0;
  int needed = 0;
  // The first try uses the fixed stack buffer, and the library reports in needed the size it
  // wants. On success the text is taken; any result other than kBufferTooSmall, success included,
  // is returned unchanged.
  int result = call(first, kFirstBufferSize, &needed);
  if (result == 0) TakeText(first, kFirstBufferSize, out);
  if (result != kBufferTooSmall) return result;
  // The size comes from outside: a library that claims 0, a negative size, no more than it was given or
  // something no settings value takes is not believed.
  if (needed <= kFirstBufferSize || needed > kMaxTextSize) return E_FAIL;
  // nothrow new turns an allocation failure into E_OUTOFMEMORY instead of throwing.
  std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<size_t>(needed)]);
  if (!text) return E_OUTOFMEMORY;
  const int size = needed;
  text[0] = 0;
  result = call(text.get(), size, &needed);
  // A failed second call leaves the preset text: the buffer holds nothing the library vouched for.
  if (result == 0) TakeText(text.get(), size, out);
  return result;
}

int CTollardProxy::OpenIniFile(const WideString& path, const WideString& version, const WideString& product,
                               int* handle) {
  if (handle) *handle = 0;
  if (!exports_.openIniFile) return E_FAIL;
  // The ToNarrow temporaries live until the end of this full expression, so their text stays valid
  // for the whole library call.
  return exports_.openIniFile(path.ToNarrow().GetText(), version.ToNarrow().GetText(), product.ToNarrow().GetText(),
                              handle);
}

int CTollardProxy::WriteIniFile(int handle) {
  return exports_.writeIniFile ? exports_.writeIniFile(handle) : E_FAIL;
}

bool CTollardProxy::DoesNodeExist(int handle, const WideString& key) {
  // The library's answer is a C int; only its low byte counts.
  return exports_.doesNodeExist && static_cast<unsigned char>(exports_.doesNodeExist(handle, key.ToNarrow().GetText())) != 0;
}

int CTollardProxy::CloseIniFile(int handle, int flags) {
  return exports_.closeIniFile ? exports_.closeIniFile(handle, flags) : E_FAIL;
}

int CTollardProxy::GetIniValueInt(int handle, const WideString& key, int defaultValue, int* value) {
  // value holds defaultValue before the call, so a caller still sees it when the function is
  // missing.
  if (value) *value = defaultValue;
  if (!exports_.getIniValueInt) return E_FAIL;
  return exports_.getIniValueInt(handle, key.ToNarrow().GetText(), defaultValue, value);
}

int CTollardProxy::SetIniValueInt(int handle, const WideString& key, int value) {
  return exports_.setIniValueInt ? exports_.setIniValueInt(handle, key.ToNarrow().GetText(), value) : E_FAIL;
}

int CTollardProxy::GetIniValueStr(int handle, const WideString& key, const WideString& defaultValue, WideString& value) {
  // The caller's value starts as the default and keeps it whenever the lookup fails, including a
  // rejected size.
  value = defaultValue;
  if (!exports_.getIniValueStr) return E_FAIL;
  // Converted once and held in locals because the lambda may run twice, once for each buffer size.
  VL::NarrowString narrowKey = key.ToNarrow(), narrowDefault = defaultValue.ToNarrow();
  return GetText(
      [&](char* buffer, int size, int* needed) {
        return exports_.getIniValueStr(handle, narrowKey.GetText(), narrowDefault.GetText(), buffer, size, needed);
      },
      value);
}

int CTollardProxy::SetIniValueStr(int handle, const WideString& key, const WideString& value) {
  if (!exports_.setIniValueStr) return E_FAIL;
  return exports_.setIniValueStr(handle, key.ToNarrow().GetText(), value.ToNarrow().GetText());
}

int CTollardProxy::GetKeyCount(int handle, const WideString& key, int* count) {
  if (count) *count = 0;
  return exports_.getKeyCount ? exports_.getKeyCount(handle, key.ToNarrow().GetText(), count) : E_FAIL;
}

int CTollardProxy::GetKeyNameAt(int handle, const WideString& key, int index, WideString& name) {
  // Emptied first, so a failed lookup leaves an empty name instead of the caller's old text.
  name.Empty();
  if (!exports_.getKeyNameAt) return E_FAIL;
  VL::NarrowString narrowKey = key.ToNarrow();
  return GetText(
      [&](char* buffer, int size, int* needed) {
        return exports_.getKeyNameAt(handle, narrowKey.GetText(), index, buffer, size, needed);
      },
      name);
}

int CTollardProxy::GetArrayCount(int handle, const WideString& key, int* count) {
  if (count) *count = 0;
  return exports_.getArrayCount ? exports_.getArrayCount(handle, key.ToNarrow().GetText(), count) : E_FAIL;
}

int CTollardProxy::SetArrayCount(int handle, const WideString& key, int count) {
  return exports_.setArrayCount ? exports_.setArrayCount(handle, key.ToNarrow().GetText(), count) : E_FAIL;
}

int CTollardProxy::GetArrayItemAt(int handle, const WideString& key, int index, WideString& item) {
  item.Empty();
  if (!exports_.getArrayItemAt) return E_FAIL;
  VL::NarrowString narrowKey = key.ToNarrow();
  return GetText(
      [&](char* buffer, int size, int* needed) {
        return exports_.getArrayItemAt(handle, narrowKey.GetText(), index, buffer, size, needed);
      },
      item);
}

int CTollardProxy::SetArrayItemAt(int handle, const WideString& key, int index, const WideString& item) {
  if (!exports_.setArrayItemAt) return E_FAIL;
  return exports_.setArrayItemAt(handle, key.ToNarrow().GetText(), index, item.ToNarrow().GetText());
}

int CTollardProxy::RemoveArrayItemAt(int handle, const WideString& key, int index) {
  return exports_.removeArrayItemAt ? exports_.removeArrayItemAt(handle, key.ToNarrow().GetText(), index) : E_FAIL;
}
