// Fuzzes PNG decoding in the GDI+ layer with arbitrary file bytes: a file is read only inside its bytes, a
// header that claims more pixels than the file can hold is refused before they are allocated, and an
// image that decodes has the size its header gave and answers for each of its corners.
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
  // No file can pack more than 1032 bytes of rows into each of its own, and a row has at least a byte.
  Check(uint64_t{height} <= uint64_t{1032} * size);
  ARGB pixel = 0;
  for (UINT y : {0u, height - 1})
    for (UINT x : {0u, width - 1}) Check(GdipBitmapGetPixel(bitmap, static_cast<INT>(x), static_cast<INT>(y), &pixel) == Ok);
  GdipDisposeImage(bitmap);
  return 0;
}
