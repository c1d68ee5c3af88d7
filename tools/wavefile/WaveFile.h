// PCM WAV files as the tools read and write them: 16-, 24- or 32-bit integer samples (plain or in the
// extensible form), held as left-justified 32-bit samples. Host files (the host's own paths).
//
// Files are read and written a piece at a time (WaveReader, WaveWriter), so a long file costs no more
// memory than a short one; ReadWave and WriteWave hold a whole file for callers that want it so. A file is
// written under a temporary name in its own folder and renamed over the target once complete: a failed
// write leaves the old file, or none, never half of one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace wavefile {

struct WaveData {
  uint32_t sampleRate = 0;
  uint16_t channels = 0;
  // Bits per sample: as the file held them when read; 16, 24 or 32 to write.
  uint16_t bits = 32;
  std::vector<int32_t> samples;  // interleaved, left-justified 32-bit; a last partial frame is dropped
  // Frames the data chunk claims beyond those the file holds: 0 unless the file was cut short.
  uint64_t missingFrames = 0;
};

class WaveReader {
 public:
  WaveReader();
  ~WaveReader();
  WaveReader(const WaveReader&) = delete;
  WaveReader& operator=(const WaveReader&) = delete;

  // Reads the header up to the data's first frame. False with a reason for a file that is missing, not
  // RIFF/WAVE, not integer PCM of 16, 24 or 32 bits with at least one channel and a rate, or whose block
  // align does not match its channels and width. An odd chunk's pad byte of 0 is read as the format lays it
  // out; one that holds anything else may be the pad or the next chunk's first byte, where its writer left
  // the pad out: which it is, is found by following the chunks ahead (up to 1 MiB of them held, a pipe
  // waited for only as far as the place that decides; a file's headers past that read where they lie).
  bool Open(const std::string& path, std::string* error);
  // The same for a file's bytes already read (`path` names it in the reasons).
  bool OpenBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

  uint32_t SampleRate() const { return rate_; }
  uint16_t Channels() const { return channels_; }
  uint16_t Bits() const { return bits_; }
  // Whole frames the data chunk claims.
  uint64_t ClaimedFrames() const { return claimedFrames_; }
  // Whole frames there are to read: what the chunk claims, fewer when a file's size shows it cut short
  // (a stream without a size, a pipe, shows it only at its end).
  uint64_t AvailableFrames() const { return availableFrames_; }
  // Whether the stream has a size, so AvailableFrames is what it holds.
  bool SizeKnown() const { return size_ >= 0; }

  // Up to `frames` whole frames into `samples` (frames * Channels()); 0 at the data's end.
  size_t Read(int32_t* samples, size_t frames);
  uint64_t FramesRead() const { return framesRead_; }
  // Frames the chunk claims that the file's end took away; known once Read gave 0.
  uint64_t MissingFrames() const { return claimedFrames_ - std::min(claimedFrames_, framesRead_); }

 private:
  bool ReadHeader(const std::string& path, std::string* error);
  // Up to `count` bytes, those looked at ahead first; how many there were.
  size_t Take(uint8_t* bytes, size_t count);
  // Makes the next `count` bytes wait in the look-ahead without taking them; how many there are (fewer at
  // the end).
  size_t LookAhead(size_t count);
  bool Exact(uint8_t* bytes, size_t count);
  bool Skip(uint64_t count);
  // Bytes past those taken, as far as the stream's end is known (UINT64_MAX for a pipe before it).
  uint64_t Remaining() const;
  // Whether the stream may hold the bytes up to `end` past those taken: a pipe is looked ahead that far, up
  // to a byte past the look-ahead's end, past which only an end already seen rules them out.
  bool Reaches(uint64_t end);
  // `count` bytes from `offset` past those taken, without taking them: from the look-ahead where it holds them
  // (a file is read ahead a piece at a time, so it may hold some past the look-ahead's end), else a file's
  // read where they lie. False where the stream ends first, and for a pipe's not held.
  bool Peek(uint64_t offset, uint8_t* bytes, size_t count);
  // After an odd chunk, whether its pad byte is there. A 0 is the pad. Any other byte may be the pad or
  // the next chunk's first: the pad's reading, its chains of chunks followed (none where its first id is not
  // printable), is taken once it comes to a format the header loop takes or to a data chunk; the other's,
  // followed while its ids are printable, stands with such a find only where the pad's comes to neither. Else the one the stream's end leaves, else as
  // the first chunks tell (Undecided).
  bool PadIsThere();
  // How a reading's first chunk, at `offset`, stands: no chunk (an id not of printable characters, or an
  // end past the stream's), unseen (a pipe's chunk ending past the look-ahead) or inside the stream, its
  // end in `end`.
  enum class Standing { kNo, kUnseen, kInside };
  Standing FirstChunk(uint64_t offset, uint64_t* end);
  // What the reading without the pad came to while the pad's was followed: a format or data, as its first
  // chunk or further on.
  enum class Find { kNone, kFirst, kLater };
  // Which reading is taken where following the chunks did not tell, from which readings the stream's end
  // leaves and what the one without the pad found: true for the pad.
  bool Undecided(bool padAlive, bool bareAlive, Find bareFind);
  // After a chunk of `chunkSize` bytes: its pad byte, when it is odd and the pad is there.
  bool SkipPad(uint32_t chunkSize);

