// The library's exports: C entry points that check their pointers, keep every exception inside and
// forward to the one HalvernLibrary of the loaded library.
#include <windows.h>

#include <cstring>
#include <string>

#include "Halvern.h"
#include "HalvernLibrary.h"

namespace {

// Made when the library is loaded and destroyed before it is unloaded; a process that ends with the
// library loaded does not destroy it (its thread may be gone already).
HalvernLibrary* g_library = nullptr;

template <class F>
int Guarded(F&& call) {
  try {
    return call();
  } catch (...) {
    return -1;
  }
}

// Builds the "name id" log lines that held-call prefixes are matched against.
std::string Call(const char* name, ParamID id) { return std::string(name) + " " + std::to_string(id); }

}  // namespace

extern "C" __declspec(dllexport) BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    // One library object per process load; every export below uses it.
    g_library = new HalvernLibrary;
  } else if (reason == DLL_PROCESS_DETACH) {
    delete g_library;
    g_library = nullptr;
  }
  return TRUE;
}

HVRN_API int HVRN_FindDevices(VL::Variant* devices) {
  return Guarded([&] {
    // Each HVRN_ export logs itself before it checks its pointers, so a call with a null pointer
    // is still logged and can still be held.
    g_library->Enter("FindDevices");
    return devices ? g_library->FindDevices(*devices) : -1;
  });
}

HVRN_API int HVRN_ConnectDevice(const DeviceRecord* record, HVRN_ParamCallback callback, void* context) {
  return Guarded([&] {
    g_library->Enter("ConnectDevice");
    return record ? g_library->ConnectDevice(*record, callback, context) : -1;
  });
}

HVRN_API int HVRN_RequestParamValues(const DeviceRecord* record, int first, int count) {
  return Guarded([&] {
    g_library->Enter("RequestParamValues " + std::to_string(first) + " " + std::to_string(count));
    return record ? g_library->RequestParamValues(*record, first, count) : -1;
  });
}

HVRN_API int HVRN_GetParamValue(const DeviceRecord* record, ParamID id, VL::Variant* value) {
  return Guarded([&] {
    g_library->Enter(Call("GetParamValue", id));
    return record && value ? g_library->GetParamValue(*record, id, *value) : -1;
  });
}

HVRN_API int HVRN_SetParamValue(const DeviceRecord* record, ParamID id, const VL::Variant* value) {
  return Guarded([&] {
    g_library->Enter(Call("SetParamValue", id));
    return record && value ? g_library->SetParamValue(*record, id, *value) : -1;
  });
}

HVRN_API int HVRN_DisconnectDevice(const DeviceRecord* record) {
  return Guarded([&] {
    g_library->Enter("DisconnectDevice");
    return record ? g_library->DisconnectDevice(*record) : -1;
  });
}

HVRN_API int HVRN_IsDeviceConnected(const DeviceRecord* record) {
  return Guarded([&] {
    g_library->Enter("IsDeviceConnected");
    return record ? g_library->IsDeviceConnected(*record) : -1;
  });
}

HVRN_API void HVRN_ReleaseAll(void) {
  Guarded([] {
    // HVRN_ReleaseAll does not go through Enter. In scripted mode the library logs it itself, and
    // it is never held.
    g_library->ReleaseAll();
    return 0;
  });
}

HALVERN_SCRIPT_API int HalvernScriptReset(void) {
  return Guarded([] {
    g_library->ScriptReset();
    return 0;
  });
}

HALVERN_SCRIPT_API int HalvernScriptAddDevice(const DeviceRecord* record) {
  // The script exports are neither logged nor held. Each one forwards only when its pointers are
  // non-null.
  return Guarded([&] { return record ? g_library->ScriptAddDevice(*record) : -1; });
}

HALVERN_SCRIPT_API int HalvernScriptRemoveDevice(const DeviceRecord* record) {
  return Guarded([&] { return record ? g_library->ScriptRemoveDevice(*record) : -1; });
}

HALVERN_SCRIPT_API int HalvernScriptSetValue(const DeviceRecord* record, ParamID id, const VL::Variant* value) {
  return Guarded([&] { return record && value ? g_library->ScriptSetValue(*record, id, *value) : -1; });
}

HALVERN_SCRIPT_API int HalvernScriptRefuseWrites(const DeviceRecord* record, ParamID id, int result) {
  return Guarded([&] { return record ? g_library->ScriptRefuseWrites(*record, id, result) : -1; });
}

HALVERN_SCRIPT_API int HalvernScriptReport(const DeviceRecord* record, ParamID id, const VL::Variant* value, int wait) {
  // Any non-zero wait means wait.
  return Guarded([&] { return record && value ? g_library->ScriptReport(*record, id, *value, wait != 0) : -1; });
}

HALVERN_SCRIPT_API int HalvernScriptHoldCalls(const char* calls) {
  return Guarded([&] {
    // A null list releases held calls, as an empty one does.
    g_library->ScriptHoldCalls(calls ? calls : "");
    return 0;
  });
}

HALVERN_SCRIPT_API int HalvernScriptWaitForHeldCall(DWORD milliseconds) {
  // Answers 1 when a held call is reached and 0 on time-out; an exception still answers -1.
  return Guarded([&] { return g_library->ScriptWaitForHeldCall(milliseconds) ? 1 : 0; });
}

HALVERN_SCRIPT_API int HalvernScriptGetLog(char* buffer, int size) {
  return Guarded([&] {
    // The log is copied under the library's lock, so the text measured and the text copied come
    // from the same snapshot.
    std::string log = g_library->ScriptLog();
    if (buffer && size > 0) {
      // Truncates to fit: a 10-byte log with size 4 copies 3 bytes and a NUL, and answers 11. A
      // null buffer or a size of zero or less copies nothing but still answers the size needed.
      size_t copied = std::min(log.size(), static_cast<size_t>(size) - 1);
      std::memcpy(buffer, log.data(), copied);
      buffer[copied] = 0;
    }
    return static_cast<int>(log.size() + 1);
  });
}

HALVERN_SCRIPT_API int HalvernScriptClearLog(void) {
  return Guarded([] {
    g_library->ScriptClearLog();
    return 0;
  });
}

// Returns directly, outside Guarded.
HALVERN_SCRIPT_API DWORD HalvernScriptThreadId(void) { return g_library->ThreadId(); }
