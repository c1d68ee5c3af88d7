#include "WaveFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace wavefile {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr size_t kHeaderBytes = 44;
// Reads and writes go this much at a time.
constexpr size_t kPiece = 64 * 1024;
// The data chunk's size field is 32 bits, and the RIFF size counts 36 bytes of header and a pad byte more.
constexpr uint64_t kMaxDataBytes = UINT32_MAX - 36 - 1;
// Where an odd chunk's pad byte may be missing, the chunk list is followed this far ahead of the reading
// (bytes held, then handed out before the stream's) and through at most this many headers, and this many
// over a whole file.
constexpr size_t kLookAheadLimit = 1 << 20;
constexpr int kFollowedHeaders = 64;
constexpr int kFileHeaders = 1024;
// The pad's reading is the format's own: its places count this many bytes nearer than the other's, so a
// pad 'f' before a small chunk named "mt ?" reads as laid out although, a byte early, it spells "fmt ".
constexpr uint64_t kPadFavour = 16;
// A format chunk's bytes that are read: the extensible form's, up to its sub-format.
constexpr size_t kFormatHeld = 40;

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void Put32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* out, uint16_t v) {
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
}
// Writers name their chunks in printable characters.
bool Named(const uint8_t* header) {
  return std::all_of(header, header + 4, [](uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}
bool Fail(std::string* error, std::string text) {
  *error = std::move(text);
  return false;
}

// What keeps a format chunk of `size` bytes (16 or more; its first kFormatHeld in `body`) from being read, to
// follow the file's name: empty for integer PCM of 16, 24 or 32 bits with channels, a rate and the block
// align they make.
std::string FormatFault(const uint8_t* body, uint32_t size) {
  uint16_t format = U16(body);
  const uint16_t channels = U16(body + 2);
  const uint32_t rate = U32(body + 4);
  const uint16_t blockAlign = U16(body + 12);
  const uint16_t bits = U16(body + 14);
  // The extensible form names its format in the sub-format's first two bytes.
  if (format == kFormatExtensible && size >= 26) format = U16(body + 24);
  if (format != kFormatPcm || (bits != 16 && bits != 24 && bits != 32)) return ": only integer PCM of 16, 24 or 32 bits is read";
  if (channels == 0 || rate == 0) return ": no channels or no rate";
  const uint32_t frameBytes = uint32_t(channels) * (bits / 8u);
  // Read with another frame size, every frame after the first would be taken from the wrong bytes.
  if (blockAlign != frameBytes) {
    return ": its block align of " + std::to_string(blockAlign) + " bytes does not match " + std::to_string(channels) +
           " channels of " + std::to_string(bits) + " bits (" + std::to_string(frameBytes) + " bytes a frame)";
  }
  return {};
}

std::string Folder(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

// A file of its own beside `path`, made for writing with the permissions a new file gets: -1 when the
// folder takes none.
int CreateBeside(const std::string& path, std::string* made) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    *made = path + "." + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".part";
    const int fd = open(made->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

WaveReader::WaveReader() = default;
WaveReader::~WaveReader() = default;

bool WaveReader::Open(const std::string& path, std::string* error) {
  std::error_code ignored;
  // A folder opens like a file here, and reading it then throws.
  if (std::filesystem::is_directory(path, ignored)) return Fail(error, path + " is a folder, not a WAV file");
  auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
  if (!*file) return Fail(error, "cannot open " + path);
  // A stream without a size (a pipe) shows a cut only at its end.
  file->seekg(0, std::ios::end);
  const std::streamoff size = file->tellg();
  file->seekg(0, std::ios::beg);
  if (size < 0 || !*file) file->clear();
  size_ = *file ? static_cast<int64_t>(size) : -1;
  stream_ = std::move(file);
  return ReadHeader(path, error);
}

bool WaveReader::OpenBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  stream_ = std::make_unique<std::istringstream>(std::string(bytes.begin(), bytes.end()), std::ios::binary);
  size_ = static_cast<int64_t>(bytes.size());
  return ReadHeader(path, error);
}

size_t WaveReader::Take(uint8_t* bytes, size_t count) {
  const size_t early = std::min(count, ahead_.size() - aheadAt_);
  if (early > 0) {
    std::memcpy(bytes, ahead_.data() + aheadAt_, early);
    aheadAt_ += early;
    if (aheadAt_ == ahead_.size()) {
      ahead_.clear();
      aheadAt_ = 0;
    }
  }
  size_t got = early;
  if (got < count) {
    stream_->read(reinterpret_cast<char*>(bytes + got), static_cast<std::streamsize>(count - got));
    got += static_cast<size_t>(stream_->gcount());
  }
  at_ += got;
  return got;
}

size_t WaveReader::LookAhead(size_t count) {
  size_t held = ahead_.size() - aheadAt_;
  // Taken bytes are dropped once they are half the buffer: each odd chunk of a long run may look the whole
  // look-ahead ahead again, and moving it down every time would cost that much for each.
  if (held < count && aheadAt_ >= ahead_.size() / 2) {
    ahead_.erase(ahead_.begin(), ahead_.begin() + static_cast<std::ptrdiff_t>(aheadAt_));
    aheadAt_ = 0;
  }
  // A piece at a time: a short stream is not made to fill a buffer of the whole look-ahead first. A pipe is
  // read no further than asked, as a read waits for all it asks; a file a whole piece, so a run of tiny odd
  // chunks is not read a header at a time.
  while (held < count && !streamEnded_) {
    char piece[4096];
    const size_t want = size_ >= 0 ? sizeof piece : std::min(count - held, sizeof piece);
    stream_->read(piece, static_cast<std::streamsize>(want));
    const size_t got = static_cast<size_t>(stream_->gcount());
    ahead_.insert(ahead_.end(), piece, piece + got);
    held += got;
    streamEnded_ = got < want;
  }
  return held;
}

bool WaveReader::Exact(uint8_t* bytes, size_t count) { return Take(bytes, count) == count; }

bool WaveReader::Skip(uint64_t count) {
  uint8_t scrap[4096];
  while (count > 0) {
    const size_t take = static_cast<size_t>(std::min<uint64_t>(count, sizeof scrap));
    if (!Exact(scrap, take)) return false;
    count -= take;
  }
  return true;
}

uint64_t WaveReader::Remaining() const {
  if (size_ >= 0) return static_cast<uint64_t>(size_) - std::min<uint64_t>(at_, static_cast<uint64_t>(size_));
  return streamEnded_ ? ahead_.size() - aheadAt_ : UINT64_MAX;
}

bool WaveReader::Reaches(uint64_t end) {
  // A pipe that has shown the whole look-ahead shows whether it ends there only by one more byte.
  if (size_ < 0) LookAhead(static_cast<size_t>(std::min<uint64_t>(end, kLookAheadLimit + 1)));
  return end <= Remaining();
}

bool WaveReader::Peek(uint64_t offset, uint8_t* bytes, size_t count) {
  if (!Reaches(offset + count)) return false;
  if (offset + count <= kLookAheadLimit && LookAhead(static_cast<size_t>(offset + count)) < offset + count) {
    return false;
  }
  // A file is read ahead a whole piece at a time, so bytes past the look-ahead's end may be held already, up
  // to the file's own end.
  const size_t held = ahead_.size() - aheadAt_;
  if (offset + count <= held) {
    std::memcpy(bytes, ahead_.data() + aheadAt_ + offset, count);
    return true;
  }
  if (size_ < 0) return false;
  // Past the look-ahead a file's header is read where it lies and the stream set back, so a file is
  // followed however far its chunks reach, in no more memory. A read ahead that met the file's end left the
  // stream failed, and a failed stream neither seeks nor reads.
  const uint64_t position = at_ + held;
  stream_->clear();
  stream_->seekg(static_cast<std::streamoff>(at_ + offset));
  stream_->read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(count));
  const bool whole = static_cast<size_t>(stream_->gcount()) == count;
  stream_->clear();
  stream_->seekg(static_cast<std::streamoff>(position));
  return whole;
}

WaveReader::Standing WaveReader::FirstChunk(uint64_t offset, uint64_t* end) {
  uint8_t header[8];
  if (!Peek(offset, header, sizeof header) || !Named(header)) return Standing::kNo;
  // A data chunk may claim more than a file cut short holds.
  if (std::memcmp(header, "data", 4) == 0) return Standing::kInside;
  *end = offset + 8 + U32(header + 4);
  if (!Reaches(*end)) return Standing::kNo;
  return size_ < 0 && *end > kLookAheadLimit ? Standing::kUnseen : Standing::kInside;
}

bool WaveReader::Undecided(bool padAlive, bool bareAlive, Find bareFind) {
  if (!padAlive || !bareAlive) return padAlive;
  // The pad's reading goes on out of sight. What the other found stands where the bytes after the odd chunk
  // name it at once ("data" or "fmt " a byte early is no name a writer gives), or where the pad's own first
  // chunk already ends out of sight: a pad left out before a LIST makes one of "IST?" claiming gigabytes.
  // Found further on, inside a chunk the pad's reading steps over whole, it is that chunk's body.
  if (bareFind == Find::kFirst) return false;
  if (bareFind == Find::kLater) {
    uint8_t header[8];
    return Peek(1, header, sizeof header) && (size_ >= 0 || 1 + 8 + uint64_t(U32(header + 4)) <= kLookAheadLimit);
  }
  // As the format's names and sizes first tell, as the reader always did: the pad's first chunk where it
  // stands, else the other's. A pipe's first chunk seen ending inside beats one out of sight: read a byte
  // off, a size's bytes and the next byte make one of hundreds of megabytes. Where a pipe hides where both
  // end, the one that claims less is taken, the pad's favoured.
  uint64_t padEnd = 0;
  uint64_t bareEnd = 0;
  const Standing pad = FirstChunk(1, &padEnd);
  const Standing bare = FirstChunk(0, &bareEnd);
  if (pad != bare) return pad > bare;
  return pad != Standing::kUnseen || padEnd <= bareEnd + kPadFavour;
}

bool WaveReader::PadIsThere() {
  // A chunk's id never starts with a zero byte: a 0 is the pad, read as the format lays it out.
  uint8_t next;
  if (!Peek(0, &next, 1) || next == 0) return true;
  // Once a file has had its share of headers followed, the first chunks alone decide: a run of millions of
  // tiny odd chunks costs about what reading their headers does.
  if (headersFollowed_ >= kFileHeaders) return Undecided(true, true, Find::kNone);
  // The places a header may stand at, from the two the odd chunk leaves (its pad left out, or there) on
  // down each chain, where every later odd chunk leads to two again. They are looked at nearest first,
  // both chains in step, so a pipe is waited for only as far as the place that decides. A place is held as
  // its rank, the pad's chain counted nearer, times 4; plus 2 off the pad's chain, which so loses a tie;
  // plus 1 where a pad was left out, a place the main loop reads only if its first byte is not 0.
  struct Place {
    uint64_t offset;
    bool padded;
    bool bare;
  };
  auto rank = [](Place place) {
    return (place.offset + (place.padded ? 0 : kPadFavour)) << 2 | (place.padded ? 0 : 2) | (place.bare ? 1 : 0);
  };
  auto unrank = [](uint64_t held) {
    const bool padded = (held & 2) == 0;
    return Place{(held >> 2) - (padded ? 0 : kPadFavour), padded, (held & 1) != 0};
  };
  // Each header looked at takes one place and gives at most two.
  uint64_t pending[kFollowedHeaders + 2];
  size_t count = 0;
  auto add = [&](Place place) {
    pending[count++] = rank(place);
    std::push_heap(pending, pending + count, std::greater<uint64_t>());
  };
  // Whether a reading still has a place the stream may hold; the one just taken from the heap is counted by
  // the caller.
  auto alive = [&](bool padded) {
    for (size_t i = 0; i < count; ++i) {
      const Place place = unrank(pending[i]);
      if (place.padded == padded && Reaches(place.offset + 8)) return true;
    }
    return false;
  };
  add({0, false, true});
  // An id no writer writes ends the pad's reading before it starts: a pad left out before data of a round
  // size makes one of "ata\0", and a live pipe is then not waited for on the way to where it leads.
  uint8_t first[8];
  const bool padStarts = Peek(1, first, sizeof first) && Named(first);
  if (padStarts) add({1, true, false});
  int followed = 0;
  // What the reading without the pad came to, a format or data: it stands only once the pad's reading comes
  // to neither, so only the pad's is followed on. Read a byte early, a pad 'd' before a chunk named "ata?"
  // spells "data", and a chunk body may hold a whole file's header.
  Find bareFind = Find::kNone;
  while (count > 0) {
    std::pop_heap(pending, pending + count, std::greater<uint64_t>());
    const Place place = unrank(pending[--count]);
    if (bareFind != Find::kNone && !place.padded) continue;
    if (size_ < 0 && place.offset + 8 > kLookAheadLimit) {
      // Every place left lies past what a pipe holds ahead: the stream's end may still rule them out. What
      // the other reading found where the pad's first chunk already ends out of sight stands without
      // waiting for that.
      if (bareFind != Find::kNone && !Undecided(true, true, bareFind)) return false;
      if (!Reaches(place.offset + 8)) continue;
      return Undecided(place.padded || alive(true), bareFind != Find::kNone || !place.padded || alive(false), bareFind);
    }
    uint8_t header[8];
    if (!Peek(place.offset, header, sizeof header)) continue;
    // The pad's reading is read as the header loop reads it, a chunk of any id; the other stands only as far
    // as it names its chunks as writers do, so landing in zeros or in samples ends it.
    if ((place.bare && header[0] == 0) || (!place.padded && !Named(header))) continue;
    // A long run of tiny odd chunks costs a bounded number of headers each, however far its data lies.
    if (followed++ == kFollowedHeaders || headersFollowed_ >= kFileHeaders) {
      return Undecided(place.padded || alive(true), bareFind != Find::kNone || !place.padded || alive(false), bareFind);
    }
    ++headersFollowed_;
    const uint32_t size = U32(header + 4);
    const uint64_t chunkEnd = place.offset + 8 + size;
    // A data chunk may claim more than a file cut short holds. A format is read whole: a pipe shows whether
    // it ends inside the stream once it is read. One the header loop refuses ends its reading instead, as a
    // pad 'f' before a chunk named "mt ?" spells one a byte early. The pad's reading, which follows the
    // format's own layout, is taken as soon as it comes to either.
    bool found = std::memcmp(header, "data", 4) == 0;
    if (!found && std::memcmp(header, "fmt ", 4) == 0 && size >= 16) {
      if (!Reaches(chunkEnd)) continue;
      uint8_t body[kFormatHeld] = {};
      if (Peek(place.offset + 8, body, std::min<size_t>(size, sizeof body)) && !FormatFault(body, size).empty()) continue;
      found = true;
    }
    if (found) {
      if (place.padded) return true;
      bareFind = place.offset == 0 ? Find::kFirst : Find::kLater;
      continue;
    }
    // Any other chunk is one the header loop would skip, so it ends no chain; one that runs past the end
    // leaves its next place there, where it ends.
    add({chunkEnd + (size & 1), place.padded, false});
    if ((size & 1) != 0) add({chunkEnd, place.padded, true});
  }
  // Where neither reading came to a format or data and the pad's never started, the first chunks decide as
  // they always did: a pad before a chunk of an odd id is still the pad, and a byte read late is no header.
  return bareFind == Find::kNone && (padStarts || Undecided(true, true, Find::kNone));
}

bool WaveReader::SkipPad(uint32_t chunkSize) {
  if ((chunkSize & 1) == 0 || !PadIsThere()) return true;
  uint8_t pad;
  return Exact(&pad, 1);
}

bool WaveReader::ReadHeader(const std::string& path, std::string* error) {
  uint8_t riff[12];
  if (!Exact(riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
    return Fail(error, path + " is not a RIFF/WAVE file");
  bool haveFormat = false;
  uint16_t blockAlign = 0;
  uint8_t chunk[8];
  while (Exact(chunk, sizeof chunk)) {
    const uint32_t size = U32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
      uint8_t body[kFormatHeld] = {};
      const size_t take = std::min<size_t>(size, sizeof body);
      // A format chunk cut off by the file's end is no format.
      if (!Exact(body, take)) break;
      const std::string fault = FormatFault(body, size);
      if (!fault.empty()) return Fail(error, path + fault);
      channels_ = U16(body + 2);
      rate_ = U32(body + 4);
      blockAlign = U16(body + 12);
      bits_ = U16(body + 14);
      if (!Skip(size - take) || !SkipPad(size)) break;
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0 && haveFormat) {
      claimedFrames_ = size / blockAlign;
      availableFrames_ = claimedFrames_;
      if (size_ >= 0) {
        const uint64_t held = static_cast<uint64_t>(size_) > at_ ? static_cast<uint64_t>(size_) - at_ : 0;
        availableFrames_ = std::min<uint64_t>(claimedFrames_, held / blockAlign);
      }
      return true;
    } else if (!Skip(size) || !SkipPad(size)) {
      break;
    }
  }
  return Fail(error, path + " has no format or no data");
}

size_t WaveReader::Read(int32_t* samples, size_t frames) {
  if (ended_ || stream_ == nullptr) return 0;
  const size_t width = bits_ / 8u;
  const size_t frameBytes = width * channels_;
  frames = static_cast<size_t>(std::min<uint64_t>(frames, claimedFrames_ - framesRead_));
  frames = std::min(frames, std::max<size_t>(1, kPiece / frameBytes));
  piece_.resize(frames * frameBytes);
  const size_t got = Take(piece_.data(), piece_.size()) / frameBytes;
  if (got < frames) ended_ = true;
  const size_t count = got * channels_;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = &piece_[i * width];
    uint32_t value = 0;
    for (size_t b = 0; b < width; ++b) value |= uint32_t(p[b]) << (8 * (4 - width + b));
    samples[i] = static_cast<int32_t>(value);
  }
  framesRead_ += got;
  return got;
}

WaveWriter::~WaveWriter() { Abandon(); }

void WaveWriter::Abandon() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
    std::remove(temporary_.c_str());
  }
}

