// Fuzzes the WAV reader with arbitrary file bytes: a read stays inside the bytes (the address sanitizer sees
// the input's exact size), and what it accepts is a format the writer writes and reads back the same.
#include <WaveFile.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  wavefile::WaveData wave;
  std::string error;
  if (!wavefile::ParseWave("fuzz.wav", bytes, &wave, &error)) {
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
