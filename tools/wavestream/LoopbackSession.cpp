/*
 * Streams a stereo test signal out through the first render filter and records it from the first
 * capture filter, then checks the recording against what was played. StreamLoopback opens both
 * pins at one format and runs them. It keeps buffersQueued capture and render buffers in flight,
 * replacing each as it completes, until the capture holds as many frames as were sent. RunLoopback
 * drives it from and into vectors held in memory. LoopbackCheck takes played and captured frames
 * as they come, finds the delay at which a window of played frames (counted from the first
 * non-silent one) comes back, then emits the capture aligned to the played signal and counts
 * mismatches. Samples stay left-justified 32-bit throughout and are packed to the pin's width only
 * at the pins.
 */
#include "LoopbackSession.h"

#include <windows.h>

#include <AudioStackClient.h>
#include <DriverStartFailures.h>
#include <ToolReport.h>
#include <ks.h>
#include <ksmedia.h>
#include <sim/Clock.h>
#include <sim/MachineThread.h>

#include <cmath>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>

namespace wavestream {
namespace {

constexpr uint32_t kChannels = 2;
constexpr double kPi = 3.14159265358979323846;

// One KSDATAFORMAT header followed directly by a WAVEFORMATEXTENSIBLE, with FormatSize covering
// both; both pins are given these same bytes.
std::vector<BYTE> PinFormat(uint32_t rate, uint16_t bits) {
  KSDATAFORMAT header{};
  header.FormatSize = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEXTENSIBLE);
  header.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
  header.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  header.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
  WAVEFORMATEXTENSIBLE wave{};
  wave.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  wave.Format.nChannels = kChannels;
  wave.Format.nSamplesPerSec = rate;
  // Two channels times the container width: 6 bytes a frame for 24 bits, 8 for 32.
  wave.Format.nBlockAlign = static_cast<WORD>(kChannels * bits / 8);
  wave.Format.nAvgBytesPerSec = wave.Format.nBlockAlign * rate;
  wave.Format.wBitsPerSample = bits;
  wave.Format.cbSize = WAVEFORMATEXTENSIBLE_EXTRA;
  // A 32-bit container is declared as carrying 24 valid bits; 16 and 24 fill their containers.
  wave.Samples.wValidBitsPerSample = bits == 32 ? 24 : bits;
  wave.dwChannelMask = KSAUDIO_SPEAKER_STEREO;
  wave.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  std::vector<BYTE> format(header.FormatSize);
  std::memcpy(format.data(), &header, sizeof(header));
  std::memcpy(format.data() + sizeof(header), &wave, sizeof(wave));
  return format;
}

// Left-aligned samples into the pin's container, and back.
std::vector<BYTE> Pack(const int32_t* samples, size_t count, uint16_t bits) {
  // Keeps each sample's top `width` bytes, lowest first: for 24 bits, 0x12345600 becomes 56 34 12.
  const size_t width = bits / 8;
  std::vector<BYTE> bytes(count * width);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t value = static_cast<uint32_t>(samples[i]);
    for (size_t b = 0; b < width; ++b) bytes[i * width + b] = static_cast<BYTE>(value >> (8 * (4 - width + b)));
  }
  return bytes;
}

void Unpack(const BYTE* bytes, size_t length, uint16_t bits, std::vector<int32_t>* out) {
  const size_t width = bits / 8;
  // The loop stops at the last whole sample, so a trailing partial sample is dropped; the low bits
  // below the width come back as zero.
  for (size_t i = 0; i + width <= length; i += width) {
    uint32_t value = 0;
    for (size_t b = 0; b < width; ++b) value |= static_cast<uint32_t>(bytes[i + b]) << (8 * (4 - width + b));
    out->push_back(static_cast<int32_t>(value));
  }
}

// A pin's state change waits for the device (stopping waits for its transfers to come home), and the device
// needs time to pass: with the manual clock the call runs on a machine thread while this one steps the clock.
bool WhileTimePasses(bool manualClock, const std::function<bool()>& call) {
  // Without the manual clock, time passes by itself and the call runs on this thread.
  if (!manualClock) return call();
  std::atomic<bool> done{false};
  bool result = false;
  sim::MachineThread thread("pin control", [&] {
    result = call();
    done = true;
  });
  while (!done) sim::AdvanceClock(sim::kTicksPerMillisecond);
  return result;
}

