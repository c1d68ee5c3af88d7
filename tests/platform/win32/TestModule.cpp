// A library for the loader tests, loaded by LoadLibraryW from a Windows path. It reports its DllMain calls
// to the debugger's output and answers from the process state it shares with the program.
#include <windows.h>

#include <cstdlib>

namespace {
HINSTANCE g_instance = nullptr;
}  // namespace

extern "C" __declspec(dllexport) BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_instance = instance;
    OutputDebugStringA("TestModule: attach");
    // The tests of a failing start-up set this.
    return std::getenv("TEST_MODULE_REFUSE_ATTACH") == nullptr;
  }
  if (reason == DLL_PROCESS_DETACH) OutputDebugStringA("TestModule: detach");
  return TRUE;
}

extern "C" __declspec(dllexport) int TestModuleAdd(int a, int b) { return a + b; }

extern "C" __declspec(dllexport) HINSTANCE TestModuleInstance() { return g_instance; }

extern "C" __declspec(dllexport) void TestModuleSetLastError(DWORD error) { SetLastError(error); }

extern "C" __declspec(dllexport) DWORD TestModuleProgramPath(LPWSTR buffer, DWORD size) {
  return GetModuleFileNameW(nullptr, buffer, size);
}
