// Bitmaps through the flat API: making, decoding PNG, locking, pixels, clones and cached bitmaps.
#include <fcntl.h>
#include <png.h>
#include <sim/WindowsPath.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Objects.h"

namespace Gdiplus::DllExports {

using gdip::Bitmap;
using gdip::PixelRect;

namespace {

// Larger images are refused as the platform refuses them: out of memory, never an overflowing size.
constexpr int64_t kMaxPixels = int64_t(1) << 30;

bool SizeAllowed(INT width, INT height) {
  return width > 0 && height > 0 && int64_t(width) * int64_t(height) < kMaxPixels;
}

// A decoded image's memory is bounded twice. By its image data: deflate packs at most 1032 bytes into one, so
// a file's IDAT chunks (what libpng inflates; ancillary chunks beside them inflate to nothing) bound what a real
// image can fill, judged at the decoded size of 4 bytes a pixel, since a 1-bit row decodes to 32 times its
// inflated bytes. An image of at most 4 MiB is decoded whatever its data: flat images of few colours pack past
// the ratio, and so little memory needs no bound. And by the largest surface the renderers take: each side no
// longer than a cairo image surface's, and no more pixels than the OpenGL renderer's largest texture.
constexpr uint64_t kMaxInflation = 1032;
constexpr uint64_t kDecodedPixelBytes = 4;
constexpr uint64_t kAlwaysDecodedBytes = uint64_t(4) << 20;
constexpr uint32_t kMaxDecodedSide = 32767;
constexpr uint64_t kMaxDecodedPixels = uint64_t(16384) * 16384;

// What the decoder meets in the file's chunks, walked from the signature while they lie whole in it, up to the
// end chunk: the bytes of the image data (the IDAT chunks), and whether the chunks before it lie whole in the
// file. The decoder reads those before it gives the image's size, allocating and clearing what each claims
// before it finds the chunk running past the end (a 3 KB file whose text chunk claimed 650 MB took seconds);
// it would refuse such a file then, so it is refused before.
struct ChunkScan {
  uint64_t imageData = 0;
  bool wholeToImageData = false;
};

ChunkScan ScanChunks(const std::vector<BYTE>& bytes) {
  constexpr size_t kSignature = 8, kChunkFrame = 12;
  ChunkScan scan;
  for (size_t at = kSignature; at <= bytes.size() && bytes.size() - at >= kChunkFrame;) {
    const uint64_t length = (uint64_t(bytes[at]) << 24) | (uint64_t(bytes[at + 1]) << 16) |
                            (uint64_t(bytes[at + 2]) << 8) | uint64_t(bytes[at + 3]);
    const bool imageData = std::memcmp(&bytes[at + 4], "IDAT", 4) == 0;
    scan.wholeToImageData |= imageData;
    if (length > bytes.size() - at - kChunkFrame || std::memcmp(&bytes[at + 4], "IEND", 4) == 0) break;
    if (imageData) scan.imageData += length;
    at += kChunkFrame + static_cast<size_t>(length);
  }
  return scan;
}

bool DecodedSizeAllowed(uint64_t imageData, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0 || width > kMaxDecodedSide || height > kMaxDecodedSide) return false;
  const uint64_t pixels = uint64_t(width) * height;
  if (pixels > kMaxDecodedPixels) return false;
  const uint64_t decoded = pixels * kDecodedPixelBytes;
  return decoded <= kAlwaysDecodedBytes || decoded <= kMaxInflation * imageData;
}

uint32_t ToStraight(uint32_t word, PixelFormat from) {
  if (from == PixelFormat32bppPARGB) return gdip::Unpremultiply(word);
  if (from == PixelFormat32bppRGB) return word | 0xFF000000u;
  return word;
}

uint32_t FromStraight(uint32_t argb, PixelFormat to) {
  if (to == PixelFormat32bppPARGB) return gdip::Premultiply(argb);
  if (to == PixelFormat32bppRGB) return argb | 0xFF000000u;
  return argb;
}

uint32_t Convert(uint32_t word, PixelFormat from, PixelFormat to) {
  return from == to ? word : FromStraight(ToStraight(word, from), to);
}

void CopyPixels(const BYTE* from, int fromStride, PixelFormat fromFormat, BYTE* to, int toStride, PixelFormat toFormat,
                int width, int height) {
  for (int y = 0; y < height; ++y) {
    const uint32_t* source = reinterpret_cast<const uint32_t*>(from + static_cast<ptrdiff_t>(y) * fromStride);
    uint32_t* target = reinterpret_cast<uint32_t*>(to + static_cast<ptrdiff_t>(y) * toStride);
    for (int x = 0; x < width; ++x) target[x] = Convert(source[x], fromFormat, toFormat);
  }
}

GpStatus DecodePng(const std::vector<BYTE>& bytes, GpBitmap** bitmap) {
  const ChunkScan chunks = ScanChunks(bytes);
  if (!chunks.wholeToImageData) return UnknownImageFormat;
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return UnknownImageFormat;
  image.format = PNG_FORMAT_BGRA;  // non-premultiplied B, G, R, A: 32bppARGB words
  if (!DecodedSizeAllowed(chunks.imageData, image.width, image.height)) {
    png_image_free(&image);
    return OutOfMemory;
  }
  Bitmap* decoded =
      Bitmap::Make(static_cast<int>(image.width), static_cast<int>(image.height), PixelFormat32bppARGB, 0, nullptr);
  if (decoded == nullptr) {
    png_image_free(&image);
    return OutOfMemory;
  }
  if (!png_image_finish_read(&image, nullptr, decoded->Data(), decoded->Stride(), nullptr)) {
    png_image_free(&image);
    delete decoded;
    return UnknownImageFormat;
  }
  decoded->DataChanged(decoded->Bounds());
  *bitmap = decoded;
  return Ok;
}

// False when memory runs out: nothing thrown leaves the flat API.
bool Append(std::vector<BYTE>& bytes, const BYTE* more, size_t count) {
  try {
    bytes.insert(bytes.end(), more, more + count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The whole file, read with the system's calls: a stream would throw where they return an error (a folder
// opens, then fails its first read). A folder is refused as the platform refuses to open one as a file.
GpStatus ReadWholeFile(const std::string& path, std::vector<BYTE>& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES || errno == EISDIR ? AccessDenied : FileNotFound;
  struct stat status {};
  GpStatus result = fstat(fd, &status) != 0 ? Win32Error : S_ISDIR(status.st_mode) ? AccessDenied : Ok;
  BYTE chunk[65536];
  while (result == Ok) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got == 0) break;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result = Win32Error;
    } else if (!Append(bytes, chunk, static_cast<size_t>(got))) {
      result = OutOfMemory;
    }
  }
  ::close(fd);
  return result;
}

bool LockAreaOf(Bitmap& bitmap, const GpRect* rect, PixelRect& area) {
  if (rect == nullptr) {
    area = bitmap.Bounds();
    return true;
  }
  if (rect->Width <= 0 || rect->Height <= 0 || rect->X < 0 || rect->Y < 0 ||
      int64_t(rect->X) + rect->Width > bitmap.Width() || int64_t(rect->Y) + rect->Height > bitmap.Height())
    return false;
  area = {rect->X, rect->Y, rect->X + rect->Width, rect->Y + rect->Height};
  return true;
}

}  // namespace

