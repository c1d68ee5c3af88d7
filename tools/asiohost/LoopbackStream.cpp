#include "LoopbackStream.h"

#include <asio.h>
#include <windows.h>

#include <sim/MachineThread.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

namespace asiohost {

namespace {

LoopbackStream* g_active = nullptr;

// The loopback keeps the converters' 24 bits.
constexpr int32_t kSignificant = static_cast<int32_t>(0xFFFFFF00u);

// The vendor selector that makes the driver report the kernel's sample position, which shows missed halves.
constexpr int32_t kKernelPositions = 0x44673033;  // "Dg03"
// The vendor selector that switches on the driver's status messages, and the message of a missed output half.
constexpr int32_t kStatusMessages = 0x50543035;  // "PT05"
constexpr int32_t kOutputMissedMessage = 201;

}  // namespace

LoopbackStream::LoopbackStream(IASIO* driver, StreamSettings settings)
    : driver_(driver), settings_(std::move(settings)) {
  callbacks_ = {BufferSwitch, SampleRateChanged, Message, BufferSwitchTimeInfo};
  driver_->getChannels(&report_.inputs, &report_.outputs);
  driver_->getSampleRate(&report_.sampleRate);
  report_.bufferSize = settings_.bufferSize;
  std::vector<int32_t> channels = settings_.channels;
  if (channels.empty())
    for (int32_t c = 0; c < std::max(report_.inputs, report_.outputs); ++c) channels.push_back(c);
  for (int32_t c : channels)
    if (c < report_.inputs) buffers_.push_back({ASIOTrue, c, {nullptr, nullptr}});
  for (int32_t c : channels)
    if (c < report_.outputs) buffers_.push_back({ASIOFalse, c, {nullptr, nullptr}});
  const int32_t heard = std::min(report_.inputs, report_.outputs);
  report_.channelLatency.assign(static_cast<size_t>(std::max(heard, 0)), -1);
  judgements_.resize(static_cast<size_t>(std::max(heard, 0)));
  for (int32_t c = 0; c < heard; ++c) {
    int64_t first = -1;
    if (settings_.playback.empty()) {
      first = 0;  // the signal is never silence
    } else {
      const size_t frames = settings_.playback.size() / static_cast<size_t>(report_.outputs);
      for (size_t f = 0; f < frames && first < 0; ++f)
        if (Played(c, f) != 0) first = static_cast<int64_t>(f);
    }
    // An output without a buffer plays nothing, and its input has none to be heard in.
    if (std::find(channels.begin(), channels.end(), c) == channels.end()) first = -1;
    firstSound_.push_back(first);
    report_.channelPlayed.push_back(first >= 0);
  }
  // Room for a round trip of several thousand frames and the search's reach around it: a longer one is
  // still checked, with its played samples made anew.
  historyFrames_ = std::bit_ceil(8 * static_cast<uint64_t>(std::max(settings_.bufferSize, 1)) + 8192);
  history_.assign(static_cast<size_t>(std::max(heard, 0)), std::vector<int32_t>(historyFrames_));
}

LoopbackStream::~LoopbackStream() { Stop(); }

ASIOError LoopbackStream::Start() {
  if (g_active != nullptr) return ASE_InvalidParameter;
  g_active = this;
  if (settings_.order == HostOrder::kInputsAfterTheCallback || settings_.order == HostOrder::kNoOutputReady) {
    readWake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    readDone_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    readerEnd_ = false;
    reader_ = std::make_unique<sim::MachineThread>("asio host reader", [this] { RunReader(); });
  }
  driver_->future(kKernelPositions, nullptr);
  uint32_t statusMessages = 1;
  driver_->future(kStatusMessages, &statusMessages);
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
  // The buffers stay until the last half is read.
  EndReader();
  if (created_) driver_->disposeBuffers();
  if (started_) Judge();
  started_ = created_ = false;
  if (g_active == this) g_active = nullptr;
}

namespace {

// A mixing hash of channel and frame, a bijection of 32 bits: neighbouring frames and the two channels never
// look alike, and nothing repeats within 2^31 frames. Its steps are 32 bits wide so that a run of it is
// made several samples at a time (SignalRun).
constexpr uint32_t kMixFirst = 0x7FEB352Du, kMixSecond = 0x846CA68Bu;

template <typename T>
inline T Mix32(T x) {
  x ^= x >> 16;
  x *= kMixFirst;
  x ^= x >> 15;
  x *= kMixSecond;
  x ^= x >> 16;
  return x;
}

inline uint32_t SignalKey(int32_t channel, uint64_t frame) {
  return static_cast<uint32_t>(frame * 2 + static_cast<uint64_t>(channel)) + 0x9E3779B9u;
}

inline int32_t SignalAt(int32_t channel, uint64_t frame) {
  const int32_t sample = static_cast<int32_t>(Mix32(SignalKey(channel, frame))) & kSignificant;
  return sample != 0 ? sample : 0x100;
}

#if defined(__x86_64__)
// Eight samples at a time where the processor has AVX2, whose 32-bit multiply is one instruction (the
// baseline's takes several). The same steps as Mix32, written out: a function without the target would
// take the 256-bit lanes through memory.
__attribute__((target("avx2"))) uint64_t SignalRunAvx2(int32_t channel, uint64_t firstFrame, int32_t* out,
                                                       uint64_t frames) {
  using Lanes = uint32_t __attribute__((vector_size(32)));
  Lanes key = Lanes{0, 2, 4, 6, 8, 10, 12, 14} + SignalKey(channel, firstFrame);
  uint64_t i = 0;
  for (; i + 8 <= frames; i += 8, key += 16) {
    Lanes x = key;
    x ^= x >> 16;
    x *= kMixFirst;
    x ^= x >> 15;
    x *= kMixSecond;
    x ^= x >> 16;
    x &= static_cast<uint32_t>(kSignificant);
    x |= __builtin_convertvector(x == 0, Lanes) & 0x100u;
    std::memcpy(out + i, &x, sizeof x);
  }
  return i;
}

bool HasAvx2() {
  static const bool offered = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return offered;
}
#endif

// SignalAt for `frames` frames from `firstFrame` on.
void SignalRunOf(int32_t channel, uint64_t firstFrame, int32_t* out, uint64_t frames) {
  uint64_t i = 0;
#if defined(__x86_64__)
  if (HasAvx2()) i = SignalRunAvx2(channel, firstFrame, out, frames);
#endif
  using Lanes = uint32_t __attribute__((vector_size(16)));
  Lanes key = Lanes{0, 2, 4, 6} + SignalKey(channel, firstFrame + i);
  for (; i + 4 <= frames; i += 4, key += 8) {
    Lanes sample = Mix32(key) & static_cast<uint32_t>(kSignificant);
    sample |= __builtin_convertvector(sample == 0, Lanes) & 0x100u;
    std::memcpy(out + i, &sample, sizeof sample);
  }
  for (; i < frames; ++i) out[i] = SignalAt(channel, firstFrame + i);
}

}  // namespace

int32_t LoopbackStream::Signal(int32_t channel, uint64_t frame) { return SignalAt(channel, frame); }

void LoopbackStream::SignalRun(int32_t channel, uint64_t firstFrame, int32_t* out, uint64_t frames) {
  SignalRunOf(channel, firstFrame, out, frames);
}

int32_t LoopbackStream::Played(int32_t channel, uint64_t frame) const {
  if (settings_.playback.empty()) return SignalAt(channel, frame);
  uint64_t index = frame * static_cast<uint64_t>(report_.outputs) + static_cast<uint64_t>(channel);
  return index < settings_.playback.size() ? settings_.playback[index] & kSignificant : 0;
}

void LoopbackStream::PlayedRun(int32_t channel, uint64_t firstFrame, int32_t* out, uint64_t frames) const {
  // Every unit's every channel goes through here each period.
  if (settings_.playback.empty()) {
    SignalRunOf(channel, firstFrame, out, frames);
    return;
  }
  for (uint64_t i = 0; i < frames; ++i) out[i] = Played(channel, firstFrame + i);
}

bool LoopbackStream::Remembered(int32_t channel, uint64_t frame, uint64_t frames, const int32_t** run1,
                                uint64_t* length1, const int32_t** run2) const {
  if (static_cast<size_t>(channel) >= history_.size() || frame + frames > playedFrames_ ||
      frame + historyFrames_ < playedFrames_ + static_cast<uint64_t>(settings_.bufferSize)) {
    return false;
  }
  const int32_t* ring = history_[static_cast<size_t>(channel)].data();
  const uint64_t at = frame & (historyFrames_ - 1);
  *run1 = ring + at;
  *length1 = std::min(frames, historyFrames_ - at);
  *run2 = ring;
  return true;
}

LoopbackStream::HalfCheck LoopbackStream::CheckAt(int32_t channel, uint64_t firstFrame, const int32_t* samples,
                                                  uint64_t from, uint64_t frames, int64_t latency) {
  HalfCheck check;
  // Frames from before the first output frame came back are not checked.
  const uint64_t back = static_cast<uint64_t>(latency);
  if (firstFrame + from < back) from = std::min(frames, back - firstFrame);
  check.checked = frames - from;
  if (from == frames) return check;
  // Every unit's every channel goes through here each period: the samples its output played, as the ring
  // kept them (made anew only when it no longer holds them), then a compare.
  const uint64_t count = frames - from;
  const int32_t* run1;
  const int32_t* run2;
  uint64_t length1;
  if (!Remembered(channel, firstFrame + from - back, count, &run1, &length1, &run2)) {
    expected_.resize(count);
    PlayedRun(channel, firstFrame + from - back, expected_.data(), count);
    run1 = expected_.data();
    length1 = count;
  }
  auto compare = [&](const int32_t* expected, uint64_t at, uint64_t length) {
    // Almost every half is right: a block compare says so; only a wrong one is gone through sample by sample.
    // The played samples are taken for sound (the signal is never silence).
    if (std::memcmp(samples + at, expected, length * sizeof(int32_t)) == 0) {
      check.sounding += length;
      return;
    }
    for (uint64_t i = at, k = 0; k < length; ++i, ++k) {
      check.sounding += samples[i] != 0;
      if (samples[i] == expected[k]) continue;
      check.soundingMismatches += samples[i] != 0;
      if (check.mismatches++ == 0) {
        check.firstFrame = firstFrame + i;
        check.sample = samples[i];
        check.expected = expected[k];
      }
    }
  };
  compare(run1, from, length1);
  if (length1 < count) compare(run2, from + length1, count - length1);
  return check;
}

int64_t LoopbackStream::SearchRoundTrip(int32_t channel, uint64_t firstFrame, const int32_t* samples, uint64_t frames,
                                        int64_t around) {
  // The half's first sound names the played frame it is (the signal never repeats nearby); the whole half
  // must then agree. A half replayed or lost is a few buffers off at most.
  uint64_t i = 0;
  while (i < frames && samples[i] == 0) ++i;
  if (i == frames) return -1;
  const int64_t reach = 4 * static_cast<int64_t>(settings_.bufferSize) + 256;
  const int64_t frame = static_cast<int64_t>(firstFrame + i);
  for (int64_t latency = std::max<int64_t>(0, around - reach); latency <= around + reach; ++latency) {
    if (latency == around || latency > frame || Played(channel, static_cast<uint64_t>(frame - latency)) != samples[i])
      continue;
    if (CheckAt(channel, firstFrame, samples, 0, frames, latency).mismatches == 0) return latency;
  }
  return -1;
}

void LoopbackStream::CheckHalf(int32_t channel, uint64_t firstFrame, const int32_t* samples, uint64_t frames) {
  if (channel >= static_cast<int32_t>(judgements_.size())) return;
  InputJudgement& input = judgements_[static_cast<size_t>(channel)];
  // The first frame that is not silence is the output's first sound coming back (frame 0 of the signal,
  // which never is 0); the round trip is the distance to it, until the halves vote otherwise. Frames
  // before it are not checked.
  const int64_t first = firstSound_[static_cast<size_t>(channel)];
  uint64_t from = 0;
  if (input.leader < 0) {
    if (first < 0) return;
    while (from < frames && (samples[from] == 0 || firstFrame + from < static_cast<uint64_t>(first))) ++from;
    if (from == frames) return;
    input.leader = static_cast<int64_t>(firstFrame + from) - first;
  }
  int64_t latency = input.leader;
  HalfCheck check = CheckAt(channel, firstFrame, samples, from, frames, latency);
  if (check.mismatches != 0) {
    const int64_t found = SearchRoundTrip(channel, firstFrame, samples, frames, latency);
    if (found >= 0) {
      latency = found;
      check = CheckAt(channel, firstFrame, samples, from, frames, latency);
    }
  }
  report_.samplesChecked += check.checked;
  if (check.checked == 0) return;
  if (check.mismatches != 0) {
    broken_.push_back({channel, latency, firstFrame + frames - 1, check});
    return;
  }
  auto vote = std::find_if(input.votes.begin(), input.votes.end(), [&](const Vote& v) { return v.latency == latency; });
  const uint64_t firstChecked = firstFrame + frames - check.checked;
  if (vote == input.votes.end()) {
    input.votes.push_back({latency, 0, 0, 0, firstChecked, samples[frames - check.checked], 0});
    vote = input.votes.end() - 1;
  }
  ++vote->halves;
  vote->checked += check.checked;
  vote->sounding += check.sounding;
  vote->lastFrame = firstFrame + frames - 1;
  // The input follows the round trip most of its halves came back whole with.
  uint64_t leading = 0;
  for (const Vote& v : input.votes)
    if (v.latency == input.leader) leading = v.halves;
  if (vote->halves > leading) input.leader = latency;
}

void LoopbackStream::Judge() {
  if (judged_) return;
  judged_ = true;
  // The session's round trip: the one most halves of all inputs came back whole with; without any, the
  // first input's first sound.
  std::vector<std::pair<int64_t, uint64_t>> totals;
  for (const InputJudgement& input : judgements_) {
    for (const Vote& v : input.votes) {
      auto total = std::find_if(totals.begin(), totals.end(), [&](const auto& t) { return t.first == v.latency; });
      if (total == totals.end())
        totals.push_back({v.latency, v.halves});
      else
        total->second += v.halves;
    }
  }
  int64_t session = -1;
  uint64_t most = 0;
  for (const auto& [latency, halves] : totals) {
    if (halves > most) {
      most = halves;
      session = latency;
    }
  }
  for (size_t c = 0; c < judgements_.size(); ++c) {
    const InputJudgement& input = judgements_[c];
    int64_t own = input.leader;
    uint64_t ownHalves = 0;
    for (const Vote& v : input.votes) {
      if (v.halves > ownHalves || (v.halves == ownHalves && v.latency == session)) {
        ownHalves = v.halves;
        own = v.latency;
      }
    }
    report_.channelLatency[c] = own;
    if (session < 0) session = own;
  }
  report_.measuredLatency = session;

  // The errors against it: a half that came back whole with another round trip counts every sample it was
  // checked with; a broken half its mismatches when it was checked with the session's, else all of them.
  struct Error {
    uint64_t frame;
    int32_t channel, sample, expected;
  };
  std::vector<Error> firsts;
  auto count = [&](int32_t channel, uint64_t errors, uint64_t sounding, uint64_t lastFrame, Error first) {
    if (errors == 0) return;
    report_.errors += errors;
    report_.soundingErrors += sounding;
    report_.lastErrorFrame = std::max(report_.lastErrorFrame, lastFrame);
    first.channel = channel;
    firsts.push_back(first);
  };
  for (size_t c = 0; c < judgements_.size(); ++c) {
    const int32_t channel = static_cast<int32_t>(c);
    for (const Vote& v : judgements_[c].votes) {
      if (v.latency == session) continue;
      const int32_t expected = static_cast<int64_t>(v.firstFrame) >= session
                                   ? Played(channel, v.firstFrame - static_cast<uint64_t>(session))
                                   : 0;
      count(channel, v.checked, v.sounding, v.lastFrame, {v.firstFrame, channel, v.firstSample, expected});
    }
  }
  for (const BrokenHalf& half : broken_) {
    const HalfCheck& check = half.check;
    const bool atSession = half.judgedAt == session;
    count(half.channel, atSession ? check.mismatches : check.checked,
          atSession ? check.soundingMismatches : check.sounding, half.lastFrame,
          {check.firstFrame, half.channel, check.sample, check.expected});
  }
  if (!firsts.empty()) {
    const Error& first = *std::min_element(firsts.begin(), firsts.end(), [](const Error& a, const Error& b) {
      return a.frame != b.frame ? a.frame < b.frame : a.channel < b.channel;
    });
    char text[160];
    std::snprintf(text, sizeof text, "input %d frame %llu: %08X, expected %08X", first.channel,
                  static_cast<unsigned long long>(first.frame), static_cast<uint32_t>(first.sample),
                  static_cast<uint32_t>(first.expected));
    report_.firstError = text;
  }
}

void LoopbackStream::Process(int32_t index, const ASIOTime* time) {
  const uint64_t frames = static_cast<uint64_t>(settings_.bufferSize);
  if (time != nullptr && (time->timeInfo.flags & kSamplePositionValid) != 0) {
    uint64_t position = uint64_t(time->timeInfo.samplePosition.hi) << 32 | time->timeInfo.samplePosition.lo;
    if (havePosition_ && position > lastPosition_ + frames + frames / 2)
      report_.missedSwitches += (position - lastPosition_ + frames / 2) / frames - 1;
    lastPosition_ = position;
    havePosition_ = true;
  }
  // Numbered by the switches: a late switch moves the driver's position on, but under a busy computer the
  // halves mostly keep their order (numbering by the position put the halves in flight off instead). A
  // half the driver did skip moves the later ones, which then come back whole with another round trip and
  // still count as the halves that did.
  const uint64_t first = report_.bufferSwitches * frames;
  // The reader is done with the last half before this switch touches what it counts.
  if (readPending_) WaitForSingleObject(readDone_, INFINITE);
  readPending_ = false;
  if (report_.bufferSwitches == settings_.delayedSwitch && settings_.switchDelayMs != 0) Sleep(settings_.switchDelayMs);
  ++report_.bufferSwitches;
  if (settings_.order == HostOrder::kInputsFirst) ReadInputs(index, first);
  for (const ASIOBufferInfo& info : buffers_) {
    if (info.isInput) continue;
    int32_t* half = static_cast<int32_t*>(info.buffers[index]);
    PlayedRun(info.channelNum, first, half, frames);
    if (static_cast<size_t>(info.channelNum) < history_.size()) {
      int32_t* ring = history_[static_cast<size_t>(info.channelNum)].data();
      const uint64_t at = first & (historyFrames_ - 1);
      const uint64_t length1 = std::min(frames, historyFrames_ - at);
      std::memcpy(ring + at, half, length1 * sizeof(int32_t));
      std::memcpy(ring, half + length1, (frames - length1) * sizeof(int32_t));
    }
  }
  playedFrames_ = first + frames;
  if (settings_.order != HostOrder::kNoOutputReady) driver_->outputReady();
  if (settings_.order == HostOrder::kInputsAfterOutputReady) ReadInputs(index, first);
  if (reader_ != nullptr) {
    readIndex_ = index;
    readFirstFrame_ = first;
    readPending_ = true;
    SetEvent(readWake_);
  }
}

void LoopbackStream::ReadInputs(int32_t index, uint64_t firstFrame) {
  const uint64_t frames = static_cast<uint64_t>(settings_.bufferSize);
  for (const ASIOBufferInfo& info : buffers_)
    if (info.isInput) CheckHalf(info.channelNum, firstFrame, static_cast<int32_t*>(info.buffers[index]), frames);
  if (settings_.keepInput) {
    for (uint64_t i = 0; i < frames; ++i)
      for (const ASIOBufferInfo& info : buffers_)
        if (info.isInput) captured_.push_back(static_cast<int32_t*>(info.buffers[index])[i]);
  }
}

// Waits on the machine's own event, so a reader with nothing to read lets the machine settle: woken by a
// callback, it reads before the clock moves on to the next switch.
void LoopbackStream::RunReader() {
  for (;;) {
    WaitForSingleObject(readWake_, INFINITE);
    if (readerEnd_) return;
    ReadInputs(readIndex_, readFirstFrame_);
    SetEvent(readDone_);
  }
}

void LoopbackStream::EndReader() {
  if (reader_ == nullptr) return;
  if (readPending_) WaitForSingleObject(readDone_, INFINITE);
  readPending_ = false;
  readerEnd_ = true;
  SetEvent(readWake_);
  reader_.reset();
  CloseHandle(readWake_);
  CloseHandle(readDone_);
  readWake_ = readDone_ = nullptr;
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
  if (selector == kOutputMissedMessage && g_active != nullptr) ++g_active->report_.missedHalfReports;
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
