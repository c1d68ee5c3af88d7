#include <WaveFile.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

class WaveFileTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) const {
    return ::testing::TempDir() + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
  }
  std::string WriteBytes(const char* name, const std::vector<uint8_t>& bytes) const {
    std::string path = Path(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }
};

void Put(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void Tag(std::vector<uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

// A file with the given format chunk body, an optional chunk before it and the given data bytes.
std::vector<uint8_t> File(const std::vector<uint8_t>& format, const std::vector<uint8_t>& data,
                          const std::vector<uint8_t>& before = {}) {
  std::vector<uint8_t> out;
  Tag(out, "RIFF");
  Put(out, 0, 4);  // readers do not rely on the RIFF size
  Tag(out, "WAVE");
  out.insert(out.end(), before.begin(), before.end());
  Tag(out, "fmt ");
  Put(out, uint32_t(format.size()), 4);
  out.insert(out.end(), format.begin(), format.end());
  Tag(out, "data");
  Put(out, uint32_t(data.size()), 4);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<uint8_t> Format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t subFormat = 0) {
  std::vector<uint8_t> out;
  Put(out, tag, 2);
  Put(out, channels, 2);
  Put(out, rate, 4);
  Put(out, rate * channels * bits / 8, 4);
  Put(out, channels * bits / 8u, 2);
  Put(out, bits, 2);
  if (tag == 0xFFFE) {
    Put(out, 22, 2);    // extension size
    Put(out, bits, 2);  // valid bits
    Put(out, 3, 4);     // channel mask
    Put(out, subFormat, 2);
    out.insert(out.end(), 14, 0);  // the rest of the sub-format GUID
  }
  return out;
}

TEST_F(WaveFileTest, EachWidthIsWrittenAndReadBackLeftJustified) {
  const std::vector<int32_t> samples = {int32_t(0x7FFFFFFF), int32_t(0x80000000), 0x12345678, -1, 0, 0x00000100};
  for (uint16_t bits : {16, 24, 32}) {
    SCOPED_TRACE(bits);
    const std::string path = Path("width.wav");
    std::string error;
    ASSERT_TRUE(wavefile::WriteWave(path, {96000, 2, bits, samples}, &error)) << error;
    wavefile::WaveData read;
    ASSERT_TRUE(wavefile::ReadWave(path, &read, &error)) << error;
    EXPECT_EQ(read.sampleRate, 96000u);
    EXPECT_EQ(read.channels, 2);
    EXPECT_EQ(read.bits, bits);
    const uint32_t mask = bits == 32 ? 0xFFFFFFFFu : ~0u << (32 - bits);
    ASSERT_EQ(read.samples.size(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(uint32_t(read.samples[i]), uint32_t(samples[i]) & mask);
  }
}

TEST_F(WaveFileTest, ChunksAroundTheFormatAndAShortDataChunkAreHandled) {
  // An odd-sized chunk before the format is skipped with its pad byte; the extensible form's sub-format
  // decides; data cut off by the file's end keeps its whole frames.
  std::vector<uint8_t> list;
  Tag(list, "LIST");
  Put(list, 3, 4);
  list.insert(list.end(), {'a', 'b', 'c', 0});
  std::vector<uint8_t> data = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B};  // 1 frame + 5
  std::vector<uint8_t> bytes = File(Format(0xFFFE, 2, 44100, 24, 1), data, list);
  bytes[bytes.size() - data.size() - 4] = 0x40;  // the data chunk claims 64 bytes
  wavefile::WaveData read;
  std::string error;
  ASSERT_TRUE(wavefile::ReadWave(WriteBytes("chunks.wav", bytes), &read, &error)) << error;
  EXPECT_EQ(read.bits, 24);
  EXPECT_EQ(read.samples, (std::vector<int32_t>{0x03020100, 0x06050400}));
}

TEST_F(WaveFileTest, WhatIsNotIntegerPcmOfTheThreeWidthsIsRefusedWithAReason) {
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } rows[] = {
      {"not RIFF", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}},
      {"8 bits", File(Format(1, 1, 8000, 8), {0x80})},
      {"floating point", File(Format(3, 2, 48000, 32), std::vector<uint8_t>(8))},
      {"extensible floating point", File(Format(0xFFFE, 2, 48000, 32, 3), std::vector<uint8_t>(8))},
      {"no channels", File(Format(1, 0, 48000, 16), {})},
      {"no rate", File(Format(1, 2, 0, 16), std::vector<uint8_t>(4))},
      {"no data chunk", [] {
         std::vector<uint8_t> b = File(Format(1, 2, 48000, 16), {});
         b.resize(b.size() - 8);
         return b;
       }()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    wavefile::WaveData read;
    std::string error;
    EXPECT_FALSE(wavefile::ReadWave(WriteBytes("bad.wav", row.bytes), &read, &error));
    EXPECT_FALSE(error.empty());
  }
  wavefile::WaveData read;
  std::string error;
  EXPECT_FALSE(wavefile::ReadWave(Path("missing.wav"), &read, &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
  EXPECT_FALSE(wavefile::WriteWave(Path("eight.wav"), {8000, 1, 8, {0}}, &error));
  EXPECT_FALSE(wavefile::WriteWave("/nonexistent-folder/x.wav", {8000, 1, 16, {0}}, &error));
  EXPECT_NE(error.find("cannot write"), std::string::npos);
}

}  // namespace