std::string Describe(const char* what, DWORD error) { return std::string(what) + " failed, error " + std::to_string(error); }

// The rates the render pin takes in `bits`-bit stereo, of those audio files commonly have.
std::vector<uint32_t> RatesTaken(audiostack::AudioStackClient& render, uint16_t bits) {
  std::vector<uint32_t> rates;
  // Each rate is proposed to pin 0 in this width; the ones ProposeFormat accepts are kept.
  for (uint32_t rate : {8000u, 11025u, 16000u, 22050u, 32000u, 44100u, 48000u, 88200u, 96000u, 176400u, 192000u}) {
    if (render.ProposeFormat(0, PinFormat(rate, bits))) rates.push_back(rate);
  }
  return rates;
}

// Why the render pin was not made: the rate, when the pin takes others.
std::string RenderPinRefused(audiostack::AudioStackClient& render, const SessionOptions& options) {
  const DWORD error = render.LastError();
  const std::vector<uint32_t> rates = RatesTaken(render, options.bits);
  // When no rate is taken, or the one asked for is among those taken, the rate is not the cause,
  // so the filter's own error is reported. Example: asked for 44100, the pin takes only 48000, so
  // the reason names 44100 and lists 48000.
  if (rates.empty() || std::find(rates.begin(), rates.end(), options.rate) != rates.end()) {
    return Describe("creating the render pin", error);
  }
  return "the render pin refused " + std::to_string(options.rate) + " Hz: the interface runs at " +
         wavefile::RateList(rates);
}

}  // namespace

// Left carries 997 Hz at half scale and right 1499 Hz at quarter scale, each plus dither of
// -128..127 in units of the width's last bit, shifted into the top bits. For 16 bits, full is
// 32767 and the shift is 16.
std::vector<int32_t> TestSignal(uint32_t rate, uint32_t frames, uint16_t bits) {
  const int shift = 32 - bits;
  const double full = std::ldexp(1.0, bits - 1) - 1;
  std::vector<int32_t> signal(static_cast<size_t>(frames) * kChannels);
  uint32_t lfsr = 0xACE1u;
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t c = 0; c < kChannels; ++c) {
      // -(lfsr & 1) is all ones only when the low bit is set, so the taps are XORed in only then.
      // The register steps once per sample, so the two channels get different dither.
      lfsr = (lfsr >> 1) ^ (-(lfsr & 1u) & 0xB400u);
      const double tone = std::sin(2 * kPi * (c ? 1499.0 : 997.0) * f / rate) * (c ? 0.25 : 0.5);
      const int32_t dither = static_cast<int32_t>(lfsr & 0xFF) - 128;
      const int32_t value = static_cast<int32_t>(std::lround(tone * full)) + dither;
      signal[static_cast<size_t>(f) * kChannels + c] = static_cast<int32_t>(static_cast<uint32_t>(value) << shift);
    }
  }
  return signal;
}

