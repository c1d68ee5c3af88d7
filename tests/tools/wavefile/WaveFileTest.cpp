#include <WaveFile.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ScratchFolder.h"

namespace {

class WaveFileTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) const {
    return vltest::ScratchFolder() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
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

// A file with the given format chunk body, optional chunks before and after it and the given data bytes.
std::vector<uint8_t> File(const std::vector<uint8_t>& format, const std::vector<uint8_t>& data,
                          const std::vector<uint8_t>& before = {}, const std::vector<uint8_t>& after = {}) {
  std::vector<uint8_t> out;
  Tag(out, "RIFF");
  Put(out, 0, 4);  // readers do not rely on the RIFF size
  Tag(out, "WAVE");
  out.insert(out.end(), before.begin(), before.end());
  Tag(out, "fmt ");
  Put(out, uint32_t(format.size()), 4);
  out.insert(out.end(), format.begin(), format.end());
  out.insert(out.end(), after.begin(), after.end());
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

// A chunk of `body`, then `pad` (the pad byte an odd chunk should carry, or none where its writer left it
// out).
std::vector<uint8_t> Chunk(const char* tag, const std::vector<uint8_t>& body, const std::vector<uint8_t>& pad) {
  std::vector<uint8_t> out;
  Tag(out, tag);
  Put(out, uint32_t(body.size()), 4);
  out.insert(out.end(), body.begin(), body.end());
  out.insert(out.end(), pad.begin(), pad.end());
  return out;
}

// A LIST/INFO chunk of odd length, as a recorder writes it: one 13-byte text, whose pad byte is the LIST's.
std::vector<uint8_t> Info(const std::vector<uint8_t>& pad) {
  std::vector<uint8_t> body;
  Tag(body, "INFO");
  const std::string text = "Recorder 1.0";
  const std::vector<uint8_t> software = Chunk("ISFT", std::vector<uint8_t>(text.begin(), text.end() + 1), {});
  body.insert(body.end(), software.begin(), software.end());
  return Chunk("LIST", body, pad);
}

TEST_F(WaveFileTest, ChunksAroundTheFormatAndAShortDataChunkAreHandled) {
  // An odd-sized chunk is skipped with its pad byte, whatever that byte holds, or without it where the
  // writer left it out; the extensible form's sub-format decides; data cut off by the file's end keeps its
  // whole frames and says how many it lost. The data chunk claims 64 bytes, whose size field's first byte
  // is printable ('@').
  const std::vector<uint8_t> data = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B};  // 1 frame + 5
  const std::vector<uint8_t> abc = {'a', 'b', 'c'};
  const struct {
    const char* what;
    std::vector<uint8_t> before, after;  // the chunks before and after the format
  } rows[] = {
      {"an odd chunk before the format, its pad byte 0", Chunk("LIST", abc, {0}), {}},
      {"the same, its pad byte 0xFF", Chunk("LIST", abc, {0xFF}), {}},
      {"the same, its pad byte a space", Chunk("LIST", abc, {' '}), {}},
      {"the same, its pad byte a letter", Chunk("LIST", abc, {'x'}), {}},
      {"the same, its pad byte left out", Chunk("LIST", abc, {}), {}},
      {"an odd LIST/INFO chunk before the data, its pad byte 0", {}, Info({0})},
      {"the same, its pad byte a letter", {}, Info({'d'})},
      {"the same, its pad byte left out", {}, Info({})},
      {"two odd chunks, their pad bytes printable", Chunk("junk", abc, {'J'}), Info({'~'})},
  };
  std::string error;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<uint8_t> bytes = File(Format(0xFFFE, 2, 44100, 24, 1), data, row.before, row.after);
    bytes[bytes.size() - data.size() - 4] = 0x40;  // the data chunk claims 64 bytes
    wavefile::WaveData read;
    if (!wavefile::ReadWave(WriteBytes("chunks.wav", bytes), &read, &error)) {
      ADD_FAILURE() << error;
      continue;
    }
    EXPECT_EQ(read.bits, 24);
    EXPECT_EQ(read.samples, (std::vector<int32_t>{0x03020100, 0x06050400}));
    EXPECT_EQ(read.missingFrames, 64u / 6 - 1);
  }
  // The same read a frame at a time, as the tools stream a file.
  wavefile::WaveReader reader;
  ASSERT_TRUE(reader.Open(Path("chunks.wav"), &error)) << error;
  EXPECT_EQ(reader.ClaimedFrames(), 10u);
  EXPECT_EQ(reader.AvailableFrames(), 1u) << "the file's size shows the cut before anything is read";
  int32_t frame[2] = {};
  EXPECT_EQ(reader.Read(frame, 1), 1u);
  EXPECT_EQ(reader.Read(frame, 1), 0u);
  EXPECT_EQ(reader.MissingFrames(), 9u);
}

