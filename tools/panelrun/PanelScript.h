// The main job's script for the panel, run one step per idle pass on the panel's thread: it waits for the
// unit's values to show, writes the window's picture, then changes the sample rate, the buffer size and the
// clock source through the pages' own lists, as a user's choice arrives, and waits each time until the unit
// has the new setting and the page shows the unit's answer; at the end it closes the window through its
// system menu. Every step has a time limit; a step that runs out fails the job.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <hardware/EmulatedInterface.h>

class LApplication;

namespace panelrun {

class Script {
 public:
  Script(hw::EmulatedInterface& unit, std::string picture);
  ~Script();
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  // The script of the running job, if any.
  static Script* Current();

  void Step(LApplication& application);
  // Prints what the run showed and did; true when every step passed and the program ended with 1.
  bool Report(int exitCode) const;

 private:
  enum class Stage { kWaitForUnit, kRate, kRateBack, kBuffer, kBufferBack, kClock, kClockBack, kClose, kDone };

  // Moves on when done is true; fails the stage (and closes the window) past its time limit.
  void Advance(bool done, Stage next, const char* what);
  void Fail(const std::string& why);

  hw::EmulatedInterface& unit_;
  std::string picture_;
  Stage stage_ = Stage::kWaitForUnit;
  std::chrono::steady_clock::time_point stageStart_;
  std::vector<std::string> lines_;
  bool failed_ = false;
  void* window_ = nullptr;
  int chosenClock_ = -1;
  unsigned chosenSelector_ = 0;
};

}  // namespace panelrun