bool WaveWriter::Open(const std::string& path, uint32_t rate, uint16_t channels, uint16_t bits, std::string* error) {
  Abandon();
  if (bits != 16 && bits != 24 && bits != 32) return Fail(error, "only 16, 24 or 32 bits are written");
  if (channels == 0) return Fail(error, "no channels to write");
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) return Fail(error, path + " is a folder: cannot write a WAV file there");
  const int fd = CreateBeside(path, &temporary_);
  if (fd < 0) {
    const std::string folder = Folder(path);
    if (!std::filesystem::is_directory(folder, ignored)) return Fail(error, "the folder " + folder + " does not exist");
    return Fail(error, "cannot write " + path + ": the folder " + folder + " takes no new file");
  }
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    close(fd);
    std::remove(temporary_.c_str());
    return Fail(error, "cannot write " + path);
  }
  path_ = path;
  channels_ = channels;
  bits_ = bits;
  frames_ = 0;
  failure_.clear();
  // The sizes are filled in when the file is complete.
  out_.assign(kHeaderBytes, 0);
  std::memcpy(&out_[0], "RIFF", 4);
  std::memcpy(&out_[8], "WAVEfmt ", 8);
  Put32(&out_[16], 16);
  Put16(&out_[20], kFormatPcm);
  Put16(&out_[22], channels);
  Put32(&out_[24], rate);
  Put32(&out_[28], rate * channels * (bits / 8u));
  Put16(&out_[32], static_cast<uint16_t>(channels * (bits / 8u)));
  Put16(&out_[34], bits);
  std::memcpy(&out_[36], "data", 4);
  return true;
}