// Reads `bytes` as a tool reads a pipe it is given: through a FIFO that another thread writes, so the
// reader sees no size and finds the end only when it gets there.
bool ReadThroughPipe(const std::string& path, const std::vector<uint8_t>& bytes, wavefile::WaveData* read,
                     std::string* error) {
  std::remove(path.c_str());
  if (mkfifo(path.c_str(), 0600) != 0) return false;
  const auto previous = std::signal(SIGPIPE, SIG_IGN);  // a reader that stops early leaves the rest unwritten
  std::thread writer([&] {
    const int fd = open(path.c_str(), O_WRONLY);
    for (size_t done = 0; fd >= 0 && done < bytes.size();) {
      const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
      if (written <= 0) break;
      done += size_t(written);
    }
    if (fd >= 0) close(fd);
  });
  const bool ok = wavefile::ReadWave(path, read, error);
  writer.join();
  std::signal(SIGPIPE, previous);
  return ok;
}

TEST_F(WaveFileTest, AnOddChunkIsReadWithItsPadByteOrWithoutItFromAFileAPipeAndMemory) {
  // Every layout reads as the same file without the odd chunks does. Without its pad, an odd chunk is
  // followed at once by the next header; read one byte on, "data" and a size whose low byte is printable
  // look like a chunk "ata?" whose size is the other three bytes and the first sample byte: 0 here, so
  // that chunk would be small enough to fit in the file.
  std::vector<uint8_t> list;  // an even LIST/INFO chunk of 0x42 ('B') bytes, its body starting with 'I'
  Tag(list, "LIST");
  Put(list, 0x42, 4);
  Tag(list, "INFO");
  list.insert(list.end(), 0x42 - 4, 'i');
  const std::vector<uint8_t> abc = {'a', 'b', 'c'};
  const std::vector<uint8_t> plain = Format(1, 2, 44100, 16);                // a 16-byte format
  const std::vector<uint8_t> extensible = Format(0xFFFE, 2, 44100, 24, 1);  // 40 bytes: its low size byte is '('
  auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Read a byte early, a space, "JUNK" and its size 4 make a chunk " JUN" of 0x44B bytes: 0x453 bytes on (in
  // the samples) stand 8 bytes that look like a chunk running past 1 MiB, as audio bytes may.
  std::vector<uint8_t> printableThenZero = Chunk("LIST", abc, {' '});
  printableThenZero = join(join(printableThenZero, Chunk("JUNK", {1, 2, 3, 4}, {})), std::vector<uint8_t>(8, 0));
  const size_t farLanding = 0x453 - (1 + 12 + 8 + 8);
  std::vector<uint8_t> forty(40);
  for (size_t i = 0; i < forty.size(); ++i) forty[i] = uint8_t(i);
  const std::vector<uint8_t> zeroJunk = Chunk("JUNK", std::vector<uint8_t>(4000, 0), {});
  const std::vector<uint8_t> picture = Chunk("id3 ", std::vector<uint8_t>(0x280000, 0x55), {});
  const std::vector<uint8_t> farChunk = {'a', 'b', 'c', 'd', 0x00, 0x00, 0x18, 0x00};
  auto chunkHolding = [](const char* id, size_t size, uint8_t fill, size_t at, const std::vector<uint8_t>& held) {
    std::vector<uint8_t> body(size, fill);
    std::copy(held.begin(), held.end(), body.begin() + static_cast<std::ptrdiff_t>(at));
    return Chunk(id, body, {});
  };
  // A mono 8 kHz file's format and data chunks, as a chunk body may hold another file's header.
  const std::vector<uint8_t> innerFile =
      join(Chunk("fmt ", Format(1, 1, 8000, 16), {}), Chunk("data", std::vector<uint8_t>(64, 0x33), {}));
  std::vector<uint8_t> dataHeader;
  Tag(dataHeader, "data");
  Put(dataHeader, 4000, 4);
  // From the pad byte: "JUNK" of 1 byte (its pad 0) at 1, "bext" of 600 at 11, the next chunk at 619. Read
  // without the pad, "xJUN" of 0x14B bytes leads to 340, inside the bext body, where it holds a format.
  const std::vector<uint8_t> bextHoldingAFile =
      join(join(Chunk("LIST", abc, {'x'}), Chunk("JUNK", {7}, {0})), chunkHolding("bext", 600, 'z', 340 - 19, innerFile));
  const struct {
    const char* what;
    const std::vector<uint8_t>& format;
    std::vector<uint8_t> before, after;  // the chunks before and after the format
    uint32_t dataBytes;
    size_t plantAt = 0;  // where `plant` replaces sample bytes
    std::vector<uint8_t> plant = {};
  } rows[] = {
      // Laid out as the format says.
      {"pad 0 before the data", plain, {}, Chunk("LIST", abc, {0}), 0x4120},
      {"pad a space before the data", plain, {}, Chunk("LIST", abc, {' '}), 0x4120},
      {"pad 'd' before the data", plain, {}, Chunk("LIST", abc, {'d'}), 0x4120},
      {"pad 0 before the format", extensible, Chunk("LIST", abc, {0}), {}, 0x4120},
      {"pad 'f' before the format", extensible, Chunk("LIST", abc, {'f'}), {}, 0x4120},
      // Read a byte early, this file holds "data": the chunk after the pad still decides.
      {"pad 'd' before a chunk named \"ata!\"", plain, {}, join(Chunk("LIST", abc, {'d'}), Chunk("ata!", {1, 2, 3, 4}, {})),
       0x4120},
      {"pad 'd' before 40 bytes named \"ata \"", plain, {}, join(Chunk("LIST", abc, {'d'}), Chunk("ata ", forty, {})),
       0x4120},
      // A byte early, "fmt " of 0x2820 bytes, whose body is no format the reader takes.
      {"pad 'f' before 40 bytes named \"mt  \"", plain, join(Chunk("LIST", abc, {'f'}), Chunk("mt  ", forty, {})), {},
       0x4120},
      // Read a byte early, "fact" and its size 4 make a chunk "\0fac" (or "xfac") of 0x474 bytes that lands in
      // the zero-filled JUNK ahead of the data, where zeros read as chunks of id 0 and size 0 all the way.
      {"pad 0, a fact chunk, then a zero-filled JUNK before the data", plain, {},
       join(join(Chunk("LIST", abc, {0}), Chunk("fact", {0, 0x41, 0, 0}, {})), zeroJunk), 0x4120},
      {"pad 'x', a fact chunk, then a zero-filled JUNK before the data", plain, {},
       join(join(Chunk("LIST", abc, {'x'}), Chunk("fact", {0, 0x41, 0, 0}, {})), zeroJunk), 0x4120},
      // Both readings pass the look-ahead: the laid-out one through a chunk of 2.5 MiB (a picture), the
      // other, a byte early, through "\0iXM" (or "xiXM") of 0x20004C bytes, which ends nearer and inside the
      // file.
      {"pad 0, 8 KiB of iXML, then a 2.5 MiB chunk before the data", plain, {},
       join(join(Chunk("LIST", abc, {0}), Chunk("iXML", std::vector<uint8_t>(8192, 'x'), {})), picture), 0x4120},
      {"pad 'x', 8 KiB of iXML, then a 2.5 MiB chunk before the data", plain, {},
       join(join(Chunk("LIST", abc, {'x'}), Chunk("iXML", std::vector<uint8_t>(8192, 'x'), {})), picture), 0x4120},
      // The pad left out before the data: size bytes printable (0x20 ' ', 0x41 'A', 0x7C '|', 0x7E '~') ...
      {"no pad before 0x20 bytes of data", plain, {}, Chunk("LIST", abc, {}), 0x20},
      {"no pad before 0x120 bytes of data", plain, {}, Chunk("LIST", abc, {}), 0x120},
      {"no pad before 0x4120 bytes of data", plain, {}, Chunk("LIST", abc, {}), 0x4120},
      {"no pad before 0x7E7C bytes of data", plain, {}, Chunk("LIST", abc, {}), 0x7E7C},
      // ... and not printable.
      {"no pad before 0x100 bytes of data", plain, {}, Chunk("LIST", abc, {}), 0x100},
      {"no pad before 0x1F0 bytes of data", plain, {}, Chunk("LIST", abc, {}), 0x1F0},
      // The pad left out before the format, and before another chunk ahead of the data.
      {"no pad before a 16-byte format", plain, Chunk("LIST", abc, {}), {}, 0x4120},
      {"no pad before an extensible format", extensible, Chunk("LIST", abc, {}), {}, 0x4120},
      {"no pad before a LIST of 0x42 bytes", plain, {}, join(Chunk("junk", abc, {}), list), 0x4120},
      {"a printable pad, then no pad before the data", plain, Chunk("junk", abc, {'J'}), Chunk("LIST", abc, {}), 0x4120},
      // A byte late, "JUNK" and its size 4002 make a chunk "UNK\xA2" of 15 bytes, which lands in the JUNK's zeros
      // out of step with the data's header.
      {"no pad before a zero-filled JUNK ahead of the data", plain, {},
       join(Chunk("LIST", abc, {}), Chunk("JUNK", std::vector<uint8_t>(4002, 0), {})), 0x4120},
      // The main loop reads a chunk of any id: one of id 0 and size 0 on the padded chain does not end it.
      {"a printable pad, then a chunk of id 0 before the data, the samples far ahead looking like a chunk", plain, {},
       printableThenZero, 2 << 20, farLanding, farChunk},
      // Read without the pad, these land on bytes inside a chunk's body that spell a format or data header.
      {"pad 'x', then a bext body holding a format where the reading without the pad lands, before the data",
       plain, {}, bextHoldingAFile, 0x4120},
      {"the same before the format", plain, bextHoldingAFile, {}, 0x4120},
      // From the pad byte: "LIST" of 16 at 1, a JUNK of 2 MiB at 25, which a pipe's look-ahead does not see
      // past. Read without the pad, "xLIS" of 0x1054 bytes leads to 0x105C, inside the JUNK.
      {"pad 'x', a LIST, then a 2 MiB JUNK spelling a data header where the reading without the pad lands", plain, {},
       join(join(Chunk("LIST", abc, {'x'}), Chunk("LIST", std::vector<uint8_t>(16, 'i'), {})),
            chunkHolding("JUNK", 0x200000, 'j', 0x105C - 33, dataHeader)),
       0x4120},
      // The pad's first chunk ends out of a pipe's sight; read without the pad, "xJUN" of 0x104B bytes ends
      // inside it and leads into the zeros.
      {"pad 'x', then a zero-filled JUNK of 16 MiB + 16 bytes before the data", plain, {},
       join(Chunk("LIST", abc, {'x'}), Chunk("JUNK", std::vector<uint8_t>(0x1000010, 0), {})), 0x4120},
      // The pad left out before a JUNK of 256 bytes, so that a byte late its header reads "UNK\0", no name;
      // the file's own chain then passes a chunk whose id is not printable on its way.
      {"no pad before a JUNK, then a chunk whose id has a byte past 0x7E, before the data", plain, {},
       join(join(Chunk("LIST", abc, {}), Chunk("JUNK", std::vector<uint8_t>(256, 0), {})),
            Chunk("\xA9" "cmt", {'h', 'e', 'l', 'l', 'o', '!'}, {})),
       0x4120},
      {"no pad before a JUNK, then a chunk of id 0 before the data", plain, {},
       join(join(Chunk("LIST", abc, {}), Chunk("JUNK", std::vector<uint8_t>(256, 0), {})),
            Chunk("\0\0\0\0", std::vector<uint8_t>(6, 0), {})),
       0x4120},
      {"no pad before a JUNK, then a chunk whose id has a byte past 0x7E, before the format", plain,
       join(join(Chunk("LIST", abc, {}), Chunk("JUNK", std::vector<uint8_t>(256, 0), {})),
            Chunk("\xA9" "cmt", {'h', 'e', 'l', 'l', 'o', '!'}, {})),
       {}, 0x4120},
      // The data lies further on than the look-ahead reaches, from a pipe as from a file.
      {"no pad before a chunk of 2 MiB ahead of the data", plain, {},
       join(Chunk("LIST", abc, {}), Chunk("JUNK", std::vector<uint8_t>(0x200041, 'x'), {0})), 0x4120},
      // From the pad byte: a LIST at 1, a zero-filled JUNK, an empty chunk, and the data's header across the
      // look-ahead's end, 5 bytes short of it. The odd chunk before the format sets the pieces read ahead out
      // of step, so reading up to the empty chunk's header reads the file's end too. Read without the pad,
      // "xLIS" of 0x1054 bytes leads into the JUNK, onto a data header there.
      {"pad 'x', then a zero-filled JUNK spelling a data header, the data's own across the look-ahead's end", plain,
       Chunk("junk", abc, {0}),
       join(join(Chunk("LIST", abc, {'x'}), Chunk("LIST", std::vector<uint8_t>(16, 'i'), {})),
            join(chunkHolding("JUNK", (1 << 20) - 46, 0, 0x105C - 33, dataHeader), Chunk("junk", {}, {}))),
       16},
      // The pad left out before a JUNK of 32 bytes: a byte late, "UNK " of 0 bytes leads into its body, onto a
      // chunk claiming 1.5 MiB, past the end. The stream ends right at the look-ahead's end (counted from the
      // JUNK), so a pipe has shown all of it but not yet that it ends.
      {"no pad before a JUNK, read a byte late leading past the end, the stream ending at the look-ahead's end",
       plain, {}, join(Chunk("LIST", abc, {}), chunkHolding("JUNK", 32, 0, 1, farChunk)), (1 << 20) - 48},
  };
  for (const auto& row : rows) {
    std::vector<uint8_t> data(row.dataBytes);
    for (size_t i = 1; i < data.size(); ++i) data[i] = uint8_t(i * 37 + 11);
    std::copy(row.plant.begin(), row.plant.end(), data.begin() + static_cast<std::ptrdiff_t>(row.plantAt));
    wavefile::WaveData expected;
    std::string error;
    ASSERT_TRUE(wavefile::ReadWave(WriteBytes("plain.wav", File(row.format, data)), &expected, &error)) << error;
    ASSERT_EQ(expected.samples.size() / 2, data.size() / (row.format[12] /* block align */));
    const std::vector<uint8_t> bytes = File(row.format, data, row.before, row.after);
    for (const std::string from : {"a file", "a pipe", "memory"}) {
      SCOPED_TRACE(std::string(row.what) + ", from " + from);
      wavefile::WaveData read;
      const bool ok = from == "a pipe" ? ReadThroughPipe(Path("pipe.wav"), bytes, &read, &error)
                      : from == "memory" ? wavefile::ParseWave("odd.wav", bytes, &read, &error)
                                          : wavefile::ReadWave(WriteBytes("odd.wav", bytes), &read, &error);
      if (!ok) {
        ADD_FAILURE() << error;
        continue;
      }
      EXPECT_EQ(read.bits, expected.bits);
      EXPECT_EQ(read.samples, expected.samples);
      EXPECT_EQ(read.missingFrames, 0u);
    }
  }
}

// A pipe whose writer sends the header and the first samples, and the rest only once the reader has opened
// it, as a live recording does: Open needs no more than the bytes that tell where the data starts. The
// data's size has a printable low byte and its first byte is not 0, so that read a byte off, "data" looks
// like a chunk of gigabytes, and a byte early the space makes one of " dat". The writer gives up holding
// back after a guard time that only a reader waiting for the rest reaches.
TEST_F(WaveFileTest, APipeOpensOnceItsHeaderAndTheBytesThatDecideHaveArrived) {
  const std::vector<uint8_t> abc = {'a', 'b', 'c'};
  const struct {
    const char* what;
    std::vector<uint8_t> after;  // the chunks between the format and the data
    size_t dataBytes = (64 << 10) + 0x20;
    bool zeroFirst = false;      // the first sample byte 0
    std::vector<uint8_t> at257 = {};  // sample bytes from the 257th on
  } rows[] = {
      {"pad 0 before the data", Chunk("LIST", abc, {0})},
      {"pad a space before the data", Chunk("LIST", abc, {' '})},
      {"no pad before the data", Chunk("LIST", abc, {})},
      // Read a byte early, "ata\0" (no name a writer gives) of 0x100 bytes leads 257 bytes into the samples,
      // where 8 of them look like a chunk ending near the look-ahead's end.
      {"no pad before data of 0x10000 bytes whose first byte is 0", Chunk("LIST", abc, {}), 0x10000, true,
       {'a', 'b', 'c', 'd', 0x00, 0x00, 0x0F, 0x00}},
  };
  const std::vector<uint8_t> format = Format(1, 2, 44100, 16);
  std::string error;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<uint8_t> data(row.dataBytes);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37 + 0x5A);
    if (row.zeroFirst) data[0] = 0;
    std::copy(row.at257.begin(), row.at257.end(), data.begin() + 257);
    wavefile::WaveData expected;
    ASSERT_TRUE(wavefile::ReadWave(WriteBytes("plain.wav", File(format, data)), &expected, &error)) << error;
    const std::vector<uint8_t> bytes = File(format, data, {}, row.after);
    const size_t sentFirst = bytes.size() - data.size() + 4096;
    const std::string path = Path("live.wav");
    std::remove(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    std::mutex mutex;
    std::condition_variable changed;
    bool opened = false;
    bool gaveUp = false;
    std::thread writer([&] {
      const int fd = open(path.c_str(), O_WRONLY);
      size_t done = 0;
      auto send = [&](size_t upTo) {
        while (fd >= 0 && done < upTo) {
          const ssize_t written = write(fd, bytes.data() + done, upTo - done);
          if (written <= 0) return;
          done += size_t(written);
        }
      };
      send(sentFirst);
      {
        std::unique_lock<std::mutex> lock(mutex);
        gaveUp = !changed.wait_for(lock, std::chrono::seconds(20), [&] { return opened; });
      }
      send(bytes.size());
      if (fd >= 0) close(fd);
    });
    wavefile::WaveReader reader;
    const bool ok = reader.Open(path, &error);
    {
      std::lock_guard<std::mutex> lock(mutex);
      opened = true;
    }
    changed.notify_one();
    std::vector<int32_t> samples;
    std::vector<int32_t> piece(4096 * 2);
    while (const size_t got = reader.Read(piece.data(), 4096))
      samples.insert(samples.end(), piece.begin(), piece.begin() + std::ptrdiff_t(got * 2));
    writer.join();
    std::signal(SIGPIPE, previous);
    EXPECT_FALSE(gaveUp) << "Open waited for samples the writer held back";
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(samples, expected.samples);
  }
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
      {"cut inside an odd chunk after the format", [] {
         std::vector<uint8_t> b = File(Format(1, 2, 48000, 16), {}, {}, Info({0}));
         b.resize(b.size() - 8 - 5);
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
  EXPECT_EQ(error, "the folder /nonexistent-folder does not exist");
  EXPECT_FALSE(wavefile::CheckWritable("/nonexistent-folder/x.wav", &error));
  EXPECT_EQ(error, "the folder /nonexistent-folder does not exist");
}

// 24-bit stereo is 6 bytes a frame; read as 8, every frame after the first would be noise.
TEST_F(WaveFileTest, BlockAlignThatDoesNotMatchIsRefusedWithBothSizes) {
  std::vector<uint8_t> format = Format(1, 2, 48000, 24);
  format[12] = 8;
  wavefile::WaveData read;
  std::string error;
  EXPECT_FALSE(wavefile::ReadWave(WriteBytes("align.wav", File(format, std::vector<uint8_t>(48))), &read, &error));
  EXPECT_NE(error.find("block align of 8 bytes does not match 2 channels of 24 bits (6 bytes a frame)"),
            std::string::npos)
      << error;
}

// A write that fails part way (here the process may write no more than 64 KiB to a file) leaves the file
// that was there as it was, and nothing beside it.
TEST_F(WaveFileTest, AFailedWriteLeavesTheOldFileWholeAndNoPartBehind) {
  const std::string path = Path("kept.wav");
  const wavefile::WaveData small{48000, 2, 16, std::vector<int32_t>(200, 0x12340000)};
  std::string error;
  ASSERT_TRUE(wavefile::WriteWave(path, small, &error)) << error;

  const wavefile::WaveData large{48000, 2, 16, std::vector<int32_t>(200000, 0x56780000)};
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);  // the write then fails instead of ending the process
  rlimit limited = saved;
  limited.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const bool written = wavefile::WriteWave(path, large, &error);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(written);
  EXPECT_NE(error.find("cannot write " + path), std::string::npos) << error;

  wavefile::WaveData read;
  ASSERT_TRUE(wavefile::ReadWave(path, &read, &error)) << error;
  EXPECT_EQ(read.samples, small.samples);
  for (const auto& entry : std::filesystem::directory_iterator(vltest::ScratchFolder())) {
    EXPECT_EQ(entry.path().string().find(path + "."), std::string::npos) << entry.path();
  }
}

}  // namespace
