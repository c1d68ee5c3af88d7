// A thread of the simulated machine: it counts as busy from its creation until its body returns, except
// while blocked in a platform wait (sim/Activity.h). The kernel's worker threads and the platform's own
// threads run on it; a test's threads that stand for machine threads do too.
#pragma once

#include <sim/Activity.h>

#include <functional>
#include <string>
#include <thread>

namespace sim {

class MachineThread {
 public:
  MachineThread(std::string name, std::function<void()> body);
  // Joins.
  ~MachineThread();

  // Blocked in a platform wait, or ended: whatever the body does next waits for someone else.
  bool Waiting() const { return activity_.Pending() == 0; }
  // Returns once the body blocks in a platform wait or ends; the caller must not be a machine thread.
  void WaitUntilWaiting() { activity_.WaitUntilIdle(); }
  MachineThread(const MachineThread&) = delete;
  MachineThread& operator=(const MachineThread&) = delete;

 private:
  Activity activity_;
  std::thread thread_;
};

}  // namespace sim