bool WaveWriter::Flush() {
  if (!out_.empty() && std::fwrite(out_.data(), 1, out_.size(), file_) != out_.size()) {
    failure_ = "cannot write " + path_ + ": " + std::strerror(errno);
  }
  out_.clear();
  return failure_.empty();
}

bool WaveWriter::Write(const int32_t* samples, size_t frames) {
  if (file_ == nullptr || !failure_.empty()) return false;
  const uint32_t width = bits_ / 8u;
  if ((frames_ + frames) * channels_ * width > kMaxDataBytes) {
    failure_ = "too many samples for a RIFF file";
    return false;
  }
  const size_t count = frames * channels_;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t sample = static_cast<uint32_t>(samples[i]);
    for (uint32_t b = 4 - width; b < 4; ++b) out_.push_back(static_cast<uint8_t>(sample >> (8 * b)));
    if (out_.size() >= kPiece && !Flush()) return false;
  }
  frames_ += frames;
  return true;
}

bool WaveWriter::Finish(std::string* error) {
  if (file_ == nullptr) return Fail(error, failure_.empty() ? "no file is being written" : failure_);
  const uint64_t dataBytes = frames_ * channels_ * (bits_ / 8u);
  if ((dataBytes & 1) != 0) out_.push_back(0);
  uint8_t sizes[4];
  bool written = Flush();
  if (written) {
    Put32(sizes, static_cast<uint32_t>(36 + dataBytes + (dataBytes & 1)));
    written = std::fseek(file_, 4, SEEK_SET) == 0 && std::fwrite(sizes, 1, 4, file_) == 4;
    Put32(sizes, static_cast<uint32_t>(dataBytes));
    written = written && std::fseek(file_, 40, SEEK_SET) == 0 && std::fwrite(sizes, 1, 4, file_) == 4;
    // On the disk before the name points at it: a crash then leaves the old file or the new, whole.
    written = written && std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
    if (!written && failure_.empty()) failure_ = "cannot write " + path_ + ": " + std::strerror(errno);
  }
  if (!written) {
    Abandon();
    return Fail(error, failure_);
  }
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!closed || std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    std::remove(temporary_.c_str());
    return Fail(error, "cannot write " + path_ + ": " + reason);
  }
  return true;
}

