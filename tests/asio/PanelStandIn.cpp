// A stand-in for the control panel program, for the tests of Sarnel's controlPanel: started on the test's
// machine, it leaves a mark there that the test reads.
#include <windows.h>

int main() {
  HANDLE mark = CreateFileW(u"C:\\ProgramData\\panel-started.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                            nullptr);
  if (mark == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(mark, "started", 7, &written, nullptr);
  CloseHandle(mark);
  return 0;
}
