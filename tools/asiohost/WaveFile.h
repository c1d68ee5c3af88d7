// PCM WAV files for the ASIO host: read 16-, 24- or 32-bit integer files into left-justified 32-bit
// samples, and write captured 32-bit samples as a 32-bit integer file. Host files (the host's own paths).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace asiohost {

struct WaveData {
  uint32_t sampleRate = 0;
  uint16_t channels = 0;
  std::vector<int32_t> samples;  // interleaved, left-justified 32-bit
};

// False with a reason for a file that is missing, not RIFF/WAVE, or not integer PCM of 16, 24 or 32 bits.
bool ReadWave(const std::string& path, WaveData* wave, std::string* error);
bool WriteWave(const std::string& path, const WaveData& wave, std::string* error);

}  // namespace asiohost
