#include "WaveFile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace wavefile {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
bool Fail(std::string* error, std::string text) {
  *error = std::move(text);
  return false;
}

}  // namespace

bool ReadWave(const std::string& path, WaveData* wave, std::string* error) {
  std::error_code ignored;
  // A folder opens like a file here, and reading it then throws.
  if (std::filesystem::is_directory(path, ignored)) return Fail(error, path + " is a folder, not a WAV file");
  std::ifstream file(path, std::ios::binary);
  if (!file) return Fail(error, "cannot open " + path);
  // Read at its size in one go where it has one: grown as it comes, a long file would be copied over and
  // held up to twice. A stream without a size (a pipe) is read as it comes.
  std::vector<uint8_t> bytes;
  try {
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    if (size >= 0 && file) {
      bytes.resize(static_cast<size_t>(size));
      if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) return Fail(error, "cannot read " + path);
    } else {
      file.clear();
      bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
  } catch (const std::exception&) {
    return Fail(error, "cannot read " + path);
  }
  return ParseWave(path, bytes, wave, error);
}

bool ParseWave(const std::string& path, const std::vector<uint8_t>& bytes, WaveData* wave, std::string* error) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return Fail(error, path + " is not a RIFF/WAVE file");
  bool haveFormat = false;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const size_t body = at + 8;
    // A last chunk cut off by the file's end holds what is there.
    const size_t size = std::min<size_t>(U32(&bytes[at + 4]), bytes.size() - body);
    if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16) {
      uint16_t format = U16(&bytes[body]);
      wave->channels = U16(&bytes[body + 2]);
      wave->sampleRate = U32(&bytes[body + 4]);
      wave->bits = U16(&bytes[body + 14]);
      // The extensible form names its format in the sub-format's first two bytes.
      if (format == kFormatExtensible && size >= 26) format = U16(&bytes[body + 24]);
      if (format != kFormatPcm || (wave->bits != 16 && wave->bits != 24 && wave->bits != 32))
        return Fail(error, path + ": only integer PCM of 16, 24 or 32 bits is read");
      if (wave->channels == 0 || wave->sampleRate == 0) return Fail(error, path + ": no channels or no rate");
      haveFormat = true;
    } else if (std::memcmp(&bytes[at], "data", 4) == 0 && haveFormat) {
      const size_t width = wave->bits / 8;
      const size_t count = size / (width * wave->channels) * wave->channels;
      wave->samples.resize(count);
      for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = &bytes[body + i * width];
        uint32_t value = 0;
        for (size_t b = 0; b < width; ++b) value |= uint32_t(p[b]) << (8 * (4 - width + b));
        wave->samples[i] = static_cast<int32_t>(value);
      }
      return true;
    }
    at = body + size + (size & 1);
  }
  return Fail(error, path + " has no format or no data");
}

bool CheckWritable(const std::string& path, std::string* error) {
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) return Fail(error, path + " is a folder: cannot write a WAV file there");
  const bool existed = std::filesystem::exists(path, ignored);
  // Opened for appending, so nothing there is lost; a file made just for the check goes again.
  std::ofstream file(path, std::ios::binary | std::ios::app);
  const bool opened = file.is_open();
  file.close();
  if (!opened) return Fail(error, "cannot write " + path);
  if (!existed) std::filesystem::remove(path, ignored);
  return true;
}

bool WriteWave(const std::string& path, const WaveData& wave, std::string* error) {
  if (wave.bits != 16 && wave.bits != 24 && wave.bits != 32) return Fail(error, "only 16, 24 or 32 bits are written");
  if (wave.channels == 0) return Fail(error, "no channels to write");
  const uint32_t width = wave.bits / 8u;
  const uint64_t dataBytes = uint64_t(wave.samples.size() / wave.channels) * wave.channels * width;
  if (dataBytes > UINT32_MAX - 36 - 1) return Fail(error, "too many samples for a RIFF file");
  std::vector<uint8_t> out;
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  Put32(out, static_cast<uint32_t>(36 + dataBytes + (dataBytes & 1)));
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(out, 16);
  Put16(out, kFormatPcm);
  Put16(out, wave.channels);
  Put32(out, wave.sampleRate);
  Put32(out, wave.sampleRate * wave.channels * width);
  Put16(out, static_cast<uint16_t>(wave.channels * width));
  Put16(out, wave.bits);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  Put32(out, static_cast<uint32_t>(dataBytes));
  // The samples go out a piece at a time: a long recording is not held a second time as bytes.
  constexpr size_t kPiece = 64 * 1024;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  for (size_t i = 0; i < dataBytes / width; ++i) {
    const uint32_t sample = static_cast<uint32_t>(wave.samples[i]);
    for (uint32_t b = 4 - width; b < 4; ++b) out.push_back(static_cast<uint8_t>(sample >> (8 * b)));
    if (out.size() >= kPiece) {
      file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
      out.clear();
    }
  }
  if (dataBytes & 1) out.push_back(0);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  file.close();
  if (!file) return Fail(error, "cannot write " + path);
  return true;
}

}  // namespace wavefile
