/*
 * Parses and writes RIFF/WAVE integer PCM files using little-endian byte helpers. ReadWave walks
 * the chunks after the 12-byte header, takes the format from fmt chunks of at least 16 bytes, and
 * reads samples from the first data chunk that follows one, shifting each sample so its top bit
 * lands on bit 31. WriteWave always writes a 44-byte header followed by 32-bit integer samples.
 */
#include "WaveFile.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace asiohost {

namespace {

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

bool ReadWave(const std::string& path, WaveData* wave, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return *error = "cannot open " + path, false;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return *error = path + " is not a RIFF/WAVE file", false;
  uint16_t bits = 0;
  bool haveFormat = false;
  // Each chunk needs its full 8-byte header inside the file; a shorter trailing fragment ends the
  // walk.
  for (size_t at = 12; at + 8 <= bytes.size();) {
    uint32_t size = U32(&bytes[at + 4]);
    size_t body = at + 8;
    if (size > bytes.size() - body) size = static_cast<uint32_t>(bytes.size() - body);  // a cut-off last chunk
    // An fmt chunk shorter than 16 bytes is skipped like an unknown chunk.
    if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16) {
      uint16_t format = U16(&bytes[body]);
      wave->channels = U16(&bytes[body + 2]);
      wave->sampleRate = U32(&bytes[body + 4]);
      bits = U16(&bytes[body + 14]);
      // WAVE_FORMAT_EXTENSIBLE names its format in the sub-format's first two bytes.
      if (format == 0xFFFE && size >= 26) format = U16(&bytes[body + 24]);
      if (format != 1 || (bits != 16 && bits != 24 && bits != 32) || wave->channels == 0)
        return *error = path + ": only integer PCM of 16, 24 or 32 bits is played", false;
      haveFormat = true;
    } else if (std::memcmp(&bytes[at], "data", 4) == 0 && haveFormat) {
      const uint32_t width = bits / 8;
      // A trailing partial sample is dropped: a 7-byte chunk of 24-bit samples yields two samples.
      for (size_t s = body; s + width <= body + size; s += width) {
        uint32_t value = 0;
        // Bytes fill from the top: for 16 bits the bytes 34 12 land at shifts 16 and 24, giving
        // 0x12340000, so every width ends up left-justified.
        for (uint32_t b = 0; b < width; ++b) value |= uint32_t(bytes[s + b]) << (8 * (4 - width + b));
        wave->samples.push_back(static_cast<int32_t>(value));
      }
      return true;
    }
    // Chunks are padded to an even length, so an odd size skips one extra byte.
    at = body + size + (size & 1);
  }
  return *error = path + " has no format or no data", false;
}

bool WriteWave(const std::string& path, const WaveData& wave, std::string* error) {
  std::vector<uint8_t> out;
  const uint32_t dataBytes = static_cast<uint32_t>(wave.samples.size() * 4);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size counts everything after its own 8-byte header: 4 for WAVE, 24 for the fmt chunk
  // and 8 for the data header, which makes 36 plus the data.
  Put32(out, 36 + dataBytes);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(out, 16);
  Put16(out, 1);
  Put16(out, wave.channels);
  Put32(out, wave.sampleRate);
  // Byte rate and block align use 4 bytes per sample: stereo at 48000 Hz gives 384000 and 8.
  Put32(out, wave.sampleRate * wave.channels * 4);
  Put16(out, static_cast<uint16_t>(wave.channels * 4));
  Put16(out, 32);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  Put32(out, dataBytes);
  for (int32_t sample : wave.samples) Put32(out, static_cast<uint32_t>(sample));
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  // The stream state is checked after the write, so a failed open and a failed write are both
  // reported.
  if (!file) return *error = "cannot write " + path, false;
  return true;
}

}  // namespace asiohost
