// Bitmaps of the GDI+ layer: pixel formats, lock bits, caller memory, clones and PNG decoding.
#include <png.h>
#include <shlwapi.h>
#include <sim/WindowsPath.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "GdiplusTestSupport.h"

namespace gdiptest {
namespace {

// Non-premultiplied colours whose premultiplied forms lose bits: a round trip through cairo's form
// would change them.
constexpr ARGB kTricky[] = {0x80C86432, 0x01FFFFFF, 0x00123456, 0xFF0000FF, 0x7F7F7F7F, 0x02FE0102};

void WriteAll(GpBitmap* bitmap, const std::vector<ARGB>& words) {
  BitmapData data{};
  ASSERT_EQ(Ok, GdipBitmapLockBits(bitmap, nullptr, ImageLockModeWrite, PixelFormat32bppARGB, &data));
  for (UINT y = 0; y < data.Height; ++y)
    std::memcpy(static_cast<BYTE*>(data.Scan0) + y * data.Stride, &words[y * data.Width], data.Width * 4);
  ASSERT_EQ(Ok, GdipBitmapUnlockBits(bitmap, &data));
}

std::vector<ARGB> ReadAll(GpBitmap* bitmap, PixelFormat format = PixelFormat32bppARGB) {
  BitmapData data{};
  EXPECT_EQ(Ok, GdipBitmapLockBits(bitmap, nullptr, ImageLockModeRead, format, &data));
  std::vector<ARGB> words(data.Width * data.Height);
  for (UINT y = 0; y < data.Height; ++y)
    std::memcpy(&words[y * data.Width], static_cast<BYTE*>(data.Scan0) + y * data.Stride, data.Width * 4);
  EXPECT_EQ(Ok, GdipBitmapUnlockBits(bitmap, &data));
  return words;
}

std::vector<ARGB> TrickyWords(int count) {
  std::vector<ARGB> words(count);
  for (int i = 0; i < count; ++i) words[i] = kTricky[i % std::size(kTricky)];
  return words;
}

TEST(GdiplusBitmap, LockBitsRoundTripKeepsNonPremultipliedPixelsExactly) {
  for (PixelFormat format : {PixelFormat32bppARGB, PixelFormat32bppPARGB}) {
    SCOPED_TRACE(format);
    BitmapPtr bitmap = MakeBitmap(6, 4);
    std::vector<ARGB> words = TrickyWords(24);
    WriteAll(bitmap.get(), words);
    EXPECT_EQ(words, ReadAll(bitmap.get()));
    // Asking for another format converts only the copy handed out.
    std::vector<ARGB> premultiplied = ReadAll(bitmap.get(), PixelFormat32bppPARGB);
    EXPECT_EQ(0x80643219u, premultiplied[0]);
    EXPECT_EQ(0u, premultiplied[2]);
    EXPECT_EQ(words, ReadAll(bitmap.get()));
  }
}

TEST(GdiplusBitmap, DrawingConvertsBackOnlyThePixelsItTouched) {
  BitmapPtr bitmap = MakeBitmap(8, 8);
  std::vector<ARGB> words = TrickyWords(64);
  WriteAll(bitmap.get(), words);
  {
    GraphicsPtr graphics = GraphicsOn(bitmap.get());
    GpSolidFill* brush = nullptr;
    GdipCreateSolidFill(0xFF00FF00, &brush);
    EXPECT_EQ(Ok, GdipFillRectangleI(graphics.get(), brush, 2, 2, 3, 3));
    GdipDeleteBrush(brush);
  }
  std::vector<ARGB> after = ReadAll(bitmap.get());
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      bool inside = x >= 2 && x < 5 && y >= 2 && y < 5;
      EXPECT_EQ(inside ? 0xFF00FF00 : words[y * 8 + x], after[y * 8 + x]) << x << "," << y;
    }
}

TEST(GdiplusBitmap, LockedRectangleAndItsRefusals) {
  BitmapPtr bitmap = MakeBitmap(4, 3);
  GpRect inner{1, 1, 2, 2};
  BitmapData data{};
  ASSERT_EQ(Ok, GdipBitmapLockBits(bitmap.get(), &inner, ImageLockModeWrite, PixelFormat32bppARGB, &data));
  EXPECT_EQ(2u, data.Width);
  EXPECT_EQ(PixelFormat32bppARGB, data.PixelFormat);
  // One lock at a time; reading pixels waits for the unlock.
  BitmapData second{};
  EXPECT_EQ(WrongState, GdipBitmapLockBits(bitmap.get(), nullptr, ImageLockModeRead, PixelFormat32bppARGB, &second));
  static_cast<ARGB*>(data.Scan0)[1] = 0x11223344;
  ASSERT_EQ(Ok, GdipBitmapUnlockBits(bitmap.get(), &data));
  EXPECT_EQ(0x11223344u, Pixel(bitmap.get(), 2, 1));
  EXPECT_EQ(WrongState, GdipBitmapUnlockBits(bitmap.get(), &data));

  struct Refused {
    GpRect rect;
    UINT flags;
    PixelFormat format;
  };
  const Refused refused[] = {
      {{3, 0, 2, 1}, ImageLockModeRead, PixelFormat32bppARGB},   // past the right edge
      {{0, -1, 1, 1}, ImageLockModeRead, PixelFormat32bppARGB},  // above the top
      {{0, 0, 0, 1}, ImageLockModeRead, PixelFormat32bppARGB},   // empty
      {{0, 0, 1, 1}, 0, PixelFormat32bppARGB},                   // neither read nor write
      {{0, 0, 1, 1}, ImageLockModeRead, PixelFormat24bppRGB},    // a format the layer does not hand out
  };
  for (const Refused& row : refused)
    EXPECT_EQ(InvalidParameter, GdipBitmapLockBits(bitmap.get(), &row.rect, row.flags, row.format, &data));
}

TEST(GdiplusBitmap, Scan0BitmapsUseTheCallersMemory) {
  std::vector<ARGB> memory(3 * 2, 0x80FF0000);
  GpBitmap* raw = nullptr;
  ASSERT_EQ(Ok,
            GdipCreateBitmapFromScan0(3, 2, 12, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(memory.data()), &raw));
  BitmapPtr bitmap(raw);
  memory[4] = 0x4000FF00;
  EXPECT_EQ(0x4000FF00u, Pixel(bitmap.get(), 1, 1));
  EXPECT_EQ(Ok, GdipBitmapSetPixel(bitmap.get(), 0, 0, 0xFF0000FF));
  EXPECT_EQ(0xFF0000FFu, memory[0]);

  // Drawn somewhere, the memory as it is now shows.
  BitmapPtr target = MakeBitmap(3, 2);
  memory[5] = 0xFFFFFFFF;
  GraphicsPtr graphics = GraphicsOn(target.get());
  ASSERT_EQ(Ok, GdipDrawImageI(graphics.get(), bitmap.get(), 0, 0));
  EXPECT_EQ(0xFFFFFFFFu, Pixel(target.get(), 2, 1));
  EXPECT_EQ(0xFF0000FFu, Pixel(target.get(), 0, 0));

  EXPECT_EQ(InvalidParameter,
            GdipCreateBitmapFromScan0(3, 2, 8, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(memory.data()), &raw));
  EXPECT_EQ(InvalidParameter, GdipCreateBitmapFromScan0(0, 2, 0, PixelFormat32bppARGB, nullptr, &raw));
  EXPECT_EQ(OutOfMemory, GdipCreateBitmapFromScan0(1 << 15, 1 << 15, 0, PixelFormat32bppARGB, nullptr, &raw));
}

TEST(GdiplusBitmap, BitmapsFromAGraphicsArePremultipliedAndTransparent) {
  BitmapPtr window = MakeBitmap(2, 2);
  GraphicsPtr graphics = GraphicsOn(window.get());
  GpBitmap* raw = nullptr;
  ASSERT_EQ(Ok, GdipCreateBitmapFromGraphics(5, 4, graphics.get(), &raw));
  BitmapPtr made(raw);
  PixelFormat format = 0;
  GdipGetImagePixelFormat(made.get(), &format);
  EXPECT_EQ(PixelFormat32bppPARGB, format);
  GpRectF bounds{};
  GpUnit unit{};
  ASSERT_EQ(Ok, GdipGetImageBounds(made.get(), &bounds, &unit));
  EXPECT_EQ(5.0f, bounds.Width);
  EXPECT_EQ(4.0f, bounds.Height);
  EXPECT_EQ(UnitPixel, unit);
  EXPECT_EQ(0u, Pixel(made.get(), 4, 3));
}

TEST(GdiplusBitmap, CloneAreaCopiesTheRectangleInTheAskedFormat) {
  BitmapPtr bitmap = MakeBitmap(4, 4);
  std::vector<ARGB> words = TrickyWords(16);
  WriteAll(bitmap.get(), words);
  GpBitmap* raw = nullptr;
  ASSERT_EQ(Ok, GdipCloneBitmapAreaI(1, 2, 3, 2, PixelFormat32bppARGB, bitmap.get(), &raw));
  BitmapPtr clone(raw);
  EXPECT_EQ(words[2 * 4 + 1], Pixel(clone.get(), 0, 0));
  EXPECT_EQ(words[3 * 4 + 3], Pixel(clone.get(), 2, 1));
  // The copy is its own.
  GdipBitmapSetPixel(clone.get(), 0, 0, 0xFF000000);
  EXPECT_EQ(words[2 * 4 + 1], Pixel(bitmap.get(), 1, 2));
  EXPECT_EQ(InvalidParameter, GdipCloneBitmapAreaI(2, 2, 3, 2, PixelFormat32bppARGB, bitmap.get(), &raw));
  ARGB color = 0;
  EXPECT_EQ(InvalidParameter, GdipBitmapGetPixel(bitmap.get(), 4, 0, &color));
}

// A bitmap made in memory may be wider or taller than the largest surface (32767 a side) while its pixels
// fit: every call that would need it as a surface answers OutOfMemory and changes nothing, its pixels stay
// readable and writable, and the graphics it was to be drawn into draws on.
TEST(GdiplusBitmap, ABitmapBeyondTheLargestSurfaceIsAStatusWhereverItWouldBeDrawn) {
  std::vector<ARGB> memory(40000, 0xFF00FF00);
  struct Row {
    const char* what;
    int width, height;
    BYTE* scan0;
  };
  const Row rows[] = {
      {"40000 x 1", 40000, 1, nullptr},
      {"1 x 40000", 1, 40000, nullptr},
      {"40000 x 1 in the caller's memory", 40000, 1, reinterpret_cast<BYTE*>(memory.data())},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    GpBitmap* raw = nullptr;
    ASSERT_EQ(Ok, GdipCreateBitmapFromScan0(row.width, row.height, row.width * 4, PixelFormat32bppARGB, row.scan0,
                                            &raw));
    BitmapPtr huge(raw);
    BitmapPtr target = MakeBitmap(4, 4);
    GraphicsPtr graphics = GraphicsOn(target.get());
    const float w = static_cast<float>(row.width), h = static_cast<float>(row.height);
    EXPECT_EQ(OutOfMemory, GdipDrawImageRectRect(graphics.get(), huge.get(), 0, 0, 4, 4, 0, 0, w, h, UnitPixel,
                                                 nullptr, nullptr, nullptr));
    EXPECT_EQ(OutOfMemory, GdipDrawImageI(graphics.get(), huge.get(), 0, 0));
    GpGraphics* on = nullptr;
    EXPECT_EQ(OutOfMemory, GdipGetImageGraphicsContext(huge.get(), &on));
    EXPECT_EQ(nullptr, on);
    GpCachedBitmap* cached = nullptr;
    EXPECT_EQ(OutOfMemory, GdipCreateCachedBitmap(huge.get(), graphics.get(), &cached));
    EXPECT_EQ(nullptr, cached);
    GpTexture* texture = nullptr;
    EXPECT_EQ(OutOfMemory, GdipCreateTextureIA(huge.get(), nullptr, 0, 0, 1, 1, &texture));
    EXPECT_EQ(nullptr, texture);

    EXPECT_EQ(Ok, GdipBitmapSetPixel(huge.get(), row.width - 1, row.height - 1, 0xFF0000FF));
    EXPECT_EQ(0xFF0000FFu, Pixel(huge.get(), row.width - 1, row.height - 1));
    GpSolidFill* brush = nullptr;
    GdipCreateSolidFill(0xFFFF0000, &brush);
    EXPECT_EQ(Ok, GdipFillRectangleI(graphics.get(), brush, 1, 1, 2, 2));
    GdipDeleteBrush(brush);
    EXPECT_EQ(0xFFFF0000u, Pixel(target.get(), 2, 2));
    EXPECT_EQ(0u, Pixel(target.get(), 0, 0));
  }
}

// A 3 x 2 PNG with straight alpha, written by libpng.
std::vector<BYTE> PngBytes() {
  const ARGB pixels[6] = {0xFFFF0000, 0x80C86432, 0x00000000, 0x0100FF00, 0xFF0000FF, 0x7F102030};
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = 3;
  image.height = 2;
  image.format = PNG_FORMAT_BGRA;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 12, nullptr));
  std::vector<BYTE> bytes(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels, 12, nullptr));
  return bytes;
}

