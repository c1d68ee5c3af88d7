/*
 * Loads the device-interface library by a full path only and resolves its eight exports into a
 * table. Each call is forwarded with the remembered connected record. Load runs from the
 * constructors and unloads again if Resolve misses any export. Every public call checks module_
 * first, and the destructor calls HVRN_ReleaseAll before freeing the library.
 */
#include "HVRN_Halvern.h"

#include <windows.h>

#include <string>
#include <string_view>

namespace {

template <class Char>
bool IsSeparator(Char c) {
  return c == '\\' || c == '/';
}

// "X:\..." or "\\server\...": a path that names one file whatever the program's current folder and
// search order. "X:name" and "\name" depend on the current drive or folder, so they do not count.
template <class Char>
bool IsFullPath(std::basic_string_view<Char> path) {
  if (path.size() < 3) return false;
  bool letter = (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
  if (letter && path[1] == ':' && IsSeparator(path[2])) return true;
  // Two leading separators followed by a non-separator count as full, so \\server passes. A third
  // leading separator fails, and a single leading one falls through to false.
  return IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2]);
}

DWORD ProgramPath(WCHAR* buffer, DWORD size) { return GetModuleFileNameW(nullptr, buffer, size); }
DWORD ProgramPath(char* buffer, DWORD size) { return GetModuleFileNameA(nullptr, buffer, size); }
HMODULE LoadByPath(const WCHAR* path) { return LoadLibraryW(path); }
HMODULE LoadByPath(const char* path) { return LoadLibraryA(path); }

// The program's path cut after its last backslash, then the library's file name; empty when the
// program's path does not fit MAX_PATH (a cut path would name another folder).
template <class Char>
std::basic_string<Char> LibraryBesideProgram() {
  Char buffer[MAX_PATH];
  DWORD length = ProgramPath(buffer, MAX_PATH);
  // Zero means the call failed, and a length of MAX_PATH means the path was cut to fit the buffer.
  if (length == 0 || length >= MAX_PATH) return {};
  std::basic_string<Char> path(buffer, length);
  size_t slash = path.find_last_of(static_cast<Char>('\\'));
  if (slash == std::basic_string<Char>::npos) return {};
  path.resize(slash + 1);
  for (const char16_t* c = HVRN_Halvern::kLibraryFileName; *c; ++c) path.push_back(static_cast<Char>(*c));
  return path;
}

template <class F>
bool Find(HMODULE module, F& function, const char* name) {
  function = reinterpret_cast<F>(GetProcAddress(module, name));
  return function != nullptr;
}

}  // namespace

HVRN_Halvern::HVRN_Halvern(const WCHAR* libraryPath) { Load(libraryPath); }

HVRN_Halvern::HVRN_Halvern(const char* libraryPath) { Load(libraryPath); }

HVRN_Halvern::~HVRN_Halvern() {
  if (!module_) return;
  // ReleaseAll is called while the library is still mapped, since after FreeLibrary its code may
  // be gone.
  exports_.releaseAll();
  FreeLibrary(module_);
  module_ = nullptr;
}

template <class Char>
void HVRN_Halvern::Load(const Char* libraryPath) {
  // A null path falls back to the library beside the program. An empty fallback then fails the
  // full-path check below, so nothing is loaded.
  std::basic_string<Char> path = libraryPath ? std::basic_string<Char>(libraryPath) : LibraryBesideProgram<Char>();
  if (path.size() >= MAX_PATH || !IsFullPath(std::basic_string_view<Char>(path))) return;
  module_ = LoadByPath(path.c_str());
  if (module_ && !Resolve()) {
    // Nothing was called yet, so there is nothing for HVRN_ReleaseAll to release.
    FreeLibrary(module_);
    module_ = nullptr;
    // Clears the pointers Resolve had already found, so no export of the freed library remains.
    exports_ = {};
  }
}

bool HVRN_Halvern::Resolve() {
  // Every export is looked up even after a miss, because &= does not short-circuit.
  bool found = Find(module_, exports_.findDevices, "HVRN_FindDevices");
  found &= Find(module_, exports_.connectDevice, "HVRN_ConnectDevice");
  found &= Find(module_, exports_.requestParamValues, "HVRN_RequestParamValues");
  found &= Find(module_, exports_.getParamValue, "HVRN_GetParamValue");
  found &= Find(module_, exports_.setParamValue, "HVRN_SetParamValue");
  found &= Find(module_, exports_.disconnectDevice, "HVRN_DisconnectDevice");
  found &= Find(module_, exports_.isDeviceConnected, "HVRN_IsDeviceConnected");
  found &= Find(module_, exports_.releaseAll, "HVRN_ReleaseAll");
  return found;
}

int HVRN_Halvern::FindDevices(VL::Variant& devices) {
  if (!module_) return -1;
  return exports_.findDevices(&devices);
}

int HVRN_Halvern::ConnectDevice(const DeviceRecord& record, HVRN_ParamCallback callback, void* context) {
  if (!module_) return -1;
  // The record is kept before the call, so later calls name this device even when connecting
  // fails.
  connected_ = record;
  return exports_.connectDevice(&record, callback, context);
}

int HVRN_Halvern::RequestParamValues(int first, int count) {
  if (!module_) return -1;
  return exports_.requestParamValues(&connected_, first, count);
}

int HVRN_Halvern::GetParamValue(ParamID id, VL::Variant& value) {
  if (!module_) return -1;
  return exports_.getParamValue(&connected_, id, &value);
}

int HVRN_Halvern::SetParamValue(ParamID id, const VL::Variant& value) {
  if (!module_) return -1;
  return exports_.setParamValue(&connected_, id, &value);
}

bool HVRN_Halvern::IsDeviceConnected() { return module_ && exports_.isDeviceConnected(&connected_) == 0; }

int HVRN_Halvern::GetConnectedDevice(DeviceRecord& record) {
  if (!module_) return -1;
  record = connected_;
  // The record is copied even when the device is not connected, so the caller still learns which
  // device was tried.
  return IsDeviceConnected() ? 0 : -3;
}

int HVRN_Halvern::DisconnectDevice() {
  if (!module_) return -1;
  return exports_.disconnectDevice(&connected_);
}
