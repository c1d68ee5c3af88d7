// The main job: the simulated machine with the product installed and its emulated interface plugged in.
// The operating system's audio engine (the audio stack client) plays a test signal through the render
// filter and records it back through the capture filter while the interface loops its output to its input,
// and the program reports whether what came back is what was played, sample for sample. Given a WAV file it
// plays that instead and writes what the capture filter returned to another.
//
//   wavestream [--real-time]                       the test signal at full and high speed, 44.1 and 48 kHz,
//                                                  16-bit and 32-bit containers
//   wavestream --in FILE.wav --out FILE.wav [--full-speed] [--real-time]
//   wavestream --help                              the usage and the exit codes
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <SimulatedMachine.h>
#include <sim/Clock.h>
#include <sim/MachineLevel.h>

#include "LoopbackSession.h"
#include "ToolReport.h"
#include "WaveFile.h"

namespace {

using namespace wavestream;

constexpr uint16_t kStereo = 2;

struct Arguments {
  std::string in, out;
  bool fullSpeed = false;
  bool realTime = false;
  bool help = false;
};

constexpr char kUsage[] =
    "usage: wavestream [--real-time]\n"
    "       wavestream --in FILE.wav --out FILE.wav [--full-speed] [--real-time]\n"
    "       wavestream --help\n";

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
    } else if (arg == "--help") {
      arguments->help = true;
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
void KeepResolution(int32_t* samples, size_t count, uint16_t container) {
  const uint32_t mask = container == 16 ? 0xFFFF0000u : 0xFFFFFF00u;
  for (size_t i = 0; i < count; ++i) samples[i] = static_cast<int32_t>(static_cast<uint32_t>(samples[i]) & mask);
}

// Prints what came back; false unless it came back sample-exact. A silent signal cannot be checked: said,
// and left to the caller.
bool Report(const char* label, uint64_t frames, const SessionResult& result, const Integrity& integrity) {
  if (!result.ok) {
    std::printf("  %-28s FAILED: %s\n", label, result.error.c_str());
    return false;
  }
  if (integrity.silent) {
    std::printf("  %-28s %llu frames played, all silent: nothing could be checked\n", label,
                static_cast<unsigned long long>(frames));
    return false;
  }
  if (!integrity.aligned) {
    std::printf("  %-28s FAILED: the played signal never came back (%llu frames captured)\n", label,
                static_cast<unsigned long long>(result.capturedFrames));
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
      std::printf("  the %s-speed interface: %s\n", full ? "full" : "high",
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
        const SessionResult result = RunLoopback(signal, options);
        allExact = Report(label, signal.size() / kStereo, result, CompareLoopback(signal, result.captured)) && allExact;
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

int Refuse(const std::string& reason) {
  std::fprintf(stderr, "wavestream: %s\n", reason.c_str());
  return wavefile::kExitFileRefused;
}

// The file a piece at a time, as played: mono on both outputs, at the resolution the pins' container keeps;
// every frame handed to the check as it goes out.
class FileSource {
 public:
  FileSource(wavefile::WaveReader& reader, uint16_t container, LoopbackCheck& check)
      : reader_(reader), container_(container), check_(check) {}

  size_t operator()(int32_t* samples, size_t frames) {
    size_t got = 0;
    if (reader_.Channels() == kStereo) {
      got = reader_.Read(samples, frames);
    } else {
      mono_.resize(frames);
      got = reader_.Read(mono_.data(), frames);
      for (size_t f = 0; f < got; ++f) samples[f * kStereo] = samples[f * kStereo + 1] = mono_[f];
    }
    KeepResolution(samples, got * kStereo, container_);
    if (got == 0) {
      check_.PlayedAll();
    } else {
      check_.Played(samples, got);
    }
    return got;
  }

 private:
  wavefile::WaveReader& reader_;
  const uint16_t container_;
  LoopbackCheck& check_;
  std::vector<int32_t> mono_;
};

// The file is streamed from its file and what came back to the output, each a piece at a time, and
// checked as it passes: a long file costs no more memory than a short one.
int RunFile(const Arguments& arguments) {
  wavefile::WaveReader reader;
  std::string error;
  if (!reader.Open(arguments.in, &error)) return Refuse(error);
  if (reader.Channels() != 1 && reader.Channels() != kStereo) {
    return Refuse(arguments.in + ": " + std::to_string(reader.Channels()) +
                  " channels: the interface plays mono or stereo");
  }
  if (reader.AvailableFrames() == 0) return Refuse(arguments.in + " holds no frames: nothing to play");
  if (!wavefile::CheckWritable(arguments.out, &error)) return Refuse(error);
  SessionOptions options;
  options.rate = reader.SampleRate();
  options.bits = reader.Bits() == 16 ? 16 : 32;
  options.manualClock = !arguments.realTime;

  machine::SimulatedMachine machine(Speed(arguments.fullSpeed));
  if (!machine.Ready()) {
    std::fprintf(stderr, "wavestream: %s\n", machine::SimulatedMachine::StartFailure().c_str());
    return wavefile::kExitFailed;
  }
  wavefile::WaveWriter writer;
  if (!writer.Open(arguments.out, reader.SampleRate(), kStereo, reader.Bits(), &error)) return Refuse(error);
  std::printf("Playing %s (%llu frames, %u Hz, %u-bit) through the render filter, recording the capture filter:\n",
              arguments.in.c_str(), static_cast<unsigned long long>(reader.AvailableFrames()), reader.SampleRate(),
              reader.Bits());
  // The loopback comes round in tens of milliseconds; a second is more than any delay to look for.
  LoopbackCheck check(options.rate, 64, [&](const int32_t* samples, size_t frames) { writer.Write(samples, frames); });
  FileSource source(reader, options.bits, check);
  const SessionResult result = StreamLoopback(
      std::ref(source), [&](const int32_t* samples, size_t frames) { check.Captured(samples, frames); }, options);
  const Integrity integrity = check.Finish();
  const bool exact = Report("loopback:", result.playedFrames, result, integrity);
  // Nothing came back: no output file, not even an empty one (the writer's temporary goes with it).
  if (!result.ok) {
    machine.Unload();
    return wavefile::kExitFailed;
  }
  if (!writer.Finish(&error)) {
    std::fprintf(stderr, "wavestream: %s\n", error.c_str());
    return wavefile::kExitFileRefused;
  }
  std::printf("Wrote what came back to %s.\n", arguments.out.c_str());
  const bool unloaded = machine.Unload();
  if (!unloaded) std::printf("  the driver left pool behind at unload\n");
  if (reader.MissingFrames() != 0) {
    std::printf("warning: %s is cut short: its data chunk claims %llu frames, the file holds %llu; those were "
                "played\n",
                arguments.in.c_str(), static_cast<unsigned long long>(reader.ClaimedFrames()),
                static_cast<unsigned long long>(reader.FramesRead()));
  }
  if (!unloaded || (!exact && !integrity.silent)) return wavefile::kExitFailed;
  return integrity.silent || reader.MissingFrames() != 0 ? wavefile::kExitNotChecked : wavefile::kExitClean;
}

}  // namespace

int main(int argc, char** argv) {
  wavefile::SetUpToolProcess();
  Arguments arguments;
  if (!Parse(argc, argv, &arguments)) {
    std::fprintf(stderr, "%s", kUsage);
    return wavefile::kExitUsage;
  }
  if (arguments.help) {
    std::printf("%s%s", kUsage, wavefile::ExitCodeTable());
    return wavefile::kExitClean;
  }
  if (!arguments.realTime) {
    sim::KeepToOneProcessor();
    sim::SetManualClock(true);
  }
  return arguments.in.empty() ? RunMatrix(arguments.realTime) : RunFile(arguments);
}
