// The ASIO test host: plugs the emulated interface (inputs looped back from its outputs) into the
// simulated machine, installs the product as its installer does, loads the ASIO driver as a host does and
// streams through it, checking every captured sample against what it played.
//
//   asiohost [--seconds S] [--rate HZ] [--buffer FRAMES] [--units N] [--all] [--realtime] [--play IN.wav]
//            [--record OUT.wav]
//
// By default it streams the test signal for 3 seconds at 48 kHz with the driver's preferred buffer size for
// the rate; --all streams at every rate the driver accepts with several buffer sizes. The machine's time is
// stepped as fast as the computer allows, so every buffer switch comes when due; --realtime runs it on the
// computer's clock instead, where a busy computer shows up as missed buffer switches, and a switch that
// comes too late for a unit as a missed half the driver reports. --play plays a 16-, 24-
// or 32-bit PCM file at its own rate instead of the test signal; --record writes what the inputs captured as
// a 32-bit file.
// --units plugs N units (up to five, each on a port of its own, each looping its outputs back); the driver
// must show every unit's channels, and every one is played and checked. Each run reports the process's
// CPU time per second of audio, what the units cost together.
// It exits 0 when every run checked samples and found no error; --help prints the exit codes, which
// wavestream shares.
#include <hardware/EmulatedInterface.h>
#include <SimulatedMachine.h>
#include <sim/Clock.h>
#include <sim/MachineLevel.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "HostSession.h"
#include "ProductInstall.h"
#include "ToolReport.h"
#include "WaveFile.h"

namespace {

// The machine has five ports.
constexpr int kMaxUnits = 5;
// Every unit has two inputs and two outputs.
constexpr int32_t kChannelsPerUnit = 2;

struct Options {
  double seconds = 3;
  double rate = 48000;
  int32_t bufferSize = 0;  // 0: the driver's preferred size at the rate
  int units = 1;
  bool all = false;
  bool realtime = false;
  std::string play;
  std::string record;
  bool help = false;
};

constexpr char kUsage[] =
    "usage: asiohost [--seconds S] [--rate HZ] [--buffer FRAMES] [--units N] [--all] [--realtime] "
    "[--play IN.wav] [--record OUT.wav] [--help]\n";

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    char* end = nullptr;
    if (std::strcmp(arg, "--all") == 0) {
      options->all = true;
      continue;
    }
    if (std::strcmp(arg, "--realtime") == 0) {
      options->realtime = true;
      continue;
    }
    if (std::strcmp(arg, "--help") == 0) {
      options->help = true;
      continue;
    }
    if (value == nullptr) return false;
    ++i;
    if (std::strcmp(arg, "--seconds") == 0) {
      options->seconds = std::strtod(value, &end);
      if (*end != 0 || !(options->seconds > 0 && options->seconds <= 3600)) return false;
    } else if (std::strcmp(arg, "--rate") == 0) {
      // Whole hertz: a fraction would be dropped on the way to the device.
      long rate = std::strtol(value, &end, 10);
      if (*end != 0 || rate <= 0 || rate > 1000000) return false;
      options->rate = static_cast<double>(rate);
    } else if (std::strcmp(arg, "--buffer") == 0) {
      long frames = std::strtol(value, &end, 10);
      if (*end != 0 || frames <= 0 || frames > 65536) return false;
      options->bufferSize = static_cast<int32_t>(frames);
    } else if (std::strcmp(arg, "--units") == 0) {
      long units = std::strtol(value, &end, 10);
      if (*end != 0 || units < 1 || units > kMaxUnits) return false;
      options->units = static_cast<int>(units);
    } else if (std::strcmp(arg, "--play") == 0) {
      options->play = value;
    } else if (std::strcmp(arg, "--record") == 0) {
      options->record = value;
    } else {
      return false;
    }
  }
  return true;
}

