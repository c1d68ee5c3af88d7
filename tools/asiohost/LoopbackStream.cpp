#include "LoopbackStream.h"

#include <asio.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>

namespace asiohost {

namespace {

LoopbackStream* g_active = nullptr;

// The loopback keeps the converters' 24 bits.
constexpr int32_t kSignificant = static_cast<int32_t>(0xFFFFFF00u);

// The vendor selector that makes the driver report the kernel's sample position, which shows missed halves.
constexpr int32_t kKernelPositions = 0x44673033;  // "Dg03"

}  // namespace

LoopbackStream::LoopbackStream(IASIO* driver, StreamSettings settings)
    : driver_(driver), settings_(std::move(settings)) {
  callbacks_ = {BufferSwitch, SampleRateChanged, Message, BufferSwitchTimeInfo};
  driver_->getChannels(&report_.inputs, &report_.outputs);
  driver_->getSampleRate(&report_.sampleRate);
  report_.bufferSize = settings_.bufferSize;
  for (int32_t c = 0; c < report_.inputs; ++c) buffers_.push_back({ASIOTrue, c, {nullptr, nullptr}});
  for (int32_t c = 0; c < report_.outputs; ++c) buffers_.push_back({ASIOFalse, c, {nullptr, nullptr}});
  const int32_t heard = std::min(report_.inputs, report_.outputs);
  report_.channelLatency.assign(static_cast<size_t>(std::max(heard, 0)), -1);
  for (int32_t c = 0; c < heard; ++c) {
    int64_t first = -1;
    if (settings_.playback.empty()) {
      first = 0;  // the signal is never silence
    } else {
      const size_t frames = settings_.playback.size() / static_cast<size_t>(report_.outputs);
      for (size_t f = 0; f < frames && first < 0; ++f)
        if (Played(c, f) != 0) first = static_cast<int64_t>(f);
    }
    firstSound_.push_back(first);
    report_.channelPlayed.push_back(first >= 0);
  }
}

LoopbackStream::~LoopbackStream() { Stop(); }

ASIOError LoopbackStream::Start() {
  if (g_active != nullptr) return ASE_InvalidParameter;
  g_active = this;
  driver_->future(kKernelPositions, nullptr);
  ASIOError result = driver_->createBuffers(buffers_.data(), static_cast<int32_t>(buffers_.size()), settings_.bufferSize,
                                            &callbacks_);
  created_ = result == ASE_OK;
  // The latencies depend on the buffer size: they hold once the buffers are made.
  if (created_) driver_->getLatencies(&report_.inputLatency, &report_.outputLatency);
  if (created_) result = driver_->start();
  started_ = result == ASE_OK;
  if (!started_) Stop();
  return result;
}

void LoopbackStream::Stop() {
  if (started_) driver_->stop();
  if (created_) driver_->disposeBuffers();
  started_ = created_ = false;
  if (g_active == this) g_active = nullptr;
}

namespace {

// A mixing hash of channel and frame: neighbouring frames and the two channels never look alike.
inline int32_t SignalAt(int32_t channel, uint64_t frame) {
  uint64_t x = frame * 2 + static_cast<uint64_t>(channel) + 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  int32_t sample = static_cast<int32_t>(x >> 32) & kSignificant;
  return sample != 0 ? sample : 0x100;
}

}  // namespace

int32_t LoopbackStream::Signal(int32_t channel, uint64_t frame) { return SignalAt(channel, frame); }

int32_t LoopbackStream::Played(int32_t channel, uint64_t frame) const {
  if (settings_.playback.empty()) return SignalAt(channel, frame);
  uint64_t index = frame * static_cast<uint64_t>(report_.outputs) + static_cast<uint64_t>(channel);
  return index < settings_.playback.size() ? settings_.playback[index] & kSignificant : 0;
}

void LoopbackStream::PlayedRun(int32_t channel, uint64_t firstFrame, int32_t* out, uint64_t frames) const {
  // Every unit's every channel goes through here twice a period (played, then checked), so the signal's
  // run is one loop without a call per sample.
  if (settings_.playback.empty()) {
    for (uint64_t i = 0; i < frames; ++i) out[i] = SignalAt(channel, firstFrame + i);
    return;
  }
  for (uint64_t i = 0; i < frames; ++i) out[i] = Played(channel, firstFrame + i);
}

void LoopbackStream::Check(int32_t channel, uint64_t frame, int32_t sample) {
  if (channel >= static_cast<int32_t>(report_.channelLatency.size())) return;
  // The first frame that is not silence is the output's first sound coming back (frame 0 of the signal,
  // which never is 0); the round trip is the distance to it. Every input is checked with the first one
  // found; each input's own is kept beside it, to tell an input that came back off from one that is wrong.
  const int64_t first = firstSound_[static_cast<size_t>(channel)];
  int64_t& own = report_.channelLatency[static_cast<size_t>(channel)];
  if (own < 0 && first >= 0 && sample != 0 && frame >= static_cast<uint64_t>(first)) {
    own = static_cast<int64_t>(frame) - first;
    if (report_.measuredLatency < 0) report_.measuredLatency = own;
  }
  const int64_t latency = report_.measuredLatency;
  if (latency < 0 || frame < static_cast<uint64_t>(latency)) return;
  int32_t expected = Played(channel, frame - static_cast<uint64_t>(latency));
  ++report_.samplesChecked;
  if (sample != expected) Mismatch(channel, frame, sample, expected);
}

void LoopbackStream::Mismatch(int32_t channel, uint64_t frame, int32_t sample, int32_t expected) {
  report_.lastErrorFrame = frame;
  if (report_.errors++ == 0) {
    char text[160];
    std::snprintf(text, sizeof text, "input %d frame %llu: %08X, expected %08X", channel,
                  static_cast<unsigned long long>(frame), static_cast<uint32_t>(sample), static_cast<uint32_t>(expected));
    report_.firstError = text;
  }
}

void LoopbackStream::CheckHalf(int32_t channel, uint64_t firstFrame, const int32_t* samples, uint64_t frames) {
  if (channel >= static_cast<int32_t>(report_.channelLatency.size())) return;
  // Sample by sample while the round trip, or this input's own, is still to be found.
  const int64_t first = firstSound_[static_cast<size_t>(channel)];
  const int64_t& own = report_.channelLatency[static_cast<size_t>(channel)];
  uint64_t i = 0;
  for (; i < frames && (report_.measuredLatency < 0 || (own < 0 && first >= 0)); ++i) {
    Check(channel, firstFrame + i, samples[i]);
  }
  if (i == frames) return;
  // Then the rest of the half against what was played one round trip earlier, as Check would.
  const uint64_t latency = static_cast<uint64_t>(report_.measuredLatency);
  if (firstFrame + i < latency) i = std::min(frames, latency - firstFrame);
  report_.samplesChecked += frames - i;
  expected_.resize(frames);
  PlayedRun(channel, firstFrame + i - latency, expected_.data(), frames - i);
  for (uint64_t k = 0; i < frames; ++i, ++k) {
    if (samples[i] != expected_[k]) Mismatch(channel, firstFrame + i, samples[i], expected_[k]);
  }
}

void LoopbackStream::Process(int32_t index, const ASIOTime* time) {
  const uint64_t frames = static_cast<uint64_t>(settings_.bufferSize);
  const uint64_t first = report_.bufferSwitches * frames;
  if (time != nullptr && (time->timeInfo.flags & kSamplePositionValid) != 0) {
    uint64_t position = uint64_t(time->timeInfo.samplePosition.hi) << 32 | time->timeInfo.samplePosition.lo;
    if (havePosition_ && position > lastPosition_ + frames + frames / 2)
      report_.missedSwitches += (position - lastPosition_ + frames / 2) / frames - 1;
    lastPosition_ = position;
    havePosition_ = true;
  }
  if (report_.bufferSwitches == 0 && settings_.firstSwitchDelayMs != 0) Sleep(settings_.firstSwitchDelayMs);
  ++report_.bufferSwitches;
  for (const ASIOBufferInfo& info : buffers_) {
    int32_t* half = static_cast<int32_t*>(info.buffers[index]);
    if (info.isInput) {
      CheckHalf(info.channelNum, first, half, frames);
    } else {
      PlayedRun(info.channelNum, first, half, frames);
    }
  }
  if (settings_.keepInput) {
    for (uint64_t i = 0; i < frames; ++i)
      for (const ASIOBufferInfo& info : buffers_)
        if (info.isInput) captured_.push_back(static_cast<int32_t*>(info.buffers[index])[i]);
  }
  driver_->outputReady();
}

void LoopbackStream::BufferSwitch(int32_t index, ASIOBool) {
  if (g_active != nullptr) g_active->Process(index, nullptr);
}

ASIOTime* LoopbackStream::BufferSwitchTimeInfo(ASIOTime* time, int32_t index, ASIOBool) {
  if (g_active != nullptr) g_active->Process(index, time);
  return nullptr;
}

void LoopbackStream::SampleRateChanged(ASIOSampleRate) {}

int32_t LoopbackStream::Message(int32_t selector, int32_t, void*, double*) {
  if (selector == kAsioSupportsTimeInfo) return 1;
  if (selector == kAsioResetRequest && g_active != nullptr) ++g_active->report_.resetRequests;
  return 0;
}

std::string RoundTripFault(const StreamReport& report) {
  std::string fault;
  int32_t reference = -1;
  for (size_t c = 0; c < report.channelLatency.size(); ++c) {
    if (c >= report.channelPlayed.size() || !report.channelPlayed[c]) continue;
    char text[96];
    const int64_t latency = report.channelLatency[c];
    if (latency < 0) {
      std::snprintf(text, sizeof text, "input %zu heard nothing", c);
    } else if (reference < 0) {
      reference = static_cast<int32_t>(c);
      continue;
    } else if (latency == report.channelLatency[static_cast<size_t>(reference)]) {
      continue;
    } else {
      std::snprintf(text, sizeof text, "input %zu came back after %lld frames, input %d after %lld", c,
                    static_cast<long long>(latency), reference,
                    static_cast<long long>(report.channelLatency[static_cast<size_t>(reference)]));
    }
    fault += fault.empty() ? text : std::string("; ") + text;
  }
  return fault;
}

}  // namespace asiohost