  std::unique_ptr<std::istream> stream_;
  int64_t size_ = -1;  // the stream's size, -1 for a pipe
  uint64_t at_ = 0;    // bytes taken, those looked at ahead not counted
  // Bytes read from the stream but not taken yet, from aheadAt_ on: at most the chunks an odd chunk's
  // missing pad byte is looked for in.
  std::vector<uint8_t> ahead_;
  size_t aheadAt_ = 0;
  bool streamEnded_ = false;
  // Headers followed to place missing pad bytes, over the whole file.
  int headersFollowed_ = 0;
  uint32_t rate_ = 0;
  uint16_t channels_ = 0;
  uint16_t bits_ = 0;
  uint64_t claimedFrames_ = 0;
  uint64_t availableFrames_ = 0;
  uint64_t framesRead_ = 0;
  bool ended_ = false;
  std::vector<uint8_t> piece_;
};

class WaveWriter {
 public:
  WaveWriter() = default;
  // Abandons a file not finished: its temporary goes, and the target stays as it was.
  ~WaveWriter();
  WaveWriter(const WaveWriter&) = delete;
  WaveWriter& operator=(const WaveWriter&) = delete;

  // Starts `path` under a temporary name beside it. False with a reason when the width is not 16, 24 or 32,
  // there are no channels, or the folder cannot be written.
  bool Open(const std::string& path, uint32_t rate, uint16_t channels, uint16_t bits, std::string* error);
  // Appends whole frames (the top `bits` of each sample). False once a write failed or the data would
  // outgrow a RIFF file; Finish then says why.
  bool Write(const int32_t* samples, size_t frames);
  // Completes the header and renames the file over the target. False with a reason when anything failed;
  // the target is then as it was.
  bool Finish(std::string* error);
  uint64_t FramesWritten() const { return frames_; }

 private:
  bool Flush();
  void Abandon();

  std::string path_;
  std::string temporary_;
  FILE* file_ = nullptr;
  uint16_t channels_ = 0;
  uint16_t bits_ = 0;
  uint64_t frames_ = 0;
  std::string failure_;
  std::vector<uint8_t> out_;
};

// False with a reason as WaveReader::Open gives it; a whole file in `wave`.
bool ReadWave(const std::string& path, WaveData* wave, std::string* error);
bool ParseWave(const std::string& path, const std::vector<uint8_t>& bytes, WaveData* wave, std::string* error);
// Whether WriteWave or a WaveWriter could write `path`, asked before anything is made to write: false with
// a reason for a folder that is missing, a path that is a folder, or a file or folder that cannot be
// written. Leaves nothing behind.
bool CheckWritable(const std::string& path, std::string* error);
// Writes the top `wave.bits` of each sample. False with a reason when the file cannot be written, the
// width is not 16, 24 or 32, or the data would not fit a RIFF file.
bool WriteWave(const std::string& path, const WaveData& wave, std::string* error);

}  // namespace wavefile
