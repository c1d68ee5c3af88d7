/*
 * Opens an audio driver by name for the host tool and runs sample-rate, streaming and fact queries
 * on it. The constructor steps through registry lookup, module load, driver creation and init;
 * each failure sets error_ and stops, and only full success sets open_. Failed driver calls go
 * through Refused, which records the call, its result and the driver's message in error_.
 * RunOnHostThread runs a call on a machine thread and advances machine time until it finishes or a
 * limit passes.
 */
#include "HostSession.h"

#include <DriverStartFailures.h>
#include <asio.h>
#include <windows.h>

#include <sim/Clock.h>
#include <sim/Fatal.h>
#include <sim/MachineThread.h>

#include <atomic>
#include <cstdio>

namespace asiohost {

HostSession::HostSession(const std::u16string& driverName) {
  if (!FindDriver(driverName, &installed_)) {
    error_ = "the driver is not registered";
    return;
  }
  // installed_ was filled by FindDriver and is what the module is loaded from.
  module_ = std::make_unique<SarnelModule>(installed_);
  if (!module_->Loaded()) {
    error_ = "the driver's module does not load with its four exports";
    return;
  }
  driver_ = module_->CreateDriver();
  if (driver_ == nullptr) {
    error_ = "the class factory does not make the driver";
    return;
  }
  if (!driver_->init(nullptr)) {
    char text[128] = {};
    driver_->getErrorMessage(text);
    error_ = std::string("init: ") + text;
    // The driver's own words say only that no unit is there; the system knows why when a unit's start failed.
    const std::string why = audiostack::DriverStartFailureText();
    if (!why.empty()) error_ += "; " + why;
    return;
  }
  open_ = true;
}

HostSession::~HostSession() {
  // driver_ is null when construction stopped before the driver was made.
  if (driver_ != nullptr) driver_->Release();
}

DriverFacts HostSession::Facts() const {
  DriverFacts facts;
  char name[32] = {};
  driver_->getDriverName(name);
  facts.name = name;
  facts.version = driver_->getDriverVersion();
  driver_->getChannels(&facts.inputs, &facts.outputs);
  driver_->getBufferSize(&facts.minSize, &facts.maxSize, &facts.preferredSize, &facts.granularity);
  // Only these four rates are probed; a rate goes into facts only if the driver answers ASE_OK.
  for (double rate : {44100.0, 48000.0, 88200.0, 96000.0})
    if (driver_->canSampleRate(rate) == ASE_OK) facts.rates.push_back(rate);
  return facts;
}

bool HostSession::Refused(const char* call, ASIOError result) {
  char text[128] = {};
  driver_->getErrorMessage(text);
  char line[256];
  // The driver's message and its ": " separator are added only when the message is not empty.
  std::snprintf(line, sizeof line, "%s answered %d%s%s", call, int(result), text[0] != 0 ? ": " : "", text);
  error_ = line;
  // Always false, so callers can write "ok || Refused(...)" and return its value directly.
  return false;
}

bool HostSession::SetSampleRate(double rate) {
  ASIOError result = driver_->setSampleRate(rate);
  return result == ASE_OK || Refused("setSampleRate", result);
}

bool HostSession::Stream(double rate, const StreamSettings& settings, double seconds, StreamReport* report) {
  if (!SetSampleRate(rate)) return false;
  LoopbackStream stream(driver_, settings);
  // On a failed start, report and captured_ are left untouched.
  if (ASIOError result = stream.Start(); result != ASE_OK) return Refused("createBuffers/start", result);
  // A wall-clock wait while the driver streams; seconds are turned into whole milliseconds.
  Sleep(static_cast<DWORD>(seconds * 1000));
  stream.Stop();
  *report = stream.Report();
  captured_ = stream.Captured();
  return true;
}

void RunOnHostThread(const std::function<void()>& call, double seconds) {
  // Atomic because the host thread sets it while this thread polls it.
  std::atomic<bool> done{false};
  sim::MachineThread host("asio host", [&] {
    call();
    done = true;
  });
  const sim::Ticks limit = sim::Now() + static_cast<sim::Ticks>(seconds * sim::kTicksPerSecond);
  while (!done && sim::Now() < limit) sim::AdvanceClock(10 * sim::kTicksPerMillisecond);
  if (!done) sim::Fatal("asiohost: the host's call still runs after %.1f s of machine time", seconds);
}

}  // namespace asiohost
