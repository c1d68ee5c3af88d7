// asiohost, wavestream and panelrun run as programs, with the files and arguments a new user would give
// them: each case names what it runs, the exit code, a line the user must read and, for wavestream, whether
// the output file is written.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "ToolReport.h"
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

std::string Path(const std::string& name) { return vltest::ScratchFolder() + "/" + name; }

bool Exists(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file != nullptr) std::fclose(file);
  return file != nullptr;
}

// A stereo 16-bit file: `frames` frames of a square wave of `amplitude` (0: silence).
std::string WriteFile(const std::string& name, uint32_t rate, size_t frames, int32_t amplitude) {
  wavefile::WaveData wave{rate, 2, 16, {}};
  wave.samples.reserve(frames * 2);
  for (size_t f = 0; f < frames; ++f) {
    const int32_t sample = (f / 8) % 2 != 0 ? amplitude : -amplitude;
    wave.samples.push_back(sample);
    wave.samples.push_back(sample / 2);
  }
  const std::string path = Path(name);
  std::string error;
  EXPECT_TRUE(wavefile::WriteWave(path, wave, &error)) << error;
  return path;
}

constexpr int32_t kLoud = 0x20000000;

std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A loud 16-bit stereo file of 4800 frames with one thing wrong: `damage` changes its bytes (the data start
// at byte 44).
std::string Damaged(const std::string& name, const std::function<void(std::string&)>& damage) {
  const std::string path = WriteFile(name, 48000, 4800, kLoud);
  std::string bytes = ReadBytes(path);
  damage(bytes);
  WriteBytes(path, bytes);
  return path;
}

TEST(AsioHostProgram, SizesRatesAndFiles) {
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
      {"--rate 32000 --seconds 0.2", 1, "the interface runs at 44100, 48000, 88200 or 96000 Hz"},
      // Refused in one line before anything streams.
      {"--play " + testing::TempDir(), 3, "is a folder, not a WAV file"},
      {"--rate 48000.5", 2, "usage: asiohost"},
      {"--record " + testing::TempDir(), 3, "is a folder: cannot write a WAV file there"},
      // Three units have six outputs: a six-channel file plays on them.
      {"--units 3 --play " + [] {
         const std::string path = Path("six.wav");
         std::string error;
         EXPECT_TRUE(wavefile::WriteWave(path, {48000, 6, 16, std::vector<int32_t>(6 * 4800, kLoud)}, &error)) << error;
         return path;
       }(),
       0, "asiohost: every run clean"},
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

TEST(WavestreamProgram, ShortFilesComeBackAsPlayed) {
  struct Row {
    std::string what;
    std::string input;
    std::string says;
  };
  const Row rows[] = {
      {"a second's tenth", WriteFile("tenth.wav", 48000, 4800, kLoud), "4800 compared, 0 differ: sample-exact"},
      // Shorter than the window the capture is searched with: the whole file is the window.
      {"20 frames", WriteFile("short.wav", 48000, 20, kLoud), "20 compared, 0 differ: sample-exact"},
      {"1 frame", WriteFile("one.wav", 44100, 1, kLoud), "1 compared, 0 differ: sample-exact"},
      // The search starts where the sound does; the silence before it is compared too.
      {"silence first", [] {
         const std::string path = WriteFile("late.wav", 48000, 4800, kLoud);
         std::string bytes = ReadBytes(path);
         std::fill(bytes.begin() + 44, bytes.begin() + 44 + 4 * 3000, '\0');
         WriteBytes(path, bytes);
         return path;
       }(),
       "4800 compared, 0 differ: sample-exact"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string out = Path("out.wav");
    std::remove(out.c_str());
    const Ran ran = RunProgram(std::string(WAVESTREAM_FILE) + " --in " + row.input + " --out " + out);
    EXPECT_EQ(ran.exitCode, 0) << ran.output;
    EXPECT_NE(ran.output.find(row.says), std::string::npos) << ran.output;
    // What came back, from the frame where the file came round: the file itself.
    wavefile::WaveData played, written;
    std::string error;
    ASSERT_TRUE(wavefile::ReadWave(row.input, &played, &error)) << error;
    ASSERT_TRUE(wavefile::ReadWave(out, &written, &error)) << error;
    EXPECT_EQ(written.samples, played.samples);
  }
}

// Files either tool may be given, damaged or not playable: both say the same and exit with the same code
// from the table both print in their --help. wavestream writes what came back only when something played.
TEST(BothPrograms, DamagedAndUnplayableFilesAlike) {
  struct Row {
    std::string what;
    std::string input;
    int exitCode;
    std::string says;
    bool played;
  };
  const Row rows[] = {
      {"block align 8 for 16-bit stereo", Damaged("align.wav", [](std::string& b) { b[32] = 8; }), 3,
       "block align of 8 bytes does not match 2 channels of 16 bits (4 bytes a frame)", false},
      {"six channels", [] {
         const std::string path = Path("six.wav");
         std::string error;
         EXPECT_TRUE(wavefile::WriteWave(path, {48000, 6, 16, std::vector<int32_t>(6 * 480, kLoud)}, &error)) << error;
         return path;
       }(),
       3, "6 channels: the interface plays mono or stereo", false},
      {"no frames", WriteFile("none.wav", 48000, 0, 0), 3, "holds no frames: nothing to play", false},
      {"a folder", testing::TempDir(), 3, "is a folder, not a WAV file", false},
      {"22050 Hz", WriteFile("low.wav", 22050, 2205, kLoud), 1,
       "22050 Hz: the interface runs at 44100, 48000, 88200 or 96000 Hz", false},
      // Silence cannot be told from a lost signal: said plainly, neither clean nor failed.
      {"silence", WriteFile("silent.wav", 48000, 4800, 0), 4, "4800 frames played, all silent: nothing could be checked",
       true},
      // Half the data the chunk claims: played, and said.
      {"cut data chunk", Damaged("cut.wav", [](std::string& b) { b.resize(44 + 4 * 2400); }), 4,
       "is cut short: its data chunk claims 4800 frames, the file holds 2400; those were played", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string out = Path("out.wav");
    std::remove(out.c_str());
    const Ran wavestream = RunProgram(std::string(WAVESTREAM_FILE) + " --in " + row.input + " --out " + out);
    EXPECT_EQ(wavestream.exitCode, row.exitCode) << wavestream.output;
    EXPECT_NE(wavestream.output.find(row.says), std::string::npos) << wavestream.output;
    EXPECT_EQ(Exists(out), row.played) << wavestream.output;
    const Ran asiohost = RunProgram(std::string(ASIOHOST_FILE) + " --play " + row.input);
    EXPECT_EQ(asiohost.exitCode, row.exitCode) << asiohost.output;
    EXPECT_NE(asiohost.output.find(row.says), std::string::npos) << asiohost.output;
    EXPECT_EQ(asiohost.output.find("asiohost: playing") != std::string::npos, row.played) << asiohost.output;
  }
  // Outputs that cannot be written: refused in one line before anything streams.
  const std::string tenth = WriteFile("tenth.wav", 48000, 4800, kLoud);
  const std::pair<std::string, std::string> outputs[] = {
      {testing::TempDir(), "is a folder: cannot write a WAV file there"},
      {"/no-such-folder/out.wav", "the folder /no-such-folder does not exist"},
  };
  for (const auto& [out, says] : outputs) {
    SCOPED_TRACE(out);
    for (const std::string& command : {std::string(WAVESTREAM_FILE) + " --in " + tenth + " --out " + out,
                                       std::string(ASIOHOST_FILE) + " --play " + tenth + " --record " + out}) {
      const Ran ran = RunProgram(command);
      EXPECT_EQ(ran.exitCode, 3) << ran.output;
      EXPECT_NE(ran.output.find(says), std::string::npos) << ran.output;
      EXPECT_EQ(ran.output.find("compared"), std::string::npos) << "nothing streamed: " << ran.output;
      EXPECT_EQ(ran.output.find("samples checked"), std::string::npos) << "nothing streamed: " << ran.output;
    }
  }
  for (const char* program : {WAVESTREAM_FILE, ASIOHOST_FILE}) {
    const Ran ran = RunProgram(std::string(program) + " --help");
    EXPECT_EQ(ran.exitCode, 0) << ran.output;
    EXPECT_NE(ran.output.find(wavefile::ExitCodeTable()), std::string::npos) << ran.output;
  }
}

// Under a file-size limit (ulimit -f) the write that meets it fails as a full disk's does, in either program
// and whichever file it was: exit 3 with the path and the system's reason, the old output kept, nothing
// half-written beside it, and no machine folder left in the temporary folder.
TEST(BothPrograms, AWritePastTheFileSizeLimitFailsWithItsReasonAndLeavesNothingBehind) {
  const std::string folder = Path("size-limit");
  const std::string machines = folder + "/tmp";
  const std::string out = folder + "/out.wav";
  // Room for the libraries asiohost's machine is installed with, not for the inputs it records (32-bit
  // stereo) in a little longer.
  const uintmax_t room =
      std::max(std::filesystem::file_size(HALVERN_FILE), std::filesystem::file_size(SARNEL_FILE)) + 64 * 1024;
  const std::string seconds = std::to_string(static_cast<double>(room) / (8 * 48000) + 0.1);
  // What comes back of half a second (16-bit stereo) outgrows 64 KiB.
  const std::string half = WriteFile("half.wav", 48000, 24000, kLoud);
  const std::string tenth = WriteFile("tenth.wav", 48000, 4800, kLoud);
  struct Row {
    std::string what;
    uintmax_t limitBytes;
    std::string command;
    std::string says;
  };
  const Row rows[] = {
      {"asiohost's recorded inputs", room, std::string(ASIOHOST_FILE) + " --seconds " + seconds + " --record " + out,
       "asiohost: the inputs could not be written: cannot write " + out + ": File too large"},
      // Too little room for the libraries the installer copies, which asiohost cannot do without, or for the
      // fonts the machine offers, which wavestream does without.
      {"asiohost with no room for the machine's libraries", 64 * 1024,
       std::string(ASIOHOST_FILE) + " --play " + tenth + " --record " + out, "in the machine's folder: File too large"},
      {"wavestream's output", 64 * 1024, std::string(WAVESTREAM_FILE) + " --in " + half + " --out " + out,
       "wavestream: cannot write " + out + ": File too large"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(RunProgram("rm -rf " + folder + " && mkdir -p " + machines).exitCode, 0);
    WriteBytes(out, "the old file");
    // The shell's limit counts blocks of 512 bytes.
    const Ran ran = RunProgram("ulimit -f " + std::to_string(row.limitBytes / 512) + " && TMPDIR=" + machines + " " +
                               row.command);
    EXPECT_EQ(ran.exitCode, 3) << ran.output;
    EXPECT_NE(ran.output.find(row.says), std::string::npos) << ran.output;
    EXPECT_EQ(ReadBytes(out), "the old file");
    EXPECT_EQ(RunProgram("ls -A " + folder).output, "out.wav\ntmp\n") << "nothing half-written beside the output";
    EXPECT_EQ(RunProgram("ls -A " + machines).output, "") << "no machine folder left";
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