GpStatus GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0,
                                   GpBitmap** bitmap) {
  if (bitmap == nullptr || width <= 0 || height <= 0 || !gdip::IsServedFormat(format)) return InvalidParameter;
  if (scan0 != nullptr && (stride < width * 4 || stride % 4 != 0)) return InvalidParameter;
  if (!SizeAllowed(width, height)) return OutOfMemory;
  Bitmap* made = Bitmap::Make(width, height, format, stride, scan0);
  if (made == nullptr) return OutOfMemory;
  *bitmap = made;
  return Ok;
}

GpStatus GdipCreateBitmapFromGraphics(INT width, INT height, GpGraphics* target, GpBitmap** bitmap) {
  if (target == nullptr || bitmap == nullptr || width <= 0 || height <= 0) return InvalidParameter;
  return GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppPARGB, nullptr, bitmap);
}

GpStatus GdipCreateBitmapFromFile(const WCHAR* filename, GpBitmap** bitmap) {
  if (filename == nullptr || bitmap == nullptr) return InvalidParameter;
  sim::MappedPath path;
  if (!sim::MapWindowsPath(std::u16string_view(filename), path)) return InvalidParameter;
  std::vector<BYTE> bytes;
  GpStatus status = ReadWholeFile(path.host, bytes);
  return status == Ok ? DecodePng(bytes, bitmap) : status;
}

