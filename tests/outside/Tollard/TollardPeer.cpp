// A program of the machine that sets one setting through Tollard and ends without unloading the library or
// closing the file, as the panel does. Usage: TollardPeer <library .so> <ini path> <key> <value>
// (UTF-8); the machine is the one SIM_ROOT names. Nothing else touches files first, so the library's own
// use is the first the layer sees.
#include <sim/Modules.h>
#include <sim/Unicode.h>
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: TollardPeer <library> <ini path> <key> <value>\n");
    return 2;
  }
  const char16_t* path = u"C:\\Program Files\\Ostrand\\Peer\\Tollard.dll";
  if (!sim::InstallModule(argv[1], path)) return 3;
  HMODULE module = LoadLibraryW(path);
  if (module == nullptr) return 4;
  auto open = reinterpret_cast<int (*)(const char*, const char*, const char*, int*)>(GetProcAddress(module, "OpenIniFile"));
  auto set = reinterpret_cast<int (*)(int, const char*, const char*)>(GetProcAddress(module, "SetIniValueStr"));
  int handle = 0;
  if (open == nullptr || set == nullptr || open(argv[2], "1_0_0", "Peer", &handle) != 0 || set(handle, argv[3], argv[4]) != 0)
    return 5;
  return 0;
}