void ExpectPngPixels(GpBitmap* bitmap) {
  std::vector<ARGB> words = ReadAll(bitmap);
  const std::vector<ARGB> expected = {0xFFFF0000, 0x80C86432, 0x00000000, 0x0100FF00, 0xFF0000FF, 0x7F102030};
  EXPECT_EQ(expected, words);
}

TEST(GdiplusBitmap, PngDecodesFromFilesAndStreamsWithStraightAlpha) {
  std::vector<BYTE> bytes = PngBytes();
  sim::MappedPath path;
  ASSERT_TRUE(sim::MapWindowsPath(std::u16string_view(u"C:\\image.png"), path));
  std::ofstream(path.host, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());

  GpBitmap* raw = nullptr;
  ASSERT_EQ(Ok, GdipCreateBitmapFromFile(u"c:\\IMAGE.png", &raw));
  BitmapPtr fromFile(raw);
  ExpectPngPixels(fromFile.get());

  IStream* stream = SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size()));
  ASSERT_NE(nullptr, stream);
  ASSERT_EQ(Ok, GdipCreateBitmapFromStream(stream, &raw));
  stream->Release();
  BitmapPtr fromStream(raw);
  ExpectPngPixels(fromStream.get());

  EXPECT_EQ(FileNotFound, GdipCreateBitmapFromFile(u"C:\\missing.png", &raw));
  const BYTE junk[] = {1, 2, 3, 4, 5};
  stream = SHCreateMemStream(junk, sizeof(junk));
  EXPECT_EQ(UnknownImageFormat, GdipCreateBitmapFromStream(stream, &raw));
  stream->Release();
  stream = SHCreateMemStream(nullptr, 0);
  EXPECT_EQ(UnknownImageFormat, GdipCreateBitmapFromStream(stream, &raw));
  stream->Release();
}

