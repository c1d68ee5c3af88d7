// Prints what this build contains and checks that the platform base behaves on this machine.
#include <guiddef.h>

#include <cstdio>

int main() {
  GUID g{};
  bool ok = sim::ParseGuid("{6A3F2C81-D4E7-4B19-9C52-8E07F1A6B3D4}", g) &&
            sim::FormatGuid(g) == "{6A3F2C81-D4E7-4B19-9C52-8E07F1A6B3D4}";
  std::printf("platform base: guid %s\n", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
