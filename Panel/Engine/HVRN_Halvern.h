// The proxy of the device-interface library: loads "Halvern", finds its eight exports, remembers the
// device it connected to and forwards every call with that device's record. The panel's root module owns
// one; the ASIO driver one per device slot.
//
// A proxy is loaded from construction to destruction or never. It loads a library only by a full path
// (a drive's "X:\..." or a "\\server\..." path) of at most MAX_PATH - 1 characters, so no search order
// can put another library in its place: a given path that is not full loads nothing, and without a given
// path the library is "Halvern.dll" in the running program's folder. A library that lacks any of the eight
// exports is unloaded at once and the proxy stays unloaded. An unloaded proxy answers every operation
// with -1 and touches nothing; IsDeviceConnected answers false.
//
// No lock: a proxy is used by its owner's threads one at a time. The library's callback may arrive on
// the library's own thread at any time after ConnectDevice (see HalvernInterface.h).
#pragma once

#include <windef.h>

#include "HalvernInterface.h"

class HVRN_Halvern {
 public:
  static constexpr char16_t kLibraryFileName[] = u"Halvern.dll";

  // libraryPath null: the library beside the running program. The panel passes wide paths, the ASIO
  // driver narrow (UTF-8) ones.
  explicit HVRN_Halvern(const WCHAR* libraryPath);
  explicit HVRN_Halvern(const char* libraryPath);
  // Calls HVRN_ReleaseAll and unloads the library.
  virtual ~HVRN_Halvern();
  HVRN_Halvern(const HVRN_Halvern&) = delete;
  HVRN_Halvern& operator=(const HVRN_Halvern&) = delete;

  virtual int FindDevices(VL::Variant& devices);
  // Keeps a copy of record as the connected device for every later call.
  virtual int ConnectDevice(const DeviceRecord& record, HVRN_ParamCallback callback, void* context);
  virtual int RequestParamValues(int first, int count);
  virtual int GetParamValue(ParamID id, VL::Variant& value);
  virtual int SetParamValue(ParamID id, const VL::Variant& value);
  virtual bool IsDeviceConnected();
  // Copies the connected record out: 0 when IsDeviceConnected, -3 when not, -1 when unloaded.
  virtual int GetConnectedDevice(DeviceRecord& record);
  // The connected record stays (a later call still names it).
  virtual int DisconnectDevice();

  bool IsLoaded() const { return module_ != nullptr; }

 private:
  template <class Char>
  void Load(const Char* libraryPath);
  // True when all eight exports were found.
  bool Resolve();

  struct Exports {
    decltype(&HVRN_FindDevices) findDevices = nullptr;
    decltype(&HVRN_ConnectDevice) connectDevice = nullptr;
    decltype(&HVRN_RequestParamValues) requestParamValues = nullptr;
    decltype(&HVRN_GetParamValue) getParamValue = nullptr;
    decltype(&HVRN_SetParamValue) setParamValue = nullptr;
    decltype(&HVRN_DisconnectDevice) disconnectDevice = nullptr;
    decltype(&HVRN_IsDeviceConnected) isDeviceConnected = nullptr;
    decltype(&HVRN_ReleaseAll) releaseAll = nullptr;
  };

  HMODULE module_ = nullptr;
  Exports exports_;
  DeviceRecord connected_{};
};
