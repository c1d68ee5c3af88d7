#include "LoopbackSession.h"

#include <windows.h>

#include <AudioStackClient.h>
#include <DriverStartFailures.h>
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
  wave.Format.nBlockAlign = static_cast<WORD>(kChannels * bits / 8);
  wave.Format.nAvgBytesPerSec = wave.Format.nBlockAlign * rate;
  wave.Format.wBitsPerSample = bits;
  wave.Format.cbSize = WAVEFORMATEXTENSIBLE_EXTRA;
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
  for (size_t i = 0; i + width <= length; i += width) {
    uint32_t value = 0;
    for (size_t b = 0; b < width; ++b) value |= static_cast<uint32_t>(bytes[i + b]) << (8 * (4 - width + b));
    out->push_back(static_cast<int32_t>(value));
  }
}

// A pin's state change waits for the device (stopping waits for its transfers to come home), and the device
// needs time to pass: with the manual clock the call runs on a machine thread while this one steps the clock.
bool WhileTimePasses(bool manualClock, const std::function<bool()>& call) {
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
  for (uint32_t rate : {8000u, 11025u, 16000u, 22050u, 32000u, 44100u, 48000u, 88200u, 96000u, 176400u, 192000u}) {
    if (render.ProposeFormat(0, PinFormat(rate, bits))) rates.push_back(rate);
  }
  return rates;
}

// Why the render pin was not made: the rate, when the pin takes others.
std::string RenderPinRefused(audiostack::AudioStackClient& render, const SessionOptions& options) {
  const DWORD error = render.LastError();
  const std::vector<uint32_t> rates = RatesTaken(render, options.bits);
  if (rates.empty() || std::find(rates.begin(), rates.end(), options.rate) != rates.end()) {
    return Describe("creating the render pin", error);
  }
  std::string text = "the render pin refused " + std::to_string(options.rate) + " Hz: the interface runs at ";
  for (size_t i = 0; i < rates.size(); ++i) {
    text += std::to_string(rates[i]) + (i + 2 < rates.size() ? ", " : i + 2 == rates.size() ? " or " : " Hz");
  }
  return text;
}

}  // namespace

std::vector<int32_t> TestSignal(uint32_t rate, uint32_t frames, uint16_t bits) {
  const int shift = 32 - bits;
  const double full = std::ldexp(1.0, bits - 1) - 1;
  std::vector<int32_t> signal(static_cast<size_t>(frames) * kChannels);
  uint32_t lfsr = 0xACE1u;
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t c = 0; c < kChannels; ++c) {
      lfsr = (lfsr >> 1) ^ (-(lfsr & 1u) & 0xB400u);
      const double tone = std::sin(2 * kPi * (c ? 1499.0 : 997.0) * f / rate) * (c ? 0.25 : 0.5);
      const int32_t dither = static_cast<int32_t>(lfsr & 0xFF) - 128;
      const int32_t value = static_cast<int32_t>(std::lround(tone * full)) + dither;
      signal[static_cast<size_t>(f) * kChannels + c] = static_cast<int32_t>(static_cast<uint32_t>(value) << shift);
    }
  }
  return signal;
}

