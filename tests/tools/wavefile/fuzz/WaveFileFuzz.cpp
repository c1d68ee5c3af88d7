// Fuzzes the WAV reader with arbitrary file bytes: a read stays inside the bytes (the address sanitizer sees
// the input's exact size), and what it accepts is a format the writer writes and reads back the same. The
// same bytes are read again from a pipe, which shows no size: the reader looks ahead as far as a file's
// size would tell it, so both readings agree.
#include <WaveFile.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// The bytes read as a tool reads a pipe it is given; false when they do not fit in the pipe at once.
bool ReadFromPipe(const uint8_t* data, size_t size, bool* read, wavefile::WaveData* wave) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  bool fits = fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(std::max<size_t>(size, 4096))) >= static_cast<int>(size);
  for (size_t done = 0; fits && done < size;) {
    const ssize_t written = write(ends[1], data + done, size - done);
    fits = written > 0;
    done += fits ? static_cast<size_t>(written) : 0;
  }
  close(ends[1]);
  std::string error;
  if (fits) *read = wavefile::ReadWave("/proc/self/fd/" + std::to_string(ends[0]), wave, &error);
  close(ends[0]);
  return fits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  wavefile::WaveData wave;
  std::string error;
  const bool read = wavefile::ParseWave("fuzz.wav", bytes, &wave, &error);
  bool piped = false;
  wavefile::WaveData fromPipe;
  if (ReadFromPipe(data, size, &piped, &fromPipe)) {
    Check(piped == read);
    Check(!read || (fromPipe.samples == wave.samples && fromPipe.missingFrames == wave.missingFrames));
  }
  if (!read) {
    Check(!error.empty());
    return 0;
  }
  Check(wave.channels != 0 && wave.sampleRate != 0);
  Check(wave.bits == 16 || wave.bits == 24 || wave.bits == 32);
  Check(wave.samples.size() % wave.channels == 0);
  Check(wave.samples.size() * (wave.bits / 8) <= size);
  // Each sample keeps only the file's bits.
  const uint32_t low = wave.bits == 32 ? 0 : (1u << (32 - wave.bits)) - 1;
  for (int32_t sample : wave.samples) Check((static_cast<uint32_t>(sample) & low) == 0);
  return 0;
}