// What cannot be read as a file is a status, never an exception out of the flat API: a folder is not a file
// to open, as on the platform.
TEST(GdiplusBitmap, APathThatNamesAFolderOrAnEmptyFileIsAStatus) {
  sim::MappedPath folder, empty;
  ASSERT_TRUE(sim::MapWindowsPath(std::u16string_view(u"C:\\Images.png"), folder));
  ASSERT_TRUE(sim::MapWindowsPath(std::u16string_view(u"C:\\Empty.png"), empty));
  std::filesystem::create_directories(folder.host);
  std::ofstream(empty.host, std::ios::binary).flush();
  GpBitmap* raw = nullptr;
  EXPECT_EQ(AccessDenied, GdipCreateBitmapFromFile(u"C:\\Images.png", &raw));
  EXPECT_EQ(UnknownImageFormat, GdipCreateBitmapFromFile(u"C:\\Empty.png", &raw));
  EXPECT_EQ(nullptr, raw);
}

// Writes the check sum of the chunk at `at` whose data is `length` bytes.
void SealChunk(std::vector<BYTE>& png, size_t at, size_t length) {
  static const std::vector<uint32_t> table = [] {
    std::vector<uint32_t> made(256);
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
      made[n] = c;
    }
    return made;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = at + 4; i < at + 8 + length; ++i) crc = table[(crc ^ png[i]) & 0xFF] ^ (crc >> 8);  // type and data
  crc = ~crc;
  for (int i = 0; i < 4; ++i) png[at + 8 + length + i] = static_cast<BYTE>(crc >> (24 - 8 * i));
}

