/*
 * Routes verifier failures. While a VerifierCapture exists, each message is recorded in it for
 * Failures or Take; otherwise the process ends through sim::Fatal. Only one capture may be active
 * at a time, and captureMutex guards the pointer to it.
 */
#include <km/Verifier.h>

#include <sim/Activity.h>
#include <sim/Fatal.h>

#include <cstdarg>
#include <cstdio>

namespace kernel {
namespace {

std::mutex captureMutex;
VerifierCapture* capture = nullptr;

}  // namespace

// Expects captureMutex held and capture non-null, as VerifierFailure ensures.
void Record(const std::string& failure) {
  std::lock_guard lock(capture->mutex_);
  capture->failures_.push_back(failure);
}

void VerifierFailure(const char* call, const char* format, ...) {
  char message[512];
  va_list args;
  va_start(args, format);
  // Messages longer than 511 characters are truncated.
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  {
    std::lock_guard lock(captureMutex);
    if (capture) {
      Record(std::string(call) + ": " + message);
      return;
    }
  }
  sim::Fatal("kernel verifier: %s: %s", call, message);
}

VerifierCapture::VerifierCapture() {
  std::lock_guard lock(captureMutex);
  if (capture) sim::Fatal("a VerifierCapture is already active");
  capture = this;
}

VerifierCapture::~VerifierCapture() {
  std::lock_guard lock(captureMutex);
  capture = nullptr;
}

std::vector<std::string> VerifierCapture::Failures() const {
  std::lock_guard lock(mutex_);
  return failures_;
}

std::vector<std::string> VerifierCapture::Take() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> taken;
  taken.swap(failures_);
  return taken;
}

void Drain() { sim::Settle(); }

}  // namespace kernel
