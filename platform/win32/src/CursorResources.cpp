// Cursors from a module's resources. Everything in a resource is outside data: each count, size and offset
// is checked against the resource's length before it is read, and the image's size is capped.
#include "CursorResources.h"

#include <sim/Cursors.h>
#include <windows.h>

#include <map>
#include <memory>
#include <mutex>

#include "LastError.h"

namespace sim {
namespace {

const LPCWSTR kCursorType = MAKEINTRESOURCEW(1);        // RT_CURSOR
const LPCWSTR kGroupCursorType = MAKEINTRESOURCEW(12);  // RT_GROUP_CURSOR

constexpr size_t kHotspotBytes = 4;           // x, y: two WORDs before the bitmap
constexpr size_t kInfoHeaderBytes = 40;       // BITMAPINFOHEADER, the least a bitmap header may be
constexpr size_t kGroupHeaderBytes = 6;       // reserved, resource type (2 for cursors), count
constexpr size_t kGroupEntryBytes = 14;       // width, height * 2, planes, bits, bytes, image id
constexpr int kMaxCursorSide = 256;
constexpr int kPreferredSide = 32;            // the system's cursor size

uint16_t Word(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
uint32_t Dword(const uint8_t* at) { return Word(at) | static_cast<uint32_t>(Word(at + 2)) << 16; }

bool Bit(const uint8_t* row, int x) { return (row[x / 8] >> (7 - x % 8) & 1) != 0; }

uint32_t Argb(uint8_t alpha, const uint8_t* bgr) {
  return static_cast<uint32_t>(alpha) << 24 | static_cast<uint32_t>(bgr[2]) << 16 | static_cast<uint32_t>(bgr[1]) << 8 | bgr[0];
}

// Lock order: this lock is taken alone; nothing is called while it is held.
std::mutex g_lock;
// Keyed by the cursor resource's data: one handle per image for the life of the process, as the platform
// shares the cursors it loads from a module.
std::map<const void*, std::unique_ptr<CursorImage>>& Loaded() {
  static std::map<const void*, std::unique_ptr<CursorImage>> loaded;
  return loaded;
}

}  // namespace

bool ChooseGroupCursorImage(const void* data, size_t size, WORD* id) {
  const auto* group = static_cast<const uint8_t*>(data);
  if (size < kGroupHeaderBytes || Word(group) != 0 || Word(group + 2) != 2) return false;
  const size_t count = Word(group + 4);
  if (count == 0 || size < kGroupHeaderBytes + count * kGroupEntryBytes) return false;
  int best = -1;
  int bestScore = -1;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* entry = group + kGroupHeaderBytes + i * kGroupEntryBytes;
    const int score = (Word(entry) == kPreferredSide ? 1000 : 0) + Word(entry + 6);
    if (score > bestScore) {
      best = static_cast<int>(i);
      bestScore = score;
    }
  }
  *id = Word(group + kGroupHeaderBytes + static_cast<size_t>(best) * kGroupEntryBytes + 12);
  return true;
}

namespace {

const uint8_t* ResourceBytes(HINSTANCE module, LPCWSTR name, LPCWSTR type, size_t* size) {
  HRSRC resource = FindResourceW(module, name, type);
  if (resource == nullptr) return nullptr;
  *size = SizeofResource(module, resource);
  return static_cast<const uint8_t*>(LockResource(LoadResource(module, resource)));
}

}  // namespace

bool DecodeCursorResource(const void* data, size_t size, CursorImage* image) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (bytes == nullptr || image == nullptr || size < kHotspotBytes + kInfoHeaderBytes) return false;
  const uint8_t* info = bytes + kHotspotBytes;
  const uint32_t headerBytes = Dword(info);
  const auto width = static_cast<int32_t>(Dword(info + 4));
  const auto doubleHeight = static_cast<int32_t>(Dword(info + 8));
  const uint16_t planes = Word(info + 12);
  const uint16_t bits = Word(info + 14);
  const uint32_t compression = Dword(info + 16);
  const uint32_t coloursUsed = Dword(info + 32);
  // Bottom-up rows only (a positive height), the colour rows and the mask's: an even count.
  if (headerBytes < kInfoHeaderBytes || headerBytes > size || width <= 0 || width > kMaxCursorSide ||
      doubleHeight <= 0 || doubleHeight % 2 != 0 || doubleHeight / 2 > kMaxCursorSide || planes != 1 ||
      (bits != 1 && bits != 32) || compression != 0 /* BI_RGB */)
    return false;
  const int height = doubleHeight / 2;
  // A two-colour image has its two table entries; a 32-bit one may carry an (unused) table of any size.
  if (bits == 1 && coloursUsed != 0 && coloursUsed != 2) return false;
  const size_t tableEntries = bits == 1 ? 2 : coloursUsed;
  if (tableEntries > 256) return false;
  const size_t colourStride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
  const size_t maskStride = (static_cast<size_t>(width) + 31) / 32 * 4;
  const size_t table = kHotspotBytes + headerBytes;
  const size_t colours = table + tableEntries * 4;
  const size_t mask = colours + colourStride * static_cast<size_t>(height);
  if (mask + maskStride * static_cast<size_t>(height) > size) return false;

