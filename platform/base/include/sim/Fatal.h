// A fault of the simulated machine that must stop the run: misuse of a platform call, a deadlock. The
// message goes to stderr and the process aborts, so a test run fails loudly instead of hanging or going on
// with a broken machine.
#pragma once

namespace sim {

[[noreturn]] void Fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace sim