SessionResult StreamLoopback(const PlaySource& play, const CaptureSink& capture, const SessionOptions& options) {
  SessionResult result;
  // Only the first filter listed in each category is used.
  std::vector<std::u16string> renderPaths = audiostack::FilterPaths(KSCATEGORY_RENDER);
  std::vector<std::u16string> capturePaths = audiostack::FilterPaths(KSCATEGORY_CAPTURE);
  if (renderPaths.empty() || capturePaths.empty()) {
    result.error = "the system lists no render or no capture filter";
    const std::string why = audiostack::DriverStartFailureText();
    if (!why.empty()) result.error += "; " + why;
    return result;
  }
  audiostack::AudioStackClient render(renderPaths[0]);
  audiostack::AudioStackClient capturePin(capturePaths[0]);
  const std::vector<BYTE> format = PinFormat(options.rate, options.bits);
  if (!render.IsOpen() || !capturePin.IsOpen()) {
    // Reports the error of the filter that failed to open, the render filter's when both did.
    result.error = Describe("opening the filters", render.IsOpen() ? capturePin.LastError() : render.LastError());
    return result;
  }
  if (!render.CreatePin(0, format)) {
    result.error = RenderPinRefused(render, options);
    return result;
  }
  if (!capturePin.CreatePin(0, format)) {
    result.error = Describe("creating the capture pin", capturePin.LastError());
    return result;
  }
  // The render pin sets the device's rate; the capture pin then runs at it.
  if (!WhileTimePasses(options.manualClock,
                       [&] { return render.SetState(KSSTATE_RUN) && capturePin.SetState(KSSTATE_RUN); })) {
    // The render pin's error if it set one, else the capture pin's.
    result.error = Describe("running the pins", render.LastError() ? render.LastError() : capturePin.LastError());
    return result;
  }

  // The default buffer is 10 ms: at 48000 Hz it is 480 frames and bufferMs is 10; at 16 bits that
  // is 1920 bytes.
  const uint32_t bufferFrames = options.bufferFrames ? options.bufferFrames : options.rate / 100;
  const uint32_t bufferMs = std::max(1u, bufferFrames * 1000 / options.rate);
  const size_t bufferBytes = static_cast<size_t>(bufferFrames) * kChannels * options.bits / 8;
  // Frames of silence sent after the source ends: 200 ms at 48000 Hz is 9600.
  uint64_t tailLeft = static_cast<uint64_t>(options.rate) * options.tailMs / 1000;
  bool sourceDone = false;
  uint64_t sent = 0;  // frames handed to the render pin, the tail's included
  // With the manual clock, Collect must not wait, because time moves only when this thread steps
  // it; otherwise it waits up to four buffers' time.
  const DWORD waitMs = options.manualClock ? 0 : bufferMs * 4;
  std::vector<int32_t> chunk(static_cast<size_t>(bufferFrames) * kChannels);
  std::vector<int32_t> captured;

  // A buffer of the source's frames, the tail's silence after its last; nothing once both are out.
  auto submitRender = [&] {
    // Pulls from `play` until the buffer is full or `play` gives 0, which ends the source.
    // Example: 480 frames asked, 100 given, then 0, with tailLeft 9600: 380 silent frames fill the
    // buffer and 9220 remain.
    size_t frames = 0;
    while (!sourceDone && frames < bufferFrames) {
      const size_t got = play(&chunk[frames * kChannels], bufferFrames - frames);
      if (got == 0) sourceDone = true;
      frames += got;
      result.playedFrames += got;
    }
    const size_t silent = static_cast<size_t>(std::min<uint64_t>(tailLeft, bufferFrames - frames));
    std::fill_n(&chunk[frames * kChannels], silent * kChannels, 0);
    frames += silent;
    tailLeft -= silent;
    if (frames == 0) return;
    render.SubmitRender(Pack(chunk.data(), frames * kChannels, options.bits));
    sent += frames;
  };
  auto renderDone = [&] { return sourceDone && tailLeft == 0; };
  // Primes buffersQueued buffers on each pin; every completion below puts one back, so that many
  // stay in flight.
  for (uint32_t i = 0; i < options.buffersQueued; ++i) {
    capturePin.SubmitCapture(static_cast<ULONG>(bufferBytes));
    submitRender();
  }
  // The capture runs until it holds as many frames as were sent, and more than the loopback delay.
  uint64_t idleRounds = 0;
  // Ends once rendering is over and the capture has caught up with `sent`, or after 1000
  // consecutive rounds in which nothing completed.
  while (!(renderDone() && result.capturedFrames >= sent) && idleRounds < 1000) {
    // The manual clock moves half a buffer per round.
    if (options.manualClock) sim::AdvanceClock(static_cast<sim::Ticks>(bufferMs) * sim::kTicksPerMillisecond / 2);
    bool progress = false;
    audiostack::CompletedFrame frame;
    while (capturePin.Collect(&frame, waitMs)) {
      progress = true;
      if (frame.error != ERROR_SUCCESS) {
        ++result.failedBuffers;
      } else {
        ++result.captureBuffers;
      }
      // A failed capture buffer is still unpacked up to dataUsed and passed on; each completion
      // resubmits one buffer.
      captured.clear();
      Unpack(frame.data.data(), frame.dataUsed, options.bits, &captured);
      result.capturedFrames += captured.size() / kChannels;
      capture(captured.data(), captured.size() / kChannels);
      capturePin.SubmitCapture(static_cast<ULONG>(bufferBytes));
    }
    while (render.Collect(&frame, 0)) {
      progress = true;
      if (frame.error != ERROR_SUCCESS) {
        ++result.failedBuffers;
      } else {
        ++result.renderBuffers;
      }
      // Once the source and the tail are both out, submitRender submits nothing, so the render
      // queue drains.
      submitRender();
    }
    // Any completion on either pin resets the idle count.
    idleRounds = progress ? 0 : idleRounds + 1;
  }
  // Closing waits for outstanding transfers, so the device needs time to pass here as well.
  WhileTimePasses(options.manualClock, [&] {
    render.ClosePin();
    capturePin.ClosePin();
    return true;
  });
  // Reached when the idle limit stopped the loop before the capture caught up.
  if (!renderDone() || result.capturedFrames < sent) {
    result.error = "the capture stopped after " + std::to_string(result.capturedFrames) + " frames";
    return result;
  }
  result.ok = result.failedBuffers == 0;
  if (!result.ok) result.error = std::to_string(result.failedBuffers) + " buffers failed";
  return result;
}