// The PNG's header chunk says width x height; its check sum follows.
void SetPngSize(std::vector<BYTE>& png, uint32_t width, uint32_t height) {
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<BYTE>(width >> (24 - 8 * i));
    png[20 + i] = static_cast<BYTE>(height >> (24 - 8 * i));
  }
  SealChunk(png, 8, 13);
}

// Puts a 13-byte ancillary chunk of zeros before the header chunk: the decoder passes it, and whatever reads the
// header from the file's first chunk reads a bit depth of 0.
void PutChunkBeforeHeader(std::vector<BYTE>& png) {
  std::vector<BYTE> chunk = {0, 0, 0, 13, 'a', 'I', 'H', 'D'};
  chunk.resize(8 + 13 + 4, 0);
  png.insert(png.begin() + 8, chunk.begin(), chunk.end());
  SealChunk(png, 8, 13);
}

// A PNG written by libpng: width x height pixels of one value in the format (PNG_FORMAT_GRAY, _BGRA).
std::vector<BYTE> FlatPng(uint32_t width, uint32_t height, uint32_t format) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  std::vector<BYTE> pixels(size_t(PNG_IMAGE_SIZE(image)), 0x5A);
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
  std::vector<BYTE> bytes(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr));
  return bytes;
}

// A PNG made chunk by chunk: the header (grey at `bitDepth`, interlaced or not), a text chunk of `textBytes`
// when asked, `dataBytes` of image data that inflate to nothing, and the end. Its size is judged from the
// header and the chunks before the data is inflated.
std::vector<BYTE> HandMadePng(uint32_t width, uint32_t height, BYTE bitDepth, bool interlaced, size_t dataBytes,
                              size_t textBytes = 0) {
  std::vector<BYTE> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&](const char* type, std::vector<BYTE> data) {
    const size_t at = png.size();
    for (int i = 0; i < 4; ++i) png.push_back(static_cast<BYTE>(data.size() >> (24 - 8 * i)));
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    png.resize(png.size() + 4);
    SealChunk(png, at, data.size());
  };
  std::vector<BYTE> header(13, 0);
  for (int i = 0; i < 4; ++i) {
    header[i] = static_cast<BYTE>(width >> (24 - 8 * i));
    header[4 + i] = static_cast<BYTE>(height >> (24 - 8 * i));
  }
  header[8] = bitDepth;
  header[12] = interlaced ? 1 : 0;
  chunk("IHDR", header);
  if (textBytes > 0) {
    std::vector<BYTE> text(textBytes, 'x');
    std::memcpy(text.data(), "Comment", 8);
    chunk("tEXt", text);
  }
  chunk("IDAT", std::vector<BYTE>(dataBytes, 0));
  chunk("IEND", {});
  return png;
}

