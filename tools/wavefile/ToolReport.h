// What the programs that play files through the system (wavestream, asiohost) say alike: their exit codes,
// one table that both print in their --help so a script reads both the same, and the rates a unit runs at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wavefile {

enum ExitCode : int {
  kExitClean = 0,
  kExitFailed = 1,
  kExitUsage = 2,
  kExitFileRefused = 3,
  kExitNotChecked = 4,
};

// The table as the programs' --help prints it, one line a code.
const char* ExitCodeTable();

// "44100, 48000, 88200 or 96000 Hz".
std::string RateList(const std::vector<uint32_t>& rates);

}  // namespace wavefile