GpStatus GdipCreateBitmapFromStream(IStream* stream, GpBitmap** bitmap) {
  if (stream == nullptr || bitmap == nullptr) return InvalidParameter;
  std::vector<BYTE> bytes;
  BYTE chunk[16384];
  for (;;) {
    ULONG read = 0;
    HRESULT result = stream->Read(chunk, sizeof(chunk), &read);
    if (FAILED(result)) return GenericError;
    if (!Append(bytes, chunk, read)) return OutOfMemory;
    if (read < sizeof(chunk)) break;
  }
  return DecodePng(bytes, bitmap);
}

GpStatus GdipDisposeImage(GpImage* image) {
  if (image == nullptr) return InvalidParameter;
  delete image;
  return Ok;
}

GpStatus GdipCloneImage(GpImage* image, GpImage** clone) {
  if (image == nullptr || clone == nullptr) return InvalidParameter;
  Bitmap* source = gdip::AsBitmap(image);
  GpBitmap* copy = nullptr;
  GpStatus status = GdipCloneBitmapAreaI(0, 0, source->Width(), source->Height(), source->Format(), source, &copy);
  if (status == Ok) *clone = copy;
  return status;
}

GpStatus GdipCloneBitmapAreaI(INT x, INT y, INT width, INT height, PixelFormat format, GpBitmap* source,
                              GpBitmap** clone) {
  if (source == nullptr || clone == nullptr || !gdip::IsServedFormat(format)) return InvalidParameter;
  Bitmap* from = gdip::AsBitmap(source);
  GpRect rect{x, y, width, height};
  PixelRect area;
  if (!LockAreaOf(*from, &rect, area)) return InvalidParameter;
  Bitmap* copy = Bitmap::Make(width, height, format, 0, nullptr);
  if (copy == nullptr) return OutOfMemory;
  const BYTE* data = from->Data() + static_cast<ptrdiff_t>(y) * from->Stride() + x * 4;
  CopyPixels(data, from->Stride(), from->Format(), copy->Data(), copy->Stride(), format, width, height);
  copy->DataChanged(copy->Bounds());
  *clone = copy;
  return Ok;
}

GpStatus GdipCloneBitmapArea(REAL x, REAL y, REAL width, REAL height, PixelFormat format, GpBitmap* source,
                             GpBitmap** clone) {
  return GdipCloneBitmapAreaI(static_cast<INT>(x), static_cast<INT>(y), static_cast<INT>(width),
                              static_cast<INT>(height), format, source, clone);
}

GpStatus GdipGetImageWidth(GpImage* image, UINT* width) {
  if (image == nullptr || width == nullptr) return InvalidParameter;
  *width = static_cast<UINT>(gdip::AsBitmap(image)->Width());
  return Ok;
}

GpStatus GdipGetImageHeight(GpImage* image, UINT* height) {
  if (image == nullptr || height == nullptr) return InvalidParameter;
  *height = static_cast<UINT>(gdip::AsBitmap(image)->Height());
  return Ok;
}

GpStatus GdipGetImageBounds(GpImage* image, GpRectF* bounds, GpUnit* unit) {
  if (image == nullptr || bounds == nullptr || unit == nullptr) return InvalidParameter;
  Bitmap* bitmap = gdip::AsBitmap(image);
  *bounds = {0, 0, static_cast<REAL>(bitmap->Width()), static_cast<REAL>(bitmap->Height())};
  *unit = UnitPixel;
  return Ok;
}

GpStatus GdipGetImagePixelFormat(GpImage* image, PixelFormat* format) {
  if (image == nullptr || format == nullptr) return InvalidParameter;
  *format = gdip::AsBitmap(image)->Format();
  return Ok;
}

