// A control filter as the device-interface library meets it, in a test driver: the property requests of
// sets A and B the library sends, answered from a few fields, event A enabled by an event handle and set
// whenever a setting changes, and the notification event set when the test stops the unit. It stands in
// for the driver's own filter where a test needs only the library's side of the wire.
#pragma once

#include <ntddk.h>

#include <mutex>

class FakeControlFilter {
 public:
  ~FakeControlFilter();

  // The test driver's device-control requests.
  NTSTATUS Dispatch(PIRP irp, PIO_STACK_LOCATION stack);
  // The unit stops: the notification event is set.
  void Stop();

  static constexpr uint32_t kRates[] = {44100, 48000, 88200, 96000};

  std::mutex mutex;  // guards the fields below against the test's own reads
  uint32_t rate = 48000;
  uint32_t bufferSize = 512;
  uint32_t streaming = 0;
  int enabledEvents = 0;

 private:
  NTSTATUS Property(const void* request, ULONG requestSize, void* data, ULONG dataSize, ULONG_PTR* written);
  void Changed();

  PRKEVENT changed_ = nullptr;
  PRKEVENT stopped_ = nullptr;
};
