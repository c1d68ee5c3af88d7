// A library that carries resources of its own (vl_resources), for the resource tests.
#include <windows.h>

extern "C" __declspec(dllexport) int ResourceModuleMarker() { return 1; }
