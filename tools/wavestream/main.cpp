// The main job: the simulated machine with the product installed and its emulated interface plugged in.
// The operating system's audio engine (the audio stack client) plays a test signal through the render
// filter and records it back through the capture filter while the interface loops its output to its input,
// and the program reports whether what came back is what was played, sample for sample. Given a WAV file it
// plays that instead and writes what the capture filter returned to another.
//
//   wavestream [--real-time]                       the test signal at full and high speed, 44.1 and 48 kHz,
//                                                  16-bit and 32-bit containers
//   wavestream --in FILE.wav --out FILE.wav [--full-speed] [--real-time]
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <SimulatedMachine.h>
#include <sim/Clock.h>
#include <sim/MachineLevel.h>

#include "LoopbackSession.h"
#include "WaveFile.h"

namespace {

using namespace wavestream;

constexpr uint16_t kStereo = 2;

struct Arguments {
  std::string in, out;
  bool fullSpeed = false;
  bool realTime = false;
};

bool Parse(int argc, char** argv, Arguments* arguments) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--in" && i + 1 < argc) {
      arguments->in = argv[++i];
    } else if (arg == "--out" && i + 1 < argc) {
      arguments->out = argv[++i];
    } else if (arg == "--full-speed") {
      arguments->fullSpeed = true;
    } else if (arg == "--real-time") {
      arguments->realTime = true;
    } else {
      return false;
    }
  }
  return arguments->in.empty() == arguments->out.empty();
}

hw::InterfaceOptions Speed(bool full) {
  hw::InterfaceOptions options;
  options.speed = full ? hw::UsbSpeed::Full : hw::UsbSpeed::High;
  return options;
}

// Cuts samples to the resolution a container keeps: 16 bits, or 24 valid bits in 32.
void KeepResolution(std::vector<int32_t>* samples, uint16_t container) {
  const uint32_t mask = container == 16 ? 0xFFFF0000u : 0xFFFFFF00u;
  for (int32_t& sample : *samples) sample = static_cast<int32_t>(static_cast<uint32_t>(sample) & mask);
}

bool Report(const char* label, const std::vector<int32_t>& played, const SessionResult& result) {
  if (!result.ok) {
    std::printf("  %-28s FAILED: %s\n", label, result.error.c_str());
    return false;
  }
  const Integrity integrity = CompareLoopback(played, result.captured);
  const uint64_t frames = played.size() / kStereo;
  if (integrity.silent) {
    // Not a failure: silence comes back as silence, and there is no way to tell it from a lost signal.
    std::printf("  %-28s %llu frames played, all silent: the file cannot be checked\n", label,
                static_cast<unsigned long long>(frames));
    return true;
  }
  if (!integrity.aligned) {
    std::printf("  %-28s FAILED: the played signal never came back (%llu frames captured)\n", label,
                static_cast<unsigned long long>(result.captured.size() / kStereo));
    return false;
  }
  const bool exact = integrity.mismatches == 0 && integrity.compared == frames;
  std::printf("  %-28s %llu frames played, loopback delay %llu frames, %llu compared, %llu differ%s\n", label,
              static_cast<unsigned long long>(frames), static_cast<unsigned long long>(integrity.delayFrames),
              static_cast<unsigned long long>(integrity.compared),
              static_cast<unsigned long long>(integrity.mismatches), exact ? ": sample-exact" : "");
  if (integrity.mismatches) {
    std::printf("  %-28s first difference at played frame %llu\n", "",
                static_cast<unsigned long long>(integrity.firstMismatch));
  }
  return exact;
}

