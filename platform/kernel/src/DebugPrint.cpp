/*
 * Formats each DbgPrint call into one line, echoes it to stderr and keeps it in a process-wide
 * list that DebugPrintLines copies and ClearDebugPrint empties; one mutex keeps stderr and the
 * list in the same order.
 */
#include <km/DebugPrint.h>

#include <stdarg.h>
#include <stdio.h>

#include <mutex>

#include <wincrt.h>

namespace {

std::mutex& LinesMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<std::string>& Lines() {
  static std::vector<std::string> lines;
  return lines;
}

}  // namespace

extern "C" ULONG DbgPrint(PCSTR format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  const int written = _vsnprintf_s(text, sizeof text, _TRUNCATE, format, args);
  va_end(args);
  // With _TRUNCATE an overlong line returns -1 yet holds its first 511 characters, so it is kept;
  // only a failure that left the buffer empty is dropped.
  if (written < 0 && text[0] == '\0') return 0;
  std::string line(text);
  while (!line.empty() && line.back() == '\n') line.pop_back();
  std::lock_guard lock(LinesMutex());
  fprintf(stderr, "%s\n", line.c_str());
  Lines().push_back(std::move(line));
  return 0;
}

namespace kernel {

std::vector<std::string> DebugPrintLines() {
  std::lock_guard lock(LinesMutex());
  return Lines();
}

void ClearDebugPrint() {
  std::lock_guard lock(LinesMutex());
  Lines().clear();
}

}  // namespace kernel
