// The test driver on a started device node of the machine, seen as user mode sees it: by its interface
// paths. What the test plays itself (the hardware that finishes frames) goes through the calls below.
// No kernel type shows here, so user-mode code includes this beside <windows.h>.
#pragma once

#include <memory>
#include <string>

namespace kernel {
class DeviceNode;
}

namespace kstest {

class TestDevice {
 public:
  // Loads the test driver, adds it to a new device node and starts it. Check Ready() after.
  TestDevice();
  // Removes the device and unloads the driver; a leak of pool is a verifier failure then.
  ~TestDevice();
  TestDevice(const TestDevice&) = delete;
  TestDevice& operator=(const TestDevice&) = delete;

  bool Ready() const { return ready_; }
  // Removes and unloads now; answers whether no pool was left.
  bool Unload();
  kernel::DeviceNode& Node() const { return *node_; }

  // "\\?\..." paths of the control filter and of the streaming filter.
  std::u16string ControlPath() const;
  std::u16string StreamPath() const;

  // Hardware's side of the streaming filter's first open (see TestDriver.h).
  bool FinishOldestClone(unsigned long pinId, long status, unsigned long fill = 0, unsigned char pattern = 0) const;
  unsigned long CloneCount(unsigned long pinId) const;
  // Objects freed with a bag since the device was added.
  int BagFrees() const;

 private:
  void* driver_ = nullptr;
  std::unique_ptr<kernel::DeviceNode> node_;
  bool ready_ = false;
};

}  // namespace kstest