SessionResult RunLoopback(const std::vector<int32_t>& play, const SessionOptions& options) {
  SessionResult result;
  std::vector<std::u16string> renderPaths = audiostack::FilterPaths(KSCATEGORY_RENDER);
  std::vector<std::u16string> capturePaths = audiostack::FilterPaths(KSCATEGORY_CAPTURE);
  if (renderPaths.empty() || capturePaths.empty()) {
    result.error = "the system lists no render or no capture filter";
    const std::string why = audiostack::DriverStartFailureText();
    if (!why.empty()) result.error += "; " + why;
    return result;
  }
  audiostack::AudioStackClient render(renderPaths[0]);
  audiostack::AudioStackClient capture(capturePaths[0]);
  const std::vector<BYTE> format = PinFormat(options.rate, options.bits);
  if (!render.IsOpen() || !capture.IsOpen()) {
    result.error = Describe("opening the filters", render.IsOpen() ? capture.LastError() : render.LastError());
    return result;
  }
  if (!render.CreatePin(0, format)) {
    result.error = RenderPinRefused(render, options);
    return result;
  }
  if (!capture.CreatePin(0, format)) {
    result.error = Describe("creating the capture pin", capture.LastError());
    return result;
  }
  // The render pin sets the device's rate; the capture pin then runs at it.
  if (!WhileTimePasses(options.manualClock,
                       [&] { return render.SetState(KSSTATE_RUN) && capture.SetState(KSSTATE_RUN); })) {
    result.error = Describe("running the pins", render.LastError() ? render.LastError() : capture.LastError());
    return result;
  }

  const uint32_t bufferFrames = options.bufferFrames ? options.bufferFrames : options.rate / 100;
  const uint32_t bufferMs = std::max(1u, bufferFrames * 1000 / options.rate);
  const size_t bufferSamples = static_cast<size_t>(bufferFrames) * kChannels;
  const size_t bufferBytes = bufferSamples * options.bits / 8;
  const size_t tailSamples = static_cast<size_t>(options.rate) * options.tailMs / 1000 * kChannels;
  const size_t totalSamples = play.size() + tailSamples;
  const std::vector<int32_t> silence(bufferSamples, 0);
  size_t sent = 0;
  const DWORD waitMs = options.manualClock ? 0 : bufferMs * 4;

  auto submitRender = [&] {
    const size_t take = std::min(bufferSamples, totalSamples - sent);
    std::vector<int32_t> chunk(take, 0);
    if (sent < play.size()) std::copy_n(play.begin() + sent, std::min(take, play.size() - sent), chunk.begin());
    render.SubmitRender(Pack(chunk.data(), chunk.size(), options.bits));
    sent += take;
  };
  for (uint32_t i = 0; i < options.buffersQueued; ++i) {
    capture.SubmitCapture(static_cast<ULONG>(bufferBytes));
    if (sent < totalSamples) submitRender();
  }
  // The capture runs until it holds as many frames as were sent, and more than the loopback delay.
  const size_t wanted = totalSamples;
  // Held once at its full length: growing it by doubling would copy it over and over and keep up to twice
  // its size. A last buffer may run past the length asked for.
  result.captured.reserve(wanted + bufferSamples);
  uint64_t idleRounds = 0;
  while (result.captured.size() < wanted && idleRounds < 1000) {
    if (options.manualClock) sim::AdvanceClock(static_cast<sim::Ticks>(bufferMs) * sim::kTicksPerMillisecond / 2);
    bool progress = false;
    audiostack::CompletedFrame frame;
    while (capture.Collect(&frame, waitMs)) {
      progress = true;
      if (frame.error != ERROR_SUCCESS) {
        ++result.failedBuffers;
      } else {
        ++result.captureBuffers;
      }
      Unpack(frame.data.data(), frame.dataUsed, options.bits, &result.captured);
      capture.SubmitCapture(static_cast<ULONG>(bufferBytes));
    }
    while (render.Collect(&frame, 0)) {
      progress = true;
      if (frame.error != ERROR_SUCCESS) {
        ++result.failedBuffers;
      } else {
        ++result.renderBuffers;
      }
      if (sent < totalSamples) submitRender();
    }
    idleRounds = progress ? 0 : idleRounds + 1;
  }
  WhileTimePasses(options.manualClock, [&] {
    render.ClosePin();
    capture.ClosePin();
    return true;
  });
  if (result.captured.size() < wanted) {
    result.error = "the capture stopped after " + std::to_string(result.captured.size() / kChannels) + " frames";
    return result;
  }
  result.ok = result.failedBuffers == 0;
  if (!result.ok) result.error = std::to_string(result.failedBuffers) + " buffers failed";
  return result;
}

Integrity CompareLoopback(const std::vector<int32_t>& played, const std::vector<int32_t>& captured, uint32_t window) {
  Integrity integrity;
  const size_t playedFrames = played.size() / kChannels;
  const size_t capturedFrames = captured.size() / kChannels;
  // The window starts where the played signal first leaves silence: silence matches anywhere.
  size_t start = 0;
  while (start < playedFrames && played[start * kChannels] == 0 && played[start * kChannels + 1] == 0) ++start;
  if (start == playedFrames) {
    integrity.silent = true;
    return integrity;
  }
  // A signal shorter than the window is looked for whole.
  window = static_cast<uint32_t>(std::min<size_t>(window, playedFrames - start));
  const size_t windowSamples = static_cast<size_t>(window) * kChannels;
  const auto first = played.begin() + start * kChannels;
  for (size_t at = start; at + window <= capturedFrames; ++at) {
    if (std::equal(first, first + windowSamples, captured.begin() + at * kChannels)) {
      integrity.aligned = true;
      integrity.delayFrames = at - start;
      break;
    }
  }
  if (!integrity.aligned) return integrity;
  const size_t frames = std::min(playedFrames, capturedFrames - integrity.delayFrames);
  integrity.compared = frames;
  for (size_t f = 0; f < frames; ++f) {
    const size_t p = f * kChannels, c = (f + integrity.delayFrames) * kChannels;
    if (played[p] != captured[c] || played[p + 1] != captured[c + 1]) {
      if (integrity.mismatches++ == 0) integrity.firstMismatch = f;
    }
  }
  return integrity;
}

}  // namespace wavestream
