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

// Called first in main. The report's lines and the failures said on standard error come in the order they
// happen, also into a file or a pipe; and a write past the file-size limit (ulimit -f) fails as one to a
// full disk does, with the system's reason, instead of killing the program and leaving its temporary files
// and the simulated machine's folder behind.
void SetUpToolProcess();

// The table as the programs' --help prints it, one line a code.
const char* ExitCodeTable();

// "44100, 48000, 88200 or 96000 Hz".
std::string RateList(const std::vector<uint32_t>& rates);

}  // namespace wavefile