  CursorImage decoded;
  decoded.width = width;
  decoded.height = height;
  decoded.hotspot = POINT{Word(bytes), Word(bytes + 2)};
  decoded.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  bool anyAlpha = false;
  if (bits == 32) {
    for (size_t i = 0; i < static_cast<size_t>(height) && !anyAlpha; ++i)
      for (size_t x = 0; x < static_cast<size_t>(width) && !anyAlpha; ++x)
        anyAlpha = bytes[colours + i * colourStride + x * 4 + 3] != 0;
  }
  for (int y = 0; y < height; ++y) {
    const size_t row = static_cast<size_t>(height - 1 - y);  // bottom-up
    const uint8_t* colourRow = bytes + colours + row * colourStride;
    const uint8_t* maskRow = bytes + mask + row * maskStride;
    for (int x = 0; x < width; ++x) {
      uint32_t& pixel = decoded.pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
      const bool screen = Bit(maskRow, x);
      if (bits == 32) {
        const uint8_t* bgra = colourRow + x * 4;
        // An image without alpha takes its transparency from the mask.
        pixel = Argb(anyAlpha ? bgra[3] : (screen ? 0 : 0xFF), bgra);
      } else if (!screen) {
        pixel = Argb(0xFF, bytes + table + (Bit(colourRow, x) ? 4 : 0));
      } else {
        // The mask's screen with a set colour bit inverts the screen; no image can show that, so it is black.
        pixel = Bit(colourRow, x) ? 0xFF000000u : 0;
      }
    }
  }
  *image = std::move(decoded);
  return true;
}

const CursorImage* CursorImageOf(HCURSOR cursor) {
  if (cursor == nullptr) return nullptr;
  std::lock_guard<std::mutex> guard(g_lock);
  for (const auto& [data, image] : Loaded())
    if (reinterpret_cast<HCURSOR>(image.get()) == cursor) return image.get();
  return nullptr;
}

HCURSOR LoadModuleCursor(HINSTANCE module, LPCWSTR name) {
  size_t groupSize = 0;
  const uint8_t* group = ResourceBytes(module, name, kGroupCursorType, &groupSize);
  if (group == nullptr) return nullptr;
  WORD id = 0;
  if (!ChooseGroupCursorImage(group, groupSize, &id)) return FailWith(ERROR_RESOURCE_DATA_NOT_FOUND, HCURSOR(nullptr));
  size_t imageSize = 0;
  const uint8_t* data = ResourceBytes(module, MAKEINTRESOURCEW(id), kCursorType, &imageSize);
  if (data == nullptr) return nullptr;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    auto known = Loaded().find(data);
    if (known != Loaded().end()) return reinterpret_cast<HCURSOR>(known->second.get());
  }
  auto image = std::make_unique<CursorImage>();
  if (!DecodeCursorResource(data, imageSize, image.get())) return FailWith(ERROR_RESOURCE_DATA_NOT_FOUND, HCURSOR(nullptr));
  std::lock_guard<std::mutex> guard(g_lock);
  auto& slot = Loaded()[data];
  if (!slot) slot = std::move(image);  // another thread may have decoded the same image meanwhile
  return reinterpret_cast<HCURSOR>(slot.get());
}

}  // namespace sim
