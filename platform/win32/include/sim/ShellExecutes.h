// shell32's ShellExecute as tests see it: while a capture lives every call is recorded, answered as started
// (42) and not carried out, so a test sees what a program would open (a support link, another program)
// without anything starting.
#pragma once

#include <windef.h>

#include <string>
#include <vector>

namespace sim {

struct ShellExecuteRecord {
  HWND owner;
  std::u16string operation;  // narrow texts decoded from UTF-8; empty for null
  std::u16string file;
  std::u16string parameters;
  std::u16string directory;
  INT showCommand;
};

// One capture at a time: a second one while the first lives stops the process.
class ShellExecuteCapture {
 public:
  ShellExecuteCapture();
  ~ShellExecuteCapture();
  ShellExecuteCapture(const ShellExecuteCapture&) = delete;
  ShellExecuteCapture& operator=(const ShellExecuteCapture&) = delete;

  std::vector<ShellExecuteRecord> Calls() const;

 private:
  friend struct ShellExecuteSink;
  std::vector<ShellExecuteRecord> calls_;
};

}  // namespace sim
