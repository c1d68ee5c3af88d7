// A library that carries a version block (vl_version_info), for the version tests.
#include <windows.h>

extern "C" __declspec(dllexport) int VersionModuleMarker() { return 1; }
