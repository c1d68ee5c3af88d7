/*
 * Builds the message log and the sequence comparison declared in the header. Pump stores the
 * posted message it is dispatching in dispatching_ for the span of DispatchMessageW. Record marks
 * a message posted only if it equals that one exactly, and clears it, so anything the procedure
 * causes meanwhile counts as sent. MatchesSequence walks the expected entries against the seen
 * list with one cursor and passes over optional entries that do not match. At the first difference
 * it reports both lists in full, naming messages from a small table and printing the rest in hex.
 */
#include "MessageSequence.h"

#include <cstdio>
#include <string>

namespace win32test {

namespace {

struct MessageName {
  UINT message;
  const char* name;
};

// The messages the window tests expect, by name in a failure's report; others show in hex.
constexpr MessageName kNames[] = {
    {WM_CREATE, "WM_CREATE"},
    {WM_DESTROY, "WM_DESTROY"},
    {WM_MOVE, "WM_MOVE"},
    {WM_SIZE, "WM_SIZE"},
    {WM_ACTIVATE, "WM_ACTIVATE"},
    {WM_SETFOCUS, "WM_SETFOCUS"},
    {WM_KILLFOCUS, "WM_KILLFOCUS"},
    {WM_PAINT, "WM_PAINT"},
    {WM_CLOSE, "WM_CLOSE"},
    {WM_QUIT, "WM_QUIT"},
    {WM_ERASEBKGND, "WM_ERASEBKGND"},
    {WM_SHOWWINDOW, "WM_SHOWWINDOW"},
    {WM_NCDESTROY, "WM_NCDESTROY"},
    {WM_KEYDOWN, "WM_KEYDOWN"},
    {WM_KEYUP, "WM_KEYUP"},
    {WM_CHAR, "WM_CHAR"},
    {WM_SYSKEYDOWN, "WM_SYSKEYDOWN"},
    {WM_TIMER, "WM_TIMER"},
    {WM_MOUSEMOVE, "WM_MOUSEMOVE"},
    {WM_LBUTTONDOWN, "WM_LBUTTONDOWN"},
    {WM_LBUTTONUP, "WM_LBUTTONUP"},
    {WM_LBUTTONDBLCLK, "WM_LBUTTONDBLCLK"},
    {WM_RBUTTONDOWN, "WM_RBUTTONDOWN"},
    {WM_MOUSEWHEEL, "WM_MOUSEWHEEL"},
    {WM_CAPTURECHANGED, "WM_CAPTURECHANGED"},
    {WM_RENDERFORMAT, "WM_RENDERFORMAT"},
    {WM_RENDERALLFORMATS, "WM_RENDERALLFORMATS"},
    {WM_DESTROYCLIPBOARD, "WM_DESTROYCLIPBOARD"},
    {WM_USER, "WM_USER"},
    {WM_APP, "WM_APP"},
};

// 24 characters hold "0x", up to 16 hex digits and the terminator, so no 64-bit value is cut.
std::string Hex(unsigned long long value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", value);
  return text;
}

// This is a linear search in which the first match wins; an unlisted number such as 0x401 prints
// as "0x401".
std::string NameOf(UINT message) {
  for (const MessageName& known : kNames)
    if (known.message == message) return known.name;
  return Hex(message);
}

// Both bits give "sent or posted"; otherwise kSent wins, and a value with neither bit prints as
// "posted". The optional bit appends ", optional", so kPosted | kOptional reads "posted,
// optional".
std::string DeliveryText(unsigned delivery) {
  std::string text = (delivery & kSentOrPosted) == kSentOrPosted ? "sent or posted"
                     : (delivery & kSent) != 0                 ? "sent"
                                                               : "posted";
  return (delivery & kOptional) != 0 ? text + ", optional" : text;
}

std::string Describe(const SeenMessage& seen) {
  return NameOf(seen.message) + " " + DeliveryText(seen.delivery) + " wParam " +
         Hex(static_cast<unsigned long long>(seen.wParam)) + " lParam " +
         Hex(static_cast<unsigned long long>(seen.lParam));
}

// Parameters print only where given, so an entry built from just WM_PAINT reads "WM_PAINT sent or
// posted".
std::string Describe(const ExpectedMessage& expected) {
  std::string text = NameOf(expected.message) + " " + DeliveryText(expected.delivery);
  if (expected.wParam) text += " wParam " + Hex(static_cast<unsigned long long>(*expected.wParam));
  if (expected.lParam) text += " lParam " + Hex(static_cast<unsigned long long>(*expected.lParam));
  return text;
}

// Delivery matches when the seen bit is among the expected bits, so a kSentOrPosted entry accepts
// either way. kOptional plays no part here, because Record and Pump give seen messages only kSent
// or kPosted.
bool Matches(const SeenMessage& seen, const ExpectedMessage& expected) {
  return seen.message == expected.message && (seen.delivery & expected.delivery) != 0 &&
         (!expected.wParam || *expected.wParam == seen.wParam) && (!expected.lParam || *expected.lParam == seen.lParam);
}

}  // namespace

// A message counts as posted only when window, message and both parameters all equal the message
// Pump is dispatching. Anything else recorded during that dispatch, such as a message the
// procedure sends itself, counts as sent.
void MessageLog::Record(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Delivery delivery = kSent;
  if (dispatching_ && dispatching_->hwnd == window && dispatching_->message == message &&
      dispatching_->wParam == wParam && dispatching_->lParam == lParam) {
    delivery = kPosted;
    // Cleared on the first match, so a second identical message during the same dispatch is
    // recorded as sent.
    dispatching_.reset();
  }
  seen_.push_back({window, message, delivery, wParam, lParam});
}

std::vector<SeenMessage> MessageLog::Pump() {
  std::vector<SeenMessage> taken;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    taken.push_back({msg.hwnd, msg.message, kPosted, msg.wParam, msg.lParam});
    // Messages queued after WM_QUIT stay queued for the next Pump.
    if (msg.message == WM_QUIT) break;
    // Translating before dispatch lets a WM_KEYDOWN queue its WM_CHAR, which this same loop then
    // takes.
    TranslateMessage(&msg);
    dispatching_ = msg;
    DispatchMessageW(&msg);
    // Cleared even if the procedure never recorded the message, so a later sent message with the
    // same values is not taken for posted.
    dispatching_.reset();
  }
  return taken;
}

