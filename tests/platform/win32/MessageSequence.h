// Message sequences as test data. A window procedure records what its windows receive in a MessageLog,
// which also knows how each message came: sent (straight to the procedure, from a call or from another
// message) or posted (taken from the queue by the log's Pump and dispatched). A test writes what it expects
// as a list of entries {message, how it came, wParam, lParam}, and MatchesSequence compares the two,
// reporting the first entry that differs with both sequences in full.
//
// Threads: a log is read and written on the thread that owns its windows.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <vector>

namespace win32test {

// How a message came; kOptional marks an expected entry that may be missing.
enum Delivery : unsigned { kSent = 1, kPosted = 2, kSentOrPosted = kSent | kPosted, kOptional = 4 };

// One expected message: its parameters are compared only where given.
struct ExpectedMessage {
  ExpectedMessage(UINT message, unsigned delivery = kSentOrPosted) : message(message), delivery(delivery) {}
  ExpectedMessage(UINT message, unsigned delivery, WPARAM wParam)
      : message(message), delivery(delivery), wParam(wParam) {}
  ExpectedMessage(UINT message, unsigned delivery, WPARAM wParam, LPARAM lParam)
      : message(message), delivery(delivery), wParam(wParam), lParam(lParam) {}

  UINT message;
  unsigned delivery;
  std::optional<WPARAM> wParam;
  std::optional<LPARAM> lParam;
};

struct SeenMessage {
  HWND window;
  UINT message;
  Delivery delivery;  // kSent or kPosted
  WPARAM wParam;
  LPARAM lParam;
};

class MessageLog {
 public:
  // Called by the window procedure for each message it keeps.
  void Record(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // Takes and dispatches what the queue holds now, as a message loop would (up to and with WM_QUIT, which
  // ends the pass); answers what it took, each as posted.
  std::vector<SeenMessage> Pump();

  // The recorded messages of the window, or of every window for null.
  std::vector<SeenMessage> Of(HWND window = nullptr) const;
  void Clear() { seen_.clear(); }

 private:
  std::vector<SeenMessage> seen_;
  // The posted message being dispatched, until its window procedure records it.
  std::optional<MSG> dispatching_;
};

// Whether the sequence is the expected one: entry by entry the same message, come the expected way, with
// the given parameters; an optional entry that does not match is passed over.
::testing::AssertionResult MatchesSequence(const std::vector<SeenMessage>& seen,
                                           std::initializer_list<ExpectedMessage> expected);

}  // namespace win32test
