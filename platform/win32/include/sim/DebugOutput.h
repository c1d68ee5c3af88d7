// The debugger that OutputDebugStringA/W write to, as tests see it: a capture collects every text the
// process writes while it lives, from any thread, in the order written.
#pragma once

#include <string>
#include <vector>

namespace sim {

struct DebugMessage {
  bool wide;           // OutputDebugStringW
  std::u16string text; // a narrow text decoded from UTF-8
};

// One capture at a time: a second one while the first lives stops the process.
class DebugOutputCapture {
 public:
  DebugOutputCapture();
  ~DebugOutputCapture();
  DebugOutputCapture(const DebugOutputCapture&) = delete;
  DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

  std::vector<DebugMessage> Messages() const;
  void Clear();

 private:
  friend struct DebugOutputSink;

  std::vector<DebugMessage> messages_;
};

}  // namespace sim