SessionResult RunLoopback(const std::vector<int32_t>& play, const SessionOptions& options) {
  size_t next = 0;
  std::vector<int32_t> captured;
  // Held once at its full length: growing it by doubling would copy it over and over and keep up to twice
  // its size. A last buffer may run past the length asked for.
  const size_t bufferFrames = options.bufferFrames ? options.bufferFrames : options.rate / 100;
  // Room for the played samples, the tail and one extra buffer, since the last capture buffer may
  // run past the end.
  captured.reserve(play.size() + (static_cast<size_t>(options.rate) * options.tailMs / 1000 + bufferFrames) * kChannels);
  SessionResult result = StreamLoopback(
      [&](int32_t* samples, size_t frames) {
        // Never more than the samples left: with 480 frames asked and 300 samples left, 300 are
        // copied and 150 frames returned.
        const size_t count = std::min(frames * kChannels, play.size() - next);
        std::copy_n(play.begin() + static_cast<std::ptrdiff_t>(next), count, samples);
        next += count;
        return count / kChannels;
      },
      [&](const int32_t* samples, size_t frames) { captured.insert(captured.end(), samples, samples + frames * kChannels); },
      options);
  result.captured = std::move(captured);
  return result;
}

// A window of 0 becomes 1. recent_ is a ring holding the newest window_ captured frames.
LoopbackCheck::LoopbackCheck(uint64_t maxDelay, uint32_t window, Output output)
    : maxDelay_(maxDelay), window_(std::max(1u, window)), output_(std::move(output)), recent_(window_ * kChannels) {}

void LoopbackCheck::Played(const int32_t* samples, size_t frames) {
  for (size_t f = 0; f < frames; ++f, ++played_) {
    const int32_t* frame = samples + f * kChannels;
    // start_ is the first played frame with a non-zero sample; played frames are kept from there
    // on, for comparison.
    if (start_ == kNone && (frame[0] != 0 || frame[1] != 0)) start_ = played_;
    if (start_ != kNone && keepPlayed_) kept_.insert(kept_.end(), frame, frame + kChannels);
  }
  // The capture stopped coming while the playing went on: what is kept would grow with the file.
  if (kept_.size() / kChannels > 2 * maxDelay_ + window_) {
    if (!decided_) {
      Decide(false, 0);
    } else {
      keepPlayed_ = false;
      kept_.clear();
    }
  }
}

void LoopbackCheck::Captured(const int32_t* samples, size_t frames) {
  for (size_t f = 0; f < frames; ++f) CapturedFrame(samples + f * kChannels);
}

bool LoopbackCheck::WindowMatches(uint64_t window) const {
  // The window's last frame is the newest captured.
  for (uint64_t k = 0; k < window; ++k) {
    // Maps k onto the ring: with captured_ 10 and window and window_ both 4, k 0 reads slot 2,
    // capture index 6.
    const size_t slot = static_cast<size_t>((captured_ - window + k) % window_) * kChannels;
    if (recent_[slot] != kept_[k * kChannels] || recent_[slot + 1] != kept_[k * kChannels + 1]) return false;
  }
  return true;
}

