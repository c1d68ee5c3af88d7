// Fuzzes the WAV reader with arbitrary file bytes: a read stays inside the bytes (the address sanitizer sees
// the input's exact size), and the same bytes are read from memory, from a file and from a pipe, which
// shows no size. Readings that decide alike agree on everything they give: rate, channels, width, samples
// and missing frames. Memory and a file decide alike, and so does a pipe short enough that the reader's
// look-ahead holds all of it and sees it end (a longer one decides by what it has seen, and may differ).
// Nor does a file's reading hang on where the pieces its look-ahead reads start. What the reader accepts
// the writer writes, and that file reads back as the same format and samples, none missing.
//
// The reader looks 1 MiB ahead and reads a file's headers past that where they lie. Built with
// WAVE_FUZZ_RUNS (fuzz_wave_file_runs), an input may describe such a file compactly: "\xFFrun", a byte n, a
// 24-bit count (low byte first) and n % 8 + 1 bytes stand for those bytes repeated count times, everything
// else for itself. Such a file takes tens of times as long to read as a small one, so the small ones are
// fuzzed apart, their bytes as they come (fuzz_wave_file).
#include <WaveFile.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifndef WAVE_FUZZ_RUNS
#define WAVE_FUZZ_RUNS 0
#endif

namespace {

constexpr bool kRuns = WAVE_FUZZ_RUNS;
constexpr size_t kLookAhead = 1 << 20;
// Twice the look-ahead, so a file's walk may read headers well past it; a run that would grow the file
// further is cut there (under the sanitizers, unoptimised, each MiB costs tens of milliseconds to read).
constexpr size_t kMaxFile = 2 * kLookAhead;
constexpr uint8_t kRun[] = {0xFF, 'r', 'u', 'n'};

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// The file an input stands for.
std::vector<uint8_t> Expand(const uint8_t* data, size_t size) {
  if (!kRuns) return std::vector<uint8_t>(data, data + size);
  std::vector<uint8_t> file;
  size_t at = 0;
  while (at < size && file.size() < kMaxFile) {
    if (size - at >= sizeof kRun + 4 && std::memcmp(data + at, kRun, sizeof kRun) == 0) {
      const uint8_t* run = data + at + sizeof kRun;
      const size_t length = std::min<size_t>(run[0] % 8 + 1, size - at - sizeof kRun - 4);
      const size_t count = run[1] | run[2] << 8 | run[3] << 16;
      const size_t start = file.size();
      const size_t total = std::min(count * length, kMaxFile - start);
      file.resize(start + total);
      // The pattern once, then what is there again until the run is whole.
      for (size_t done = 0; done < total;) {
        const size_t more = std::min(done == 0 ? length : done, total - done);
        std::memcpy(&file[start + done], done == 0 ? run + 4 : &file[start], more);
        done += more;
      }
      at += sizeof kRun + 4 + length;
    } else {
      file.push_back(data[at++]);
    }
  }
  return file;
}

bool operator==(const wavefile::WaveData& a, const wavefile::WaveData& b) {
  return a.sampleRate == b.sampleRate && a.channels == b.channels && a.bits == b.bits && a.samples == b.samples &&
         a.missingFrames == b.missingFrames;
}

struct Reading {
  bool read = false;
  wavefile::WaveData wave;
  bool operator==(const Reading& other) const { return read == other.read && (!read || wave == other.wave); }
};

Reading FromMemory(const std::vector<uint8_t>& bytes) {
  Reading reading;
  std::string error;
  reading.read = wavefile::ParseWave("fuzz.wav", bytes, &reading.wave, &error);
  Check(reading.read || !error.empty());
  return reading;
}

// A file of the process's own, so no disk is touched.
Reading FromFile(const std::vector<uint8_t>& bytes) {
  Reading reading;
  const int fd = memfd_create("fuzz.wav", MFD_CLOEXEC);
  Check(fd >= 0);
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    Check(written > 0);
    done += static_cast<size_t>(written);
  }
  std::string error;
  reading.read = wavefile::ReadWave("/proc/self/fd/" + std::to_string(fd), &reading.wave, &error);
  close(fd);
  return reading;
}

// As a tool reads a pipe it is given. Bytes that fit in the pipe are all in it before the reader starts; more
// are written by another thread as the reader takes them, which gives up where the reader stops early. (A
// thread costs milliseconds under the sanitizers.)
Reading FromPipe(const std::vector<uint8_t>& bytes) {
  Reading reading;
  int ends[2];
  Check(pipe2(ends, O_CLOEXEC) == 0);
  const int room = fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(std::max<size_t>(bytes.size(), 4096)));
  auto send = [&] {
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t written = write(ends[1], bytes.data() + done, bytes.size() - done);
      if (written <= 0) break;
      done += static_cast<size_t>(written);
    }
    close(ends[1]);
  };
  std::thread writer;
  if (room >= static_cast<int>(bytes.size())) {
    send();
  } else {
    writer = std::thread(send);
  }
  std::string error;
  reading.read = wavefile::ReadWave("/proc/self/fd/" + std::to_string(ends[0]), &reading.wave, &error);
  close(ends[0]);
  if (writer.joinable()) writer.join();
  return reading;
}