void PrintFacts(const asiohost::DriverFacts& facts) {
  std::printf("asiohost: driver \"%s\" version %d: %d inputs, %d outputs; buffers of %d to %d frames (preferred %d, "
              "granularity %d); rates",
              facts.name.c_str(), facts.version, facts.inputs, facts.outputs, facts.minSize, facts.maxSize,
              facts.preferredSize, facts.granularity);
  for (double rate : facts.rates) std::printf(" %.0f", rate);
  std::printf("\n");
}

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Whether the run is clean: samples were checked, none was wrong, and every input came back with the same
// round trip (an input a period off the others, or one that hears nothing, is a fault of its unit even when
// each sample it brings is right).
bool PrintReport(const asiohost::StreamReport& r, double seconds, double cpuSeconds) {
  const int32_t reported = r.inputLatency + r.outputLatency;
  std::printf(
      "  %6.0f Hz, %4d frames, %.1f s: %llu samples checked, %llu errors; round trip %lld frames measured, "
      "%d reported (input %d + output %d); %llu buffer switches, %llu missed, %u missed halves reported; "
      "%u reset requests\n",
      r.sampleRate, r.bufferSize, seconds, static_cast<unsigned long long>(r.samplesChecked),
      static_cast<unsigned long long>(r.errors), static_cast<long long>(r.measuredLatency), reported, r.inputLatency,
      r.outputLatency, static_cast<unsigned long long>(r.bufferSwitches),
      static_cast<unsigned long long>(r.missedSwitches), r.missedHalfReports, r.resetRequests);
  std::printf("    %d inputs and %d outputs checked; CPU %.1f ms per second of audio\n", r.inputs, r.outputs,
              1e3 * cpuSeconds / seconds);
  if (r.errors != 0) std::printf("    first error: %s\n", r.firstError.c_str());
  const std::string roundTrips = asiohost::RoundTripFault(r);
  if (!roundTrips.empty()) std::printf("    round trips differ: %s\n", roundTrips.c_str());
  return r.samplesChecked != 0 && r.errors == 0 && roundTrips.empty();
}

// The sizes the driver takes, as a host would tell its user: "64 to 2048 frames in steps of 32".
std::string SizesTaken(const asiohost::DriverFacts& facts) {
  char text[128];
  if (facts.minSize == facts.maxSize) {
    std::snprintf(text, sizeof text, "%d frames", facts.minSize);
  } else if (facts.granularity == -1) {
    std::snprintf(text, sizeof text, "%d to %d frames in powers of two", facts.minSize, facts.maxSize);
  } else {
    std::snprintf(text, sizeof text, "%d to %d frames in steps of %d", facts.minSize, facts.maxSize,
                  facts.granularity);
  }
  return text;
}

// Buffer sizes worth a run: the smallest, 64 frames, the preferred and the largest the driver accepts.
std::vector<int32_t> SizesToTry(const asiohost::DriverFacts& facts) {
  std::vector<int32_t> sizes;
  for (int32_t size : {facts.minSize, 64, facts.preferredSize, facts.maxSize})
    if (size >= facts.minSize && size <= facts.maxSize && std::find(sizes.begin(), sizes.end(), size) == sizes.end())
      sizes.push_back(size);
  std::sort(sizes.begin(), sizes.end());
  return sizes;
}

// The file's frames on the driver's outputs: channel c on output c; a mono file on every output.
std::vector<int32_t> ToOutputs(const wavefile::WaveData& wave, int32_t outputs) {
  const size_t frames = wave.samples.size() / wave.channels;
  std::vector<int32_t> played(frames * static_cast<size_t>(outputs), 0);
  for (size_t f = 0; f < frames; ++f)
    for (int32_t c = 0; c < outputs; ++c) {
      int32_t source = wave.channels == 1 ? 0 : c;
      if (source < wave.channels) played[f * outputs + c] = wave.samples[f * wave.channels + source];
    }
  return played;
}

