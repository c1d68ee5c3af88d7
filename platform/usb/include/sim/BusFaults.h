// Faults that only the bus can enact (they are about when and how transfers complete, not about what the
// device sends). A test arms them on the device; the bus reads them as it schedules and completes. Every
// call is thread-safe: tests arm from their thread while the bus runs on its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace hw {

class BusFaults {
 public:
  static constexpr uint32_t kUntilCleared = UINT32_MAX;

  // Isochronous completions arrive this many frames after the end of their last frame (0: on time).
  // Completions keep their order, so clearing the latency releases the held ones at once, in order.
  void SetCompletionLatency(uint32_t frames) { completionLatency_.store(frames); }
  uint32_t CompletionLatency() const { return completionLatency_.load(); }

  // The next `count` isochronous submissions complete inside the submit call.
  void CompleteInsideSubmit(uint32_t count) { insideSubmit_.store(count); }
  bool TakeCompleteInsideSubmit() { return Take(insideSubmit_); }

  // The next `count` isochronous submissions are refused with USBD_STATUS_BAD_START_FRAME whatever their
  // start frame.
  void RejectStartFrame(uint32_t count) { badStartFrame_.store(count); }
  bool TakeRejectStartFrame() { return Take(badStartFrame_); }

  // The isochronous submission made at passive level after the next `after` such submissions reaches the
  // controller `frames` frames after it was made, as when a busy machine holds up the thread that submits
  // it (anywhere in the ring a start submits); so does each one after `after` more, `times` times in all.
  void HoldSubmitter(uint32_t frames, uint32_t after = 0, uint32_t times = 1);
  // The frames the passive-level submission made now waits: 0 unless it is one held.
  uint32_t TakeHoldSubmitter();

  // The next `count` control requests stay pending until they are cancelled.
  void HangControlRequests(uint32_t count) { hangControl_.store(count); }
  bool TakeHangControlRequest() { return Take(hangControl_); }

  // Unplugs the device at the bus's next frame: everything pending completes with the device-gone
  // statuses and new requests are refused. The bus takes the request when it enacts it.
  void RequestSurpriseRemoval() { removal_.store(true); }
  bool SurpriseRemovalRequested() const { return removal_.load(); }
  bool TakeSurpriseRemoval() { return removal_.exchange(false); }

  // Withdraws every armed fault (and a removal not yet enacted).
  void Clear();

 private:
  // Consumes one of an armed count; kUntilCleared never runs out.
  static bool Take(std::atomic<uint32_t>& count);

  std::atomic<uint32_t> completionLatency_{0};
  std::atomic<uint32_t> insideSubmit_{0};
  std::atomic<uint32_t> badStartFrame_{0};
  std::atomic<uint32_t> hangControl_{0};
  // The submitter's hold: set by the test, taken by the submitting thread (a start submits its ring on one).
  std::mutex holdLock_;
  uint32_t holdFrames_ = 0;
  uint32_t holdAfter_ = 0;
  uint32_t holdLeft_ = 0;  // submissions before the next held one
  uint32_t holdTimes_ = 0;
  std::atomic<bool> removal_{false};
};

}  // namespace hw
