/*
 * Sends OutputDebugStringA and OutputDebugStringW into one sink. The sink may echo each message to
 * standard error, then appends it under the lock to the one installed DebugOutputCapture, noting
 * whether the wide call was used. A capture installs itself when built and removes itself when
 * destroyed. Building a second capture while one exists is fatal.
 */
#include <sim/DebugOutput.h>
#include <sim/Fatal.h>
#include <sim/Unicode.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace sim {
namespace {

// Guards the active capture and every capture's list.
std::mutex g_lock;
DebugOutputCapture* g_capture = nullptr;

bool EchoToStandardError() {
  // Read once per process: the echo is on when SIM_DEBUG_OUTPUT is set, is not empty and is not
  // exactly "0", so "00" or "false" turn it on.
  static const bool echo = [] {
    const char* value = std::getenv("SIM_DEBUG_OUTPUT");
    return value != nullptr && value[0] != 0 && std::strcmp(value, "0") != 0;
  }();
  return echo;
}

}  // namespace

struct DebugOutputSink {
  static void Emit(bool wide, std::u16string text) {
    // The echo runs before the lock is taken, so it happens even when no capture is installed.
    if (EchoToStandardError()) std::fputs(Utf16ToUtf8(text).c_str(), stderr);
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_capture != nullptr) g_capture->messages_.push_back(DebugMessage{wide, std::move(text)});
  }
};

DebugOutputCapture::DebugOutputCapture() {
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_capture != nullptr) Fatal("DebugOutputCapture: a capture is already installed");
  g_capture = this;
}

DebugOutputCapture::~DebugOutputCapture() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_capture = nullptr;
}

std::vector<DebugMessage> DebugOutputCapture::Messages() const {
  std::lock_guard<std::mutex> guard(g_lock);
  return messages_;
}

void DebugOutputCapture::Clear() {
  std::lock_guard<std::mutex> guard(g_lock);
  messages_.clear();
}

}  // namespace sim

void OutputDebugStringA(LPCSTR text) { sim::DebugOutputSink::Emit(false, sim::Utf8ToUtf16(text != nullptr ? text : "")); }

void OutputDebugStringW(LPCWSTR text) { sim::DebugOutputSink::Emit(true, text != nullptr ? std::u16string(text) : std::u16string()); }