int Refuse(const std::string& reason) {
  std::fprintf(stderr, "asiohost: %s\n", reason.c_str());
  return wavefile::kExitFileRefused;
}

}  // namespace

int main(int argc, char** argv) {
  wavefile::SetUpToolProcess();
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr, "%s", kUsage);
    return wavefile::kExitUsage;
  }
  if (options.help) {
    std::printf("%s%s", kUsage, wavefile::ExitCodeTable());
    return wavefile::kExitClean;
  }
  wavefile::WaveData playFile;
  std::string error;
  if (!options.play.empty()) {
    if (!wavefile::ReadWave(options.play, &playFile, &error)) return Refuse(error);
    // Every unit plays two channels; a file with more would be played in part.
    const int outputs = options.units * kChannelsPerUnit;
    if (playFile.channels != 1 && playFile.channels > outputs) {
      return Refuse(options.play + ": " + std::to_string(playFile.channels) + " channels: " +
                    (options.units == 1 ? std::string("the interface plays mono or stereo")
                                        : std::to_string(options.units) + " units play mono or up to " +
                                              std::to_string(outputs) + " channels"));
    }
    if (playFile.samples.empty()) return Refuse(options.play + " holds no frames: nothing to play");
    options.rate = playFile.sampleRate;
  }
  if (!options.record.empty() && !wavefile::CheckWritable(options.record, &error)) return Refuse(error);

  if (!options.realtime) sim::KeepToOneProcessor();
  sim::SetManualClock(!options.realtime);
  machine::SimulatedMachine machine;
  if (!machine.Ready()) {
    std::fprintf(stderr, "asiohost: %s\n", machine::SimulatedMachine::StartFailure().c_str());
    return wavefile::kExitFailed;
  }
  for (int unit = 1; unit < options.units; ++unit) {
    if (!machine.PlugUnit()) {
      std::fprintf(stderr, "asiohost: unit %d: %s\n", unit + 1, machine::SimulatedMachine::StartFailure().c_str());
      return wavefile::kExitFailed;
    }
  }
  if (!asiohost::InstallProduct(SARNEL_FILE, HALVERN_FILE, &error)) {
    std::fprintf(stderr, "asiohost: %s\n", error.c_str());
    return wavefile::kExitFileRefused;
  }
  bool clean = true;
  std::string unwritten;  // why the inputs could not be written, the path with it
  const bool silentFile = !options.play.empty() && std::all_of(playFile.samples.begin(), playFile.samples.end(),
                                                                [](int32_t sample) { return sample == 0; });
  {
    asiohost::HostSession session(asiohost::kDriverName);
    if (!session.Open()) {
      std::fprintf(stderr, "asiohost: %s\n", session.Error().c_str());
      return wavefile::kExitFailed;
    }
    const asiohost::DriverFacts facts = session.Facts();
    PrintFacts(facts);
    if (facts.inputs != options.units * kChannelsPerUnit || facts.outputs != options.units * kChannelsPerUnit) {
      std::fprintf(stderr, "asiohost: %d units plugged, but the driver shows %d inputs and %d outputs\n",
                   options.units, facts.inputs, facts.outputs);
      return wavefile::kExitFailed;
    }

    struct Run {
      double rate;
      int32_t bufferSize;
    };
    std::vector<Run> runs;
    if (options.all) {
      for (double rate : facts.rates) {
        if (!session.SetSampleRate(rate)) {
          std::printf("  %6.0f Hz: %s\n", rate, session.Error().c_str());
          clean = false;
          continue;
        }
        for (int32_t size : SizesToTry(session.Facts())) runs.push_back({rate, size});
      }
    } else if (!session.SetSampleRate(options.rate)) {
      const std::vector<uint32_t> rates(facts.rates.begin(), facts.rates.end());
      std::printf("  %6.0f Hz: the driver refused %.0f Hz: the interface runs at %s (%s)\n", options.rate,
                  options.rate, wavefile::RateList(rates).c_str(), session.Error().c_str());
      clean = false;
    } else {
      // The sizes the driver takes depend on the rate.
      runs.push_back({options.rate, options.bufferSize != 0 ? options.bufferSize : session.Facts().preferredSize});
    }

    asiohost::StreamSettings settings;
    double seconds = options.seconds;
    if (!options.play.empty() && !runs.empty()) {
      settings.playback = ToOutputs(playFile, facts.outputs);
      // The whole file and its way back through the loopback.
      seconds = double(playFile.samples.size() / playFile.channels) / playFile.sampleRate + 0.5;
      std::printf("asiohost: playing %s (%u channels, %u Hz)\n", options.play.c_str(), playFile.channels,
                  playFile.sampleRate);
    }
    settings.keepInput = !options.record.empty();

    for (const Run& run : runs) {
      settings.bufferSize = run.bufferSize;
      asiohost::StreamReport report;
      bool streamed = false;
      auto stream = [&] { streamed = session.Stream(run.rate, settings, seconds, &report); };
      const double cpuBefore = ProcessCpuSeconds();
      if (options.realtime) {
        stream();
      } else {
        asiohost::RunOnHostThread(stream, seconds + 10);
      }
      const double cpuSeconds = ProcessCpuSeconds() - cpuBefore;
      if (!streamed) {
        std::printf("  %6.0f Hz, %4d frames: %s\n", run.rate, run.bufferSize, session.Error().c_str());
        if (session.Error().rfind("createBuffers/start answered -998", 0) == 0) {
          const asiohost::DriverFacts facts = session.Facts();
          std::printf("    at %.0f Hz the driver takes %s (preferred %d)\n", run.rate, SizesTaken(facts).c_str(),
                      facts.preferredSize);
        }
        clean = false;
        continue;
      }
      const bool checked = PrintReport(report, seconds, cpuSeconds);
      if (silentFile) {
        // Silence comes back as silence, and there is no way to tell it from a lost signal.
        std::printf("    %zu frames played, all silent: nothing could be checked\n",
                    playFile.samples.size() / playFile.channels);
      } else {
        clean = checked && clean;
      }
      if (!options.record.empty()) {
        wavefile::WaveData captured{static_cast<uint32_t>(report.sampleRate), static_cast<uint16_t>(report.inputs), 32,
                                    session.Captured()};
        if (!wavefile::WriteWave(options.record, captured, &error)) {
          unwritten = error;
        } else {
          std::printf("asiohost: inputs written to %s\n", options.record.c_str());
        }
      }
    }
  }
  if (!machine.Unload()) {
    std::fprintf(stderr, "asiohost: the driver left pool behind\n");
    clean = false;
  }
  if (playFile.missingFrames != 0) {
    std::printf("warning: %s is cut short: its data chunk claims %llu frames, the file holds %zu; those were played\n",
                options.play.c_str(), static_cast<unsigned long long>(playFile.samples.size() / playFile.channels +
                                                                       playFile.missingFrames),
                playFile.samples.size() / playFile.channels);
  }
  const bool notChecked = silentFile || playFile.missingFrames != 0;
  // A write that failed is said with the path and the system's reason, also when a run failed as well.
  const std::string notWritten = "the inputs could not be written: " + unwritten;
  if (!clean && !unwritten.empty()) std::printf("asiohost: %s\n", notWritten.c_str());
  std::printf("asiohost: %s\n", !clean                       ? "FAILED"
                                 : !unwritten.empty()         ? notWritten.c_str()
                                 : silentFile                 ? "the file is silent: nothing could be checked"
                                 : notChecked                 ? "every run clean, but the file is cut short"
                                                              : "every run clean");
  if (!clean) return wavefile::kExitFailed;
  if (!unwritten.empty()) return wavefile::kExitFileRefused;
  return notChecked ? wavefile::kExitNotChecked : wavefile::kExitClean;
}