std::vector<SeenMessage> MessageLog::Of(HWND window) const {
  std::vector<SeenMessage> messages;
  for (const SeenMessage& seen : seen_)
    if (window == nullptr || seen.window == window) messages.push_back(seen);
  return messages;
}

::testing::AssertionResult MatchesSequence(const std::vector<SeenMessage>& seen,
                                           std::initializer_list<ExpectedMessage> expected) {
  // s is the cursor into seen and moves only on a match. For expected {WM_CREATE, {WM_SIZE,
  // kOptional}, WM_SHOWWINDOW} against seen {WM_CREATE, WM_SHOWWINDOW}, WM_SIZE fails against
  // WM_SHOWWINDOW and is passed over, and WM_SHOWWINDOW then matches.
  const std::vector<ExpectedMessage> entries(expected);
  size_t s = 0;
  std::string difference;
  for (size_t e = 0; e < entries.size() && difference.empty(); ++e) {
    if (s < seen.size() && Matches(seen[s], entries[e])) {
      ++s;
    } else if ((entries[e].delivery & kOptional) == 0) {
      difference = "entry " + std::to_string(e) + " (" + Describe(entries[e]) + ") was " +
                   (s < seen.size() ? Describe(seen[s]) : std::string("missing"));
    }
  }
  // Seen messages left over after the last entry are a difference too; only the first extra one is
  // named.
  if (difference.empty() && s < seen.size()) difference = "more came: " + Describe(seen[s]);
  if (difference.empty()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << difference << "\n  expected:";
  for (const ExpectedMessage& entry : entries) failure << "\n    " << Describe(entry);
  failure << "\n  seen:";
  for (const SeenMessage& message : seen) failure << "\n    " << Describe(message);
  return failure;
}

}  // namespace win32test
