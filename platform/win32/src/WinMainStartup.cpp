// The run-time's start-up of a windowed program: the process's entry, which hands the program's wWinMain
// what the platform hands it. Linked only into programs that define wWinMain (platform_winmain).
#include <windows.h>

namespace {

// The arguments after the program's name: a quoted name ends at its closing quote, a bare one at the
// first blank; the blanks after it are skipped.
LPWSTR SkipProgramName(LPWSTR line) {
  LPWSTR at = line;
  if (*at == u'"') {
    ++at;
    while (*at != 0 && *at != u'"') ++at;
    if (*at == u'"') ++at;
  } else {
    while (*at != 0 && *at != u' ' && *at != u'\t') ++at;
  }
  while (*at == u' ' || *at == u'\t') ++at;
  return at;
}

}  // namespace

int main() { return wWinMain(GetModuleHandleW(nullptr), nullptr, SkipProgramName(GetCommandLineW()), SW_SHOWDEFAULT); }