namespace {

bool ReadAll(WaveReader& reader, WaveData* wave) {
  wave->sampleRate = reader.SampleRate();
  wave->channels = reader.Channels();
  wave->bits = reader.Bits();
  // Held once at the size the file shows: grown as it comes, a long file would be copied over and held up
  // to twice. A pipe's, whose claim nothing confirms, grows as it comes.
  const size_t channels = reader.Channels();
  size_t frames = 0;
  if (reader.SizeKnown()) {
    wave->samples.resize(static_cast<size_t>(reader.AvailableFrames()) * channels);
    while (frames < reader.AvailableFrames()) {
      const size_t got = reader.Read(&wave->samples[frames * channels], wave->samples.size() / channels - frames);
      if (got == 0) break;
      frames += got;
    }
  } else {
    wave->samples.clear();
    std::vector<int32_t> piece(kPiece);
    while (const size_t got = reader.Read(piece.data(), piece.size() / channels)) {
      wave->samples.insert(wave->samples.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got * channels));
      frames += got;
    }
  }
  wave->samples.resize(frames * channels);
  wave->missingFrames = reader.MissingFrames();
  return true;
}

}  // namespace

bool ReadWave(const std::string& path, WaveData* wave, std::string* error) {
  WaveReader reader;
  return reader.Open(path, error) && ReadAll(reader, wave);
}