void LoopbackCheck::CapturedFrame(const int32_t* frame) {
  const uint64_t index = captured_++;
  if (decided_) {
    // The delay turns a capture index into a played index; frames at or past played_ are the tail
    // and are not emitted.
    const uint64_t playedIndex = index - outputFrom_;
    if (playedIndex >= played_) return;  // the tail's silence after what was played
    Emit(frame);
    if (!integrity_.aligned || !keepPlayed_) return;
    // kept_ starts with the played frame this capture should match; it is dropped once compared.
    if (frame[0] != kept_[0] || frame[1] != kept_[1]) {
      if (integrity_.mismatches++ == 0) integrity_.firstMismatch = playedIndex;
    }
    kept_.erase(kept_.begin(), kept_.begin() + kChannels);
    ++integrity_.compared;
    return;
  }
  std::copy_n(frame, kChannels, &recent_[static_cast<size_t>(index % window_) * kChannels]);
  // Only non-zero frames are held until the decision; the silent ones are made again when output.
  if (frame[0] != 0 || frame[1] != 0) held_.push_back({index, frame[0], frame[1]});
  // More sound before the start came round than any delay looked for explains.
  if (held_.size() > maxDelay_ + window_) return Decide(false, 0);
  if (start_ == kNone) return;
  // The window: `window_` played frames from the start, fewer when the signal ended sooner.
  const uint64_t after = played_ - start_;
  const uint64_t window = std::min<uint64_t>(window_, after);
  if (window < window_ && !playedAll_) return;
  // Example: with start_ 100, window 64 and maxDelay 1000, a match is tried from captured_ 164 and
  // given up at 1164.
  if (captured_ >= start_ + window && WindowMatches(window)) return Decide(true, window);
  if (captured_ >= start_ + maxDelay_ + window) Decide(false, 0);
}

void LoopbackCheck::Decide(bool aligned, uint64_t window) {
  decided_ = true;
  integrity_.aligned = aligned;
  if (aligned) {
    // Example: with captured_ 364 and window 64, at is 300, so with start_ 100 the delay is 200.
    const uint64_t at = captured_ - window;  // the capture frame where the start came round
    integrity_.delayFrames = at - start_;
    outputFrom_ = integrity_.delayFrames;
    // The silence played before the start against what came back at the delay; the window matched.
    for (const HeldFrame& held : held_) {
      if (held.index >= outputFrom_ && held.index < at && integrity_.mismatches++ == 0)
        integrity_.firstMismatch = held.index - outputFrom_;
    }
    // The silence before the start and the matched window both count as compared.
    integrity_.compared = start_ + window;
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(window * kChannels));
  } else {
    keepPlayed_ = false;
    kept_.clear();
  }
  // What was held goes out, the silent frames between as zeros.
  size_t next = 0;
  const int32_t silence[kChannels] = {0, 0};
  // Unaligned, outputFrom_ stays 0 and the capture goes out from its first frame; either way the
  // output stops at the played length.
  const uint64_t end = std::min(captured_, outputFrom_ + played_);
  for (uint64_t index = outputFrom_; index < end; ++index) {
    while (next < held_.size() && held_[next].index < index) ++next;
    if (next < held_.size() && held_[next].index == index) {
      const int32_t frame[kChannels] = {held_[next].left, held_[next].right};
      Emit(frame);
    } else {
      Emit(silence);
    }
  }
  held_ = {};
}

void LoopbackCheck::Emit(const int32_t* frame) {
  if (output_) output_(frame, 1);
}

Integrity LoopbackCheck::Finish() {
  if (start_ == kNone) integrity_.silent = true;
  // A check never decided finishes unaligned, and silent when nothing non-zero was played.
  if (!decided_) Decide(false, 0);
  return integrity_;
}

Integrity CompareLoopback(const std::vector<int32_t>& played, const std::vector<int32_t>& captured, uint32_t window) {
  // Taking maxDelay as both lengths together lets any delay fit; PlayedAll comes before the
  // capture, so a signal shorter than the window still decides.
  LoopbackCheck check(played.size() / kChannels + captured.size() / kChannels, window);
  check.Played(played.data(), played.size() / kChannels);
  check.PlayedAll();
  check.Captured(captured.data(), captured.size() / kChannels);
  return check.Finish();
}

}  // namespace wavestream
