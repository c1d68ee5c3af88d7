/*
 * Runs the given body on a new thread inside a ThreadActivityScope for the named activity, and
 * joins that thread on destruction.
 */
#include <sim/MachineThread.h>

namespace sim {

MachineThread::MachineThread(std::string name, std::function<void()> body) : activity_(std::move(name)) {
  activity_.Add();
  thread_ = std::thread([this, body = std::move(body)] {
    ThreadActivityScope scope(&activity_);
    body();
  });
}

MachineThread::~MachineThread() { thread_.join(); }

}  // namespace sim
