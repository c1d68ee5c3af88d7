// asiohost, wavestream and panelrun run as programs, with the files and arguments a new user would give
// them: each case names what it runs, the exit code, a line the user must read and, for wavestream, whether
// the output file is written.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "WaveFile.h"

namespace {

struct Ran {
  int exitCode = -1;
  std::string output;  // standard output and error
};

Ran RunProgram(const std::string& command) {
  Ran ran;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return ran;
  char chunk[4096];
  while (size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) ran.output.append(chunk, n);
  const int status = pclose(pipe);
  ran.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

std::string Path(const std::string& name) { return testing::TempDir() + "/" + name; }

bool Exists(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file != nullptr) std::fclose(file);
  return file != nullptr;
}

// A stereo 16-bit file: `frames` frames of a square wave of `amplitude` (0: silence).
std::string WriteFile(const std::string& name, uint32_t rate, size_t frames, int32_t amplitude) {
  wavefile::WaveData wave{rate, 2, 16, {}};
  for (size_t f = 0; f < frames; ++f) {
    const int32_t sample = (f / 8) % 2 != 0 ? amplitude : -amplitude;
    wave.samples.insert(wave.samples.end(), {sample, sample / 2});
  }
  const std::string path = Path(name);
  std::string error;
  EXPECT_TRUE(wavefile::WriteWave(path, wave, &error)) << error;
  return path;
}

constexpr int32_t kLoud = 0x20000000;

TEST(AsioHostProgram, SizesRatesAndFiles) {
  const std::string empty = WriteFile("empty.wav", 48000, 0, 0);
  struct Row {
    std::string arguments;
    int exitCode;
    std::string says;
  };
  const Row rows[] = {
      // Without --buffer the driver's preferred size for the rate is used, at every rate.
      {"--rate 96000 --seconds 0.2", 0, "asiohost: every run clean"},
      {"--rate 88200 --seconds 0.2", 0, "asiohost: every run clean"},
      {"--rate 44100 --seconds 0.2", 0, "asiohost: every run clean"},
      // 64 frames is below the smallest size at 96 kHz: the refusal says which sizes the driver takes.
      {"--rate 96000 --buffer 64 --seconds 0.2", 1, "at 96000 Hz the driver takes 128 to 4096 frames in steps of 64"},
      {"--buffer 100 --seconds 0.2", 1, "at 48000 Hz the driver takes 64 to 4096 frames in steps of 32"},
      {"--play " + empty, 1, "holds no frames: nothing to play"},
      // Refused in one line before anything streams.
      {"--play " + testing::TempDir(), 1, "is a folder, not a WAV file"},
      {"--rate 48000.5", 2, "usage: asiohost"},
      {"--record " + testing::TempDir(), 1, "is a folder: cannot write a WAV file there"},
      {"--record /proc/no-such-folder/out.wav", 1, "cannot write /proc/no-such-folder/out.wav"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments);
    const Ran ran = RunProgram(std::string(ASIOHOST_FILE) + " " + row.arguments);
    EXPECT_EQ(ran.exitCode, row.exitCode) << ran.output;
    EXPECT_NE(ran.output.find(row.says), std::string::npos) << ran.output;
    if (row.exitCode != 0) {
      EXPECT_EQ(ran.output.find("samples checked"), std::string::npos) << "nothing streamed: " << ran.output;
    }
  }
}

TEST(WavestreamProgram, ShortSilentAndRefusedFiles) {
  struct Row {
    std::string what;
    std::string input;
    int exitCode;
    std::string says;
    bool writesOutput;
  };
  const Row rows[] = {
      {"a second's tenth", WriteFile("tenth.wav", 48000, 4800, kLoud), 0, "4800 compared, 0 differ: sample-exact",
       true},
      // Shorter than the window the capture is searched with: the whole file is the window.
      {"20 frames", WriteFile("short.wav", 48000, 20, kLoud), 0, "20 compared, 0 differ: sample-exact", true},
      {"1 frame", WriteFile("one.wav", 44100, 1, kLoud), 0, "1 compared, 0 differ: sample-exact", true},
      // Silence cannot be told from a lost signal: said plainly, not failed.
      {"silence", WriteFile("silent.wav", 48000, 4800, 0), 0, "all silent: the file cannot be checked", true},
      {"no frames", WriteFile("none.wav", 48000, 0, 0), 0, "all silent: the file cannot be checked", true},
      // A rate the interface does not run at: said with the rates it does, and no output file.
      {"22050 Hz", WriteFile("low.wav", 22050, 2205, kLoud), 1,
       "the render pin refused 22050 Hz: the interface runs at 44100, 48000, 88200 or 96000 Hz", false},
      // Refused in one line before anything streams.
      {"a folder to read", testing::TempDir(), 2, "is a folder, not a WAV file", false},
  };
  // Outputs that cannot be written: refused in one line before anything streams.
  const std::string tenth = Path("tenth.wav");
  for (const std::string& out : {testing::TempDir(), std::string("/proc/no-such-folder/out.wav")}) {
    SCOPED_TRACE(out);
    const Ran ran = RunProgram(std::string(WAVESTREAM_FILE) + " --in " + tenth + " --out " + out);
    EXPECT_EQ(ran.exitCode, 2) << ran.output;
    EXPECT_NE(ran.output.find("wavestream: "), std::string::npos) << ran.output;
    EXPECT_EQ(ran.output.find("compared"), std::string::npos) << "nothing streamed: " << ran.output;
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string out = Path("out.wav");
    std::remove(out.c_str());
    const Ran ran = RunProgram(std::string(WAVESTREAM_FILE) + " --in " + row.input + " --out " + out);
    EXPECT_EQ(ran.exitCode, row.exitCode) << ran.output;
    EXPECT_NE(ran.output.find(row.says), std::string::npos) << ran.output;
    EXPECT_EQ(Exists(out), row.writesOutput) << ran.output;
  }
}

// What panelrun answers before it starts a machine: its usage, and the options it refuses. Run in a folder
// of their own, so a picture written by mistake (a "--help" file) shows.
TEST(PanelRunProgram, HelpAndRefusedOptionsStartNothing) {
  const std::string folder = Path("panelrun-options");
  ASSERT_EQ(RunProgram("rm -rf " + folder + " && mkdir -p " + folder).exitCode, 0);
  struct Row {
    std::string arguments;
    int exitCode;
    std::string says;
  };
  const Row rows[] = {
      {"--help", 0, "panelrun --keep-open     the panel on the display (DISPLAY) until you close it"},
      {"-h", 0, "usage: panelrun [PICTURE.png]"},
      {"--bogus", 2, "panelrun: --bogus: not an option of panelrun"},
      {"one.png two.png", 2, "panelrun: two.png: not an option of panelrun"},
      {"--keep-open one.png", 2, "--keep-open runs no script and writes no picture"},
      // Headless there is nobody to close the window: refused, not run for ever.
      {"--keep-open", 2, "--keep-open needs a display: set DISPLAY"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments);
    const Ran ran = RunProgram("cd " + folder + " && env -u DISPLAY " + PANELRUN_FILE + " " + row.arguments);
    EXPECT_EQ(ran.exitCode, row.exitCode) << ran.output;
    EXPECT_NE(ran.output.find(row.says), std::string::npos) << ran.output;
    EXPECT_EQ(ran.output.find("panel: "), std::string::npos) << "no panel ran: " << ran.output;
  }
  EXPECT_EQ(RunProgram("test -z \"$(ls -A " + folder + ")\"").exitCode, 0) << "no file written in " << folder;
}

}  // namespace
