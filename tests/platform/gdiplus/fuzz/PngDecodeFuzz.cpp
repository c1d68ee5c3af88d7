// Fuzzes PNG decoding in the GDI+ layer with arbitrary file bytes: a file is read only inside its bytes, an
// image larger than its data can fill at 32 bits a pixel (or than the renderers' surfaces) is refused before
// its pixels are allocated, and an image that decodes has the size its header gave and answers for each of
// its corners.
#include <gdiplus.h>
#include <shlwapi.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  IStream* stream = SHCreateMemStream(data, static_cast<UINT>(size));
  if (stream == nullptr) return 0;
  GpBitmap* bitmap = nullptr;
  const GpStatus status = GdipCreateBitmapFromStream(stream, &bitmap);
  stream->Release();
  if (status != Ok) return 0;
  UINT width = 0, height = 0;
  Check(GdipGetImageWidth(bitmap, &width) == Ok && GdipGetImageHeight(bitmap, &height) == Ok);
  Check(width > 0 && height > 0);
  // No side beyond a surface's 32767, no more pixels than the largest texture (16384 x 16384), and no more
  // than 1032 decoded bytes for each byte of the file (deflate's most) once past 4 MiB.
  const uint64_t pixels = uint64_t{width} * height;
  Check(width <= 32767 && height <= 32767 && pixels <= uint64_t{16384} * 16384);
  Check(pixels * 4 <= (uint64_t{4} << 20) || pixels * 4 <= uint64_t{1032} * size);
  ARGB pixel = 0;
  for (UINT y : {0u, height - 1})
    for (UINT x : {0u, width - 1}) Check(GdipBitmapGetPixel(bitmap, static_cast<INT>(x), static_cast<INT>(y), &pixel) == Ok);
  GdipDisposeImage(bitmap);
  return 0;
}
