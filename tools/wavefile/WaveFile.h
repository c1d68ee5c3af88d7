// PCM WAV files as the tools read and write them: 16-, 24- or 32-bit integer samples (plain or in the
// extensible form), held as left-justified 32-bit samples. Host files (the host's own paths).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wavefile {

struct WaveData {
  uint32_t sampleRate = 0;
  uint16_t channels = 0;
  // Bits per sample: as the file held them when read; 16, 24 or 32 to write.
  uint16_t bits = 32;
  std::vector<int32_t> samples;  // interleaved, left-justified 32-bit; a last partial frame is dropped
};

// False with a reason for a file that is missing, not RIFF/WAVE, or not integer PCM of 16, 24 or 32 bits
// with at least one channel and a rate.
bool ReadWave(const std::string& path, WaveData* wave, std::string* error);
// The same for a file's bytes already read (`path` names it in the reasons).
bool ParseWave(const std::string& path, const std::vector<uint8_t>& bytes, WaveData* wave, std::string* error);
// Whether WriteWave could write `path`, asked before anything is made to write: false with a reason for a
// folder or a file that cannot be opened for writing. Leaves no file behind that was not there.
bool CheckWritable(const std::string& path, std::string* error);
// Writes the top `wave.bits` of each sample. False with a reason when the file cannot be written, the
// width is not 16, 24 or 32, or the data would not fit a RIFF file.
bool WriteWave(const std::string& path, const WaveData& wave, std::string* error);

}  // namespace wavefile