// Where the writer makes its files: TMPDIR, else in memory where the machine has a place for it (the writer
// syncs each file before it names it), else /tmp; a folder with no room for a file passes it on to the next.
// Each file has a name made for it alone (mkstemp, so two processes never meet) and is gone again before it
// is judged, so a finding leaves nothing behind.
std::vector<std::string> g_folders;

// A name of its own in `folder`, its empty file made; empty when the folder takes none.
std::string NewName(const std::string& folder) {
  std::string name = folder + "/fuzz_wave_file.XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) return {};
  close(fd);
  return name;
}

// Whether `folder` can take `bytes` of a plain file now: a writer that failed where it cannot met the
// machine's limit (a full folder), not a fault of its own.
bool FolderTakes(const std::string& folder, size_t bytes) {
  const std::string probe = NewName(folder);
  if (probe.empty()) return false;
  FILE* file = std::fopen(probe.c_str(), "wb");
  bool took = false;
  if (file != nullptr) {
    const std::vector<char> zeros(bytes);
    took = std::fwrite(zeros.data(), 1, bytes, file) == bytes && std::fflush(file) == 0;
    took = std::fclose(file) == 0 && took;
  }
  std::remove(probe.c_str());
  return took;
}

// What the writer makes of an accepted reading, read back; false when no folder had room for it.
bool Rewritten(const wavefile::WaveData& wave, wavefile::WaveData* again) {
  // The header and the data (a pad byte after odd data).
  const size_t bytes = 44 + wave.samples.size() * (wave.bits / 8) + (wave.samples.size() * (wave.bits / 8)) % 2;
  for (const std::string& folder : g_folders) {
    const std::string name = NewName(folder);
    std::string error = "no name could be made";
    if (name.empty() || !wavefile::WriteWave(name, wave, &error)) {
      if (!name.empty()) std::remove(name.c_str());
      std::fprintf(stderr, "the writer refused an accepted reading in %s: %s\n", folder.c_str(), error.c_str());
      Check(!FolderTakes(folder, bytes));
      continue;
    }
    const bool read = wavefile::ReadWave(name, again, &error);
    std::remove(name.c_str());
    if (!read) std::fprintf(stderr, "the written file did not read back: %s\n", error.c_str());
    Check(read);
    return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::signal(SIGPIPE, SIG_IGN);  // a pipe's writer whose reader stopped early
  for (const char* base : {static_cast<const char*>(std::getenv("TMPDIR")), "/dev/shm", "/tmp"}) {
    if (base == nullptr || *base == 0) continue;
    const std::string name = NewName(base);
    if (name.empty()) continue;
    std::remove(name.c_str());
    g_folders.push_back(base);
  }
  if (g_folders.empty()) {
    std::fprintf(stderr, "no folder for the writer's files: TMPDIR, /dev/shm and /tmp cannot be written\n");
    std::exit(1);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes = Expand(data, size);
  const Reading reading = FromMemory(bytes);
  Check(FromFile(bytes) == reading);
  // An odd chunk's pad lies at least 21 bytes in (the RIFF header, a chunk header and a byte), so a pipe no
  // longer than the look-ahead past that shows the reader the whole of itself and its end.
  // A longer pipe may decide otherwise where what decides lies past its sight, but it is read all the same:
  // its reading must neither fail nor hang.
  if (bytes.size() <= 12 + 8 + 1 + kLookAhead) {
    Check(FromPipe(bytes) == reading);
  } else {
    FromPipe(bytes);
  }
  // Behind a 1-byte chunk whose pad is 0 the file reads the same: the chunk moves only where the look-ahead's
  // pieces start, and with them whether one already holds the file's end.
  if (bytes.size() >= 12) {
    std::vector<uint8_t> shifted(bytes.begin(), bytes.begin() + 12);
    const uint8_t junk[] = {'J', 'U', 'N', 'K', 1, 0, 0, 0, 'j', 0};
    shifted.insert(shifted.end(), junk, junk + sizeof junk);
    shifted.insert(shifted.end(), bytes.begin() + 12, bytes.end());
    Check(FromMemory(shifted) == reading);
  }
  if (!reading.read) return 0;
  const wavefile::WaveData& wave = reading.wave;
  Check(wave.channels != 0 && wave.sampleRate != 0);
  Check(wave.bits == 16 || wave.bits == 24 || wave.bits == 32);
  Check(wave.samples.size() % wave.channels == 0);
  Check(wave.samples.size() * (wave.bits / 8) <= bytes.size());
  // Each sample keeps only the file's bits.
  const uint32_t low = wave.bits == 32 ? 0 : (1u << (32 - wave.bits)) - 1;
  for (int32_t sample : wave.samples) Check((static_cast<uint32_t>(sample) & low) == 0);
  // Written back, the file is whole: what it claimed and did not hold is not claimed again.
  wavefile::WaveData whole = wave;
  whole.missingFrames = 0;
  wavefile::WaveData again;
  if (Rewritten(wave, &again)) Check(again == whole);
  return 0;
}
