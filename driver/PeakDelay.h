// The largest lag, in 1 ms frames, between the end of an input transfer's last frame and its completion.
// It decides how many transfers the isochronous ring keeps in flight and how large the render ring is;
// it survives stream stops and is saved across device starts.
//
// The peak rises at once when a larger lag is seen (after a warm-up, since the first seconds after a
// start are not typical) and falls back to the largest lag of a window when that window ends without a
// new peak, so a single stall does not cost latency for ever.
//
// Written only from the master stream's completions (one at a time); read anywhere as a plain value.
#pragma once

#include <winnt.h>

class PeakDelay {
 public:
  // Frames after a start that do not count.
  static constexpr LONG kWarmUpFrames = 5000;
  // Frames after which the peak may fall back to the window's largest lag (5 minutes).
  static constexpr LONG kWindowFrames = 300000;
  // The ring never holds more transfers than this.
  static constexpr ULONG kMaxSlots = 15;

  explicit PeakDelay(LONG seed) { Set(seed); }

  // May be read and set from any thread. A negative value (a damaged saved one) counts as 0: no lag seen.
  LONG Value() const { return __atomic_load_n(&peak_, __ATOMIC_RELAXED); }
  void Set(LONG value) { __atomic_store_n(&peak_, value < 0 ? 0 : value, __ATOMIC_RELAXED); }
  // The lag of the last completion measured, -1 before the first one after a start.
  LONG Last() const { return last_; }

  // A stream start: no lag measured, the warm-up begins.
  void Restart();
  // One-frame transfers kept in flight: min(peak, 8) + 7, so 7 to kMaxSlots.
  ULONG SlotCount() const;

  // The first completion of a start, `lag` frames late (lagKnown false when the frame number could not be
  // read). Answers how many frames the not yet resubmitted ring is to move forward, so the schedule is
  // shifted once by how late that completion came.
  LONG MeasureFirst(LONG lag, BOOLEAN lagKnown, ULONG ringFrames);
  // A steady-state completion of `frames` frames with `lag`.
  void Observe(LONG lag, ULONG frames);

 private:
  LONG peak_ = 0;
  LONG last_ = -1;
  LONG windowFrames_ = -kWarmUpFrames;
  LONG windowMaximum_ = 1;
};