int RunMatrix(bool realTime) {
  std::printf("Loopback through the render and capture filters (the interface returns what it plays):\n");
  bool allExact = true;
  for (bool full : {true, false}) {
    machine::SimulatedMachine machine(Speed(full));
    if (!machine.Ready()) {
      std::printf("  the %s-speed interface did not start: %s\n", full ? "full" : "high",
                  machine::SimulatedMachine::StartFailure().c_str());
      return 1;
    }
    for (uint32_t rate : {44100u, 48000u}) {
      for (uint16_t bits : {uint16_t(16), uint16_t(32)}) {
        SessionOptions options;
        options.rate = rate;
        options.bits = bits;
        options.manualClock = !realTime;
        const std::vector<int32_t> signal = TestSignal(rate, rate, bits == 16 ? 16 : 24);
        char label[64];
        std::snprintf(label, sizeof(label), "%s speed, %u Hz, %u-bit:", full ? "full" : "high", rate, bits);
        allExact = Report(label, signal, RunLoopback(signal, options)) && allExact;
      }
    }
    if (!machine.Unload()) {
      std::printf("  the driver left pool behind at unload\n");
      allExact = false;
    }
  }
  std::printf(allExact ? "Every stream came back sample-exact.\n" : "Some streams did not come back intact.\n");
  return allExact ? 0 : 1;
}

int RunFile(const Arguments& arguments) {
  wavefile::WaveData input;
  std::string error;
  if (!wavefile::ReadWave(arguments.in, &input, &error) || !wavefile::CheckWritable(arguments.out, &error)) {
    std::fprintf(stderr, "wavestream: %s\n", error.c_str());
    return 2;
  }
  if (input.channels != 1 && input.channels != kStereo) {
    std::fprintf(stderr, "wavestream: %u channels: the interface plays mono or stereo\n", input.channels);
    return 2;
  }
  // The file is held once, as it is played: a long file costs its length and no more. Mono plays on both
  // outputs.
  const size_t inputFrames = input.samples.size() / input.channels;
  std::vector<int32_t> played;
  if (input.channels == 1) {
    played.reserve(input.samples.size() * kStereo);
    for (int32_t sample : input.samples) played.insert(played.end(), {sample, sample});
    input.samples = {};
  } else {
    played = std::move(input.samples);
  }
  SessionOptions options;
  options.rate = input.sampleRate;
  options.bits = input.bits == 16 ? 16 : 32;
  options.manualClock = !arguments.realTime;
  KeepResolution(&played, options.bits);

  machine::SimulatedMachine machine(Speed(arguments.fullSpeed));
  if (!machine.Ready()) {
    std::fprintf(stderr, "wavestream: %s\n", machine::SimulatedMachine::StartFailure().c_str());
    return 1;
  }
  std::printf("Playing %s (%zu frames, %u Hz, %u-bit) through the render filter, recording the capture filter:\n",
              arguments.in.c_str(), inputFrames, input.sampleRate, input.bits);
  SessionResult result = RunLoopback(played, options);
  const bool exact = Report("loopback:", played, result);
  if (!result.ok) {
    // Nothing came back: no output file, not even an empty one.
    machine.Unload();
    return 1;
  }
  const Integrity integrity = CompareLoopback(played, result.captured);
  wavefile::WaveData output;
  output.sampleRate = input.sampleRate;
  output.channels = kStereo;
  output.bits = input.bits;
  // From the frame where the played file came round, as long as the file; cut out of the capture in place.
  const size_t from = integrity.aligned ? integrity.delayFrames * kStereo : 0;
  const size_t length = std::min(played.size(), result.captured.size() > from ? result.captured.size() - from : 0);
  output.samples = std::move(result.captured);
  output.samples.resize(from + length);
  output.samples.erase(output.samples.begin(), output.samples.begin() + static_cast<std::ptrdiff_t>(from));
  if (!wavefile::WriteWave(arguments.out, output, &error)) {
    std::fprintf(stderr, "wavestream: %s\n", error.c_str());
    return 2;
  }
  std::printf("Wrote what came back to %s.\n", arguments.out.c_str());
  return exact && machine.Unload() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  if (!Parse(argc, argv, &arguments)) {
    std::fprintf(stderr, "usage: wavestream [--real-time]\n"
                         "       wavestream --in FILE.wav --out FILE.wav [--full-speed] [--real-time]\n");
    return 2;
  }
  if (!arguments.realTime) {
    sim::KeepToOneProcessor();
    sim::SetManualClock(true);
  }
  return arguments.in.empty() ? RunMatrix(arguments.realTime) : RunFile(arguments);
}