bool ParseWave(const std::string& path, const std::vector<uint8_t>& bytes, WaveData* wave, std::string* error) {
  WaveReader reader;
  return reader.OpenBytes(path, bytes, error) && ReadAll(reader, wave);
}

bool CheckWritable(const std::string& path, std::string* error) {
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) return Fail(error, path + " is a folder: cannot write a WAV file there");
  const std::string folder = Folder(path);
  if (!std::filesystem::exists(folder, ignored)) return Fail(error, "the folder " + folder + " does not exist");
  if (!std::filesystem::is_directory(folder, ignored)) return Fail(error, folder + " is not a folder");
  // The file is made beside the target and renamed over it: the folder must take a new file, and a file
  // already there that its owner keeps from being written is not replaced.
  if (std::filesystem::exists(path, ignored) && access(path.c_str(), W_OK) != 0) return Fail(error, "cannot write " + path);
  std::string probe;
  const int fd = CreateBeside(path, &probe);
  if (fd < 0) return Fail(error, "cannot write " + path + ": the folder " + folder + " takes no new file");
  close(fd);
  std::remove(probe.c_str());
  return true;
}

bool WriteWave(const std::string& path, const WaveData& wave, std::string* error) {
  WaveWriter writer;
  if (!writer.Open(path, wave.sampleRate, wave.channels, wave.bits, error)) return false;
  writer.Write(wave.samples.data(), wave.samples.size() / wave.channels);
  return writer.Finish(error);
}

}  // namespace wavefile