GpStatus GdipBitmapLockBits(GpBitmap* handle, const GpRect* rect, UINT flags, PixelFormat format, BitmapData* data) {
  if (handle == nullptr || data == nullptr || !gdip::IsServedFormat(format) ||
      (flags & (ImageLockModeRead | ImageLockModeWrite)) == 0)
    return InvalidParameter;
  Bitmap& bitmap = *gdip::AsBitmap(handle);
  PixelRect area;
  if (!LockAreaOf(bitmap, rect, area)) return InvalidParameter;
  if (bitmap.locked) return WrongState;
  int width = area.right - area.left;
  int height = area.bottom - area.top;
  bool userBuffer = (flags & ImageLockModeUserInputBuf) != 0;
  if (userBuffer && (data->Scan0 == nullptr || data->Stride < width * 4)) return InvalidParameter;
  BYTE* pixels = bitmap.Data() + static_cast<ptrdiff_t>(area.top) * bitmap.Stride() + area.left * 4;
  if (!userBuffer && format == bitmap.Format()) {
    data->Scan0 = pixels;
    data->Stride = bitmap.Stride();
  } else {
    if (!userBuffer) {
      try {
        bitmap.lockCopy.assign(static_cast<size_t>(width) * height, 0);
      } catch (const std::bad_alloc&) {
        return OutOfMemory;
      }
      data->Scan0 = bitmap.lockCopy.data();
      data->Stride = width * 4;
    }
    if ((flags & ImageLockModeRead) != 0)
      CopyPixels(pixels, bitmap.Stride(), bitmap.Format(), static_cast<BYTE*>(data->Scan0), data->Stride, format, width,
                 height);
  }
  data->Width = static_cast<UINT>(width);
  data->Height = static_cast<UINT>(height);
  data->PixelFormat = format;
  data->Reserved = 0;
  bitmap.locked = true;
  bitmap.lockArea = area;
  bitmap.lockFlags = flags;
  bitmap.lockFormat = format;
  return Ok;
}

GpStatus GdipBitmapUnlockBits(GpBitmap* handle, BitmapData* data) {
  if (handle == nullptr || data == nullptr) return InvalidParameter;
  Bitmap& bitmap = *gdip::AsBitmap(handle);
  if (!bitmap.locked) return WrongState;
  const PixelRect& area = bitmap.lockArea;
  if ((bitmap.lockFlags & ImageLockModeWrite) != 0) {
    BYTE* pixels = bitmap.Data() + static_cast<ptrdiff_t>(area.top) * bitmap.Stride() + area.left * 4;
    if (data->Scan0 != pixels)
      CopyPixels(static_cast<const BYTE*>(data->Scan0), data->Stride, bitmap.lockFormat, pixels, bitmap.Stride(),
                 bitmap.Format(), area.right - area.left, area.bottom - area.top);
    bitmap.DataChanged(area);
  }
  bitmap.locked = false;
  std::vector<uint32_t>().swap(bitmap.lockCopy);
  return Ok;
}

GpStatus GdipBitmapGetPixel(GpBitmap* handle, INT x, INT y, ARGB* color) {
  if (handle == nullptr || color == nullptr) return InvalidParameter;
  Bitmap& bitmap = *gdip::AsBitmap(handle);
  if (x < 0 || y < 0 || x >= bitmap.Width() || y >= bitmap.Height()) return InvalidParameter;
  if (bitmap.locked) return WrongState;
  *color = bitmap.ReadPixel(x, y);
  return Ok;
}

GpStatus GdipBitmapSetPixel(GpBitmap* handle, INT x, INT y, ARGB color) {
  if (handle == nullptr) return InvalidParameter;
  Bitmap& bitmap = *gdip::AsBitmap(handle);
  if (x < 0 || y < 0 || x >= bitmap.Width() || y >= bitmap.Height()) return InvalidParameter;
  if (bitmap.locked) return WrongState;
  bitmap.WritePixel(x, y, color);
  return Ok;
}

GpStatus GdipCreateCachedBitmap(GpBitmap* bitmap, GpGraphics* graphics, GpCachedBitmap** cached) {
  if (bitmap == nullptr || graphics == nullptr || cached == nullptr) return InvalidParameter;
  Bitmap& source = *gdip::AsBitmap(bitmap);
  cairo_surface_t* copy = gdip::CopySurfaceArea(source, source.Bounds());
  if (copy == nullptr) return OutOfMemory;
  auto* made = new (std::nothrow) GpCachedBitmap;
  if (made == nullptr) {
    cairo_surface_destroy(copy);
    return OutOfMemory;
  }
  made->surface = copy;
  *cached = made;
  return Ok;
}

GpStatus GdipDeleteCachedBitmap(GpCachedBitmap* cached) {
  if (cached == nullptr) return InvalidParameter;
  delete cached;
  return Ok;
}

}  // namespace Gdiplus::DllExports
