// The message boxes of user32 (<winuser.h>) as tests see them: a capture records every box the process
// shows, from any thread, in order, and answers each with the answer the test chose.
#pragma once

#include <windef.h>

#include <string>
#include <vector>

namespace sim {

struct MessageBoxRecord {
  HWND owner;
  std::u16string text;     // a narrow text decoded from UTF-8
  std::u16string caption;
  UINT type;
};

// One capture at a time: a second one while the first lives stops the process.
class MessageBoxCapture {
 public:
  // `answer` is what every box returns while the capture lives (IDOK, IDYES...).
  explicit MessageBoxCapture(int answer);
  ~MessageBoxCapture();
  MessageBoxCapture(const MessageBoxCapture&) = delete;
  MessageBoxCapture& operator=(const MessageBoxCapture&) = delete;

  std::vector<MessageBoxRecord> Boxes() const;

 private:
  friend struct MessageBoxSink;

  int answer_;
  std::vector<MessageBoxRecord> boxes_;
};

}  // namespace sim
