/*
 * Shared startup and wording for the file-playing tools: the process setup run first in main, the
 * exit-code table for --help, and the rate list in prose.
 */
#include "ToolReport.h"

#include <csignal>
#include <cstdio>

namespace wavefile {

void SetUpToolProcess() {
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  // With SIGXFSZ ignored, a write past the file-size limit returns an error with errno set instead
  // of ending the process, so the caller can report the reason.
  std::signal(SIGXFSZ, SIG_IGN);
}

const char* ExitCodeTable() {
  return "exit codes (wavestream and asiohost alike):\n"
         "  0  every run clean: what came back is what was played\n"
         "  1  a run failed: the unit or its driver did not start, the rate was refused, a stream failed,\n"
         "     or what came back differs from what was played\n"
         "  2  the command line cannot be read\n"
         "  3  a file was refused before anything played: the input is missing, not a WAV file the tools\n"
         "     read, damaged, empty or has more channels than the outputs, or the output cannot be written;\n"
         "     or a write failed (the output's, or one of the simulated machine's own files): the path and\n"
         "     the system's reason are said, and nothing half-written is left\n"
         "  4  the file played but could not be checked whole: it is silent, or its data chunk is cut\n"
         "     short (what it held was played and checked)\n";
}

std::string RateList(const std::vector<uint32_t>& rates) {
  std::string text;
  for (size_t i = 0; i < rates.size(); ++i) {
    // The separator depends on position: rates {44100, 48000, 96000} give "44100, 48000 or 96000
    // Hz", a single rate gives "48000 Hz", and an empty list gives an empty string.
    text += std::to_string(rates[i]) + (i + 2 < rates.size() ? ", " : i + 2 == rates.size() ? " or " : " Hz");
  }
  return text;
}

}  // namespace wavefile
