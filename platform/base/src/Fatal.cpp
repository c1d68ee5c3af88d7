/*
 * Prints a formatted message with a fixed prefix to stderr, flushes it and aborts the process,
 * never returning.
 */
#include <sim/Fatal.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace sim {

void Fatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::fputs("simulated machine: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
  std::fflush(stderr);
  std::abort();
}

}  // namespace sim