// A decoded image takes 4 bytes a pixel. Its size is refused before its pixels are made (OutOfMemory) when
// its image data could not inflate to that many bytes (deflate packs at most 1032 into one: ancillary chunks
// do not count, and a 1-bit row decodes to 32 times its bytes), unless it is 4 MiB or less; and when it is
// larger than the renderers' surfaces: a side beyond 32767 or more pixels than 16384 x 16384.
TEST(GdiplusBitmap, APngsDecodedSizeIsBoundedByItsImageDataAndTheLargestSurface) {
  struct Row {
    const char* what;
    std::vector<BYTE> bytes;
    GpStatus status;
  };
  auto resized = [](uint32_t width, uint32_t height, bool chunkBeforeHeader) {
    std::vector<BYTE> bytes = PngBytes();
    SetPngSize(bytes, width, height);
    if (chunkBeforeHeader) PutChunkBeforeHeader(bytes);
    return bytes;
  };
  const Row rows[] = {
      {"70 bytes claiming 32767 x 32767", resized(32767, 32767, false), OutOfMemory},
      {"the same after another chunk", resized(32767, 32767, true), OutOfMemory},
      {"70 bytes claiming 2000 x 2000", resized(2000, 2000, false), OutOfMemory},
      {"70 bytes claiming 3 x 30000: small enough to try, its rows missing", resized(3, 30000, false),
       UnknownImageFormat},
      {"3 x 2 as written", PngBytes(), Ok},
      {"3 x 2 after another chunk", resized(3, 2, true), Ok},
      {"1-bit 32767 x 32767 in 128 KiB of data", HandMadePng(32767, 32767, 1, false, 131072), OutOfMemory},
      {"1-bit 32767 x 32767, 20 bytes of data beside 130 KB of text", HandMadePng(32767, 32767, 1, false, 20, 130000),
       OutOfMemory},
      {"1-bit interlaced 16000 x 16000 in 249 KB of data", HandMadePng(16000, 16000, 1, true, 249000), OutOfMemory},
      {"16385 x 16385 in data enough for it", HandMadePng(16385, 16385, 8, false, 1100000), OutOfMemory},
      {"40000 x 1, wider than a surface", FlatPng(40000, 1, PNG_FORMAT_BGRA), OutOfMemory},
      {"32767 x 1", FlatPng(32767, 1, PNG_FORMAT_BGRA), Ok},
      {"flat grey 1024 x 1024 packed past the ratio, 4 MiB decoded", FlatPng(1024, 1024, PNG_FORMAT_GRAY), Ok},
      {"flat grey 1100 x 1100 packed past the ratio", FlatPng(1100, 1100, PNG_FORMAT_GRAY), OutOfMemory},
      {"flat 32-bit 1100 x 1100: its rows hold what it decodes to", FlatPng(1100, 1100, PNG_FORMAT_BGRA), Ok},
  };
  for (const Row& row : rows) {
    IStream* stream = SHCreateMemStream(row.bytes.data(), static_cast<UINT>(row.bytes.size()));
    ASSERT_NE(nullptr, stream);
    GpBitmap* raw = nullptr;
    EXPECT_EQ(row.status, GdipCreateBitmapFromStream(stream, &raw)) << row.what;
    stream->Release();
    BitmapPtr made(row.status == Ok ? raw : nullptr);
  }
}

}  // namespace
}  // namespace gdiptest
