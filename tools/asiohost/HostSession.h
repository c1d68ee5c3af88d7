// The test host's side of one ASIO driver: found in the registry, loaded and made as a host makes it,
// initialised, asked what it offers, and streamed through with a LoopbackStream.
#pragma once

#include <iasiodrv.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LoopbackStream.h"
#include "SarnelModule.h"

namespace asiohost {

struct DriverFacts {
  std::string name;
  int32_t version = 0;
  int32_t inputs = 0;
  int32_t outputs = 0;
  int32_t minSize = 0;
  int32_t maxSize = 0;
  int32_t preferredSize = 0;
  int32_t granularity = 0;
  std::vector<double> rates;  // those of the interface's rates canSampleRate accepts
};

class HostSession {
 public:
  // Finds `driverName` under the ASIO key, loads its module, creates the driver and calls init. Open()
  // tells whether all of that worked; Error() why not.
  explicit HostSession(const std::u16string& driverName);
  // Releases the driver before its module goes.
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  bool Open() const { return open_; }
  const std::string& Error() const { return error_; }
  IASIO* Driver() const { return driver_; }
  // At the current rate (buffer sizes may depend on it).
  DriverFacts Facts() const;
  // setSampleRate; false with Error() set when refused.
  bool SetSampleRate(double rate);

  // setSampleRate, then createBuffers and start with every channel, `seconds` of the machine's time (a
  // platform sleep: on the manual clock the calling thread is a machine thread someone steps the clock
  // for), then stop and disposeBuffers. False with Error() set when a step is refused.
  bool Stream(double rate, const StreamSettings& settings, double seconds, StreamReport* report);
  // What the last Stream kept of its inputs (StreamSettings::keepInput).
  const std::vector<int32_t>& Captured() const { return captured_; }

 private:
  bool Refused(const char* call, ASIOError result);

  InstalledDriver installed_;
  std::unique_ptr<SarnelModule> module_;
  IASIO* driver_ = nullptr;
  bool open_ = false;
  std::string error_;
  std::vector<int32_t> captured_;
};

// On the manual clock: runs `call` on a host thread of the machine while the calling thread steps the
// clock, until it returns. The driver's calls wait for the machine (a stop waits for the bus to drain), so
// the thread that steps the clock cannot make them. A call still running `seconds` of machine time later
// is stuck: the process ends with a message, as joining it would hang.
void RunOnHostThread(const std::function<void()>& call, double seconds);

}  // namespace asiohost
