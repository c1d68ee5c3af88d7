// Failures of user32 that tests bring about: while a fault lives, CreateWindowExW refuses every window of
// the class named (ERROR_NOT_ENOUGH_MEMORY, as when the system runs out of window objects).
//
// Threads: any; faults are process-wide.
#pragma once

#include <string>

namespace sim {

class WindowCreationFault {
 public:
  explicit WindowCreationFault(std::u16string className);
  ~WindowCreationFault();
  WindowCreationFault(const WindowCreationFault&) = delete;
  WindowCreationFault& operator=(const WindowCreationFault&) = delete;

 private:
  std::u16string className_;
};

}  // namespace sim
