#include "Renderer/FontRenderer/FreetypeFontRenderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H
#include FT_GLYPH_H

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "Renderer/Font.h"
#include "Renderer/FontRenderer/FontFileInfo.h"
#include "Renderer/FontRenderer/FontRegistry.h"
#include "Utilities/Storage/VLFile.h"

namespace VL {

namespace {

constexpr FT_UInt kDotsPerInch = 96;
constexpr FT_UInt kMaxFaces = 8;
constexpr FT_UInt kMaxSizes = 16;
constexpr FT_ULong kMaxBytes = 4 * 1024 * 1024;
// UTF-16 surrogates: a lead unit and a trail unit make one character beyond the Basic Multilingual Plane.
constexpr char32_t kLeadFirst = 0xD800;
constexpr char32_t kTrailFirst = 0xDC00;
constexpr char32_t kTrailLast = 0xDFFF;
// Below this size glyphs are drawn in black and white first; grey levels blur them.
constexpr float kGreyFromPoints = 8.0f;

// The cache manager keys faces by a pointer-sized id. File identifier n travels as n + 1, so that the
// first face of the index is never the null id.
FTC_FaceID ToFaceId(int fileId) { return reinterpret_cast<FTC_FaceID>(static_cast<intptr_t>(fileId) + 1); }
int ToFileId(FTC_FaceID faceId) { return static_cast<int>(reinterpret_cast<intptr_t>(faceId) - 1); }

// A face's file read through the framework's file, so the face's path is a Windows path like every other.
// FreeType calls Close once, when the face is done or could not be opened.
struct FaceStream {
  FT_StreamRec stream{};
  VLFile file;

  explicit FaceStream(const StringT<WCHAR, char>& path) : file(path, StringT<WCHAR, char>(), VLFile::kRead) {}

  static unsigned long Read(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count) {
    auto* self = static_cast<FaceStream*>(stream->descriptor.pointer);
    // A count of 0 is a seek, answered 0 when the offset lies in the file.
    if (count == 0) return offset <= stream->size ? 0 : 1;
    try {
      return static_cast<unsigned long>(self->file.Read(buffer, static_cast<int>(count), static_cast<int>(offset)));
    } catch (const std::runtime_error&) {
      return 0;  // FreeType takes a short read as its own error
    }
  }
  static void Close(FT_Stream stream) { delete static_cast<FaceStream*>(stream->descriptor.pointer); }
};

FT_Error FaceRequester(FTC_FaceID faceId, FT_Library library, FT_Pointer, FT_Face* face) {
  StringT<WCHAR, char> path = LFontFileInfo::GetFilePath(ToFileId(faceId));
  FT_Long index = static_cast<FT_Long>(LFontFileInfo::GetFaceIndex(ToFileId(faceId)));
  std::unique_ptr<FaceStream> opened;
  try {
    opened = std::make_unique<FaceStream>(path);
    opened->stream.size = static_cast<unsigned long>(opened->file.GetLength());
  } catch (const std::runtime_error&) {
    return FT_Err_Cannot_Open_Resource;  // no file for the id, or one that cannot be read
  }
  FaceStream* source = opened.release();  // from here FreeType closes it
  source->stream.descriptor.pointer = source;
  source->stream.read = &FaceStream::Read;
  source->stream.close = &FaceStream::Close;
  FT_Open_Args args{};
  args.flags = FT_OPEN_STREAM;
  args.stream = &source->stream;
  return FT_Open_Face(library, &args, index, face);
}

// The process-wide FreeType objects and the renderers that use them.
struct Freetype {
  int users = 0;
  FT_Library library = nullptr;
  FTC_Manager manager = nullptr;
  // Made as the manager's companions and never looked up: sizes and glyphs come from the face itself.
  FTC_CMapCache charMaps = nullptr;
  FTC_ImageCache images = nullptr;
};

Freetype& Shared() {
  static Freetype freetype;
  return freetype;
}

// Failures are not reported: the steps after one are skipped and what is missing stays null.
void StartFreetype(Freetype& ft) {
  ScanSystemFonts();
  if (FT_Init_FreeType(&ft.library) != 0) {
    ft.library = nullptr;
    return;
  }
  if (FTC_Manager_New(ft.library, kMaxFaces, kMaxSizes, kMaxBytes, FaceRequester, nullptr, &ft.manager) != 0) {
    ft.manager = nullptr;
    return;
  }
  if (FTC_CMapCache_New(ft.manager, &ft.charMaps) != 0) return;
  FTC_ImageCache_New(ft.manager, &ft.images);
}

void EndFreetype(Freetype& ft) {
  if (ft.manager) FTC_Manager_Done(ft.manager);  // with it the two caches
  if (ft.library) FT_Done_FreeType(ft.library);
  ft = Freetype{};
  GetFontMap().Clear();
  GetFontFileList().Clear();
}

// The face of the font's file identifier. A face FreeType cannot open is dropped from the index, which
// then names the family's next face or, with none left, a fallback family's: each round drops a face, so
// the rounds end, at the latest with the index's error when no family has a face left.
FTC_FaceID LookupFace(FTC_Manager manager, const ConstRCPtr<LFont>& font) {
  for (;;) {
    int fileId = LFontFileInfo::GetFileID(font);
    FTC_FaceID faceId = ToFaceId(fileId);
    FT_Face face = nullptr;
    if (FTC_Manager_LookupFace(manager, faceId, &face) == 0) return faceId;
    FTC_Manager_RemoveFaceID(manager, faceId);
    LFontFileInfo::DropFace(fileId);
  }
}

// The face at the font's size; false when it cannot be had.
bool LookupSize(const ConstRCPtr<LFont>& font, FT_Size& size) {
  FTC_Manager manager = Shared().manager;
  if (!manager || !font) return false;
  FTC_ScalerRec scaler{};
  scaler.face_id = LookupFace(manager, font);
  scaler.width = 0;
  // 26.6 points; a size no face can take stays inside the field and lets FreeType refuse it.
  float height = font->GetSize() * 64.0f;
  scaler.height = height > 0 ? static_cast<FT_UInt>(std::min(height, 2147483520.0f)) : 0;
  scaler.pixel = 0;
  scaler.x_res = kDotsPerInch;
  scaler.y_res = kDotsPerInch;
  return FTC_Manager_LookupSize(manager, &scaler, &size) == 0 && size;
}

int32_t Clamp32(FT_Pos v) { return static_cast<int32_t>(std::clamp<FT_Pos>(v, INT32_MIN, INT32_MAX)); }

// The slot's bitmap as 8-bit coverage, top row first: 1-bit images expanded to 0 and 0xFF.
RCPtr<LPixelBuffer<unsigned char>> Coverage(const FT_Bitmap& bitmap) {
  int width = static_cast<int>(bitmap.width);
  int rows = static_cast<int>(bitmap.rows);
  int pitch = bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch;
  // An upward-flowing bitmap (negative pitch) keeps its bottom row first in memory.
  auto row = [&](int y) { return bitmap.buffer + static_cast<ptrdiff_t>(bitmap.pitch < 0 ? rows - 1 - y : y) * pitch; };
  if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
    RCPtr<LPixelBuffer<unsigned char>> out = LPixelBuffer<unsigned char>::Create(width, rows, width);
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < width; ++x)
        *out->GetPixelAddress(x, y) = (row(y)[x / 8] >> (7 - x % 8)) & 1 ? 0xFF : 0;
    return out;
  }
  RCPtr<LPixelBuffer<unsigned char>> out = LPixelBuffer<unsigned char>::Create(width, rows, pitch);
  for (int y = 0; y < rows && pitch > 0; ++y) std::copy_n(row(y), pitch, out->GetPixelAddress(0, y));
  return out;
}

// Renders the slot in the mode the size asks for, else in the other one.
bool RenderSlot(FT_GlyphSlot slot, float points) {
  FT_Render_Mode first = points >= kGreyFromPoints ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO;
  FT_Render_Mode second = first == FT_RENDER_MODE_NORMAL ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL;
  return FT_Render_Glyph(slot, first) == 0 || FT_Render_Glyph(slot, second) == 0;
}

// Holds a glyph copy until the character is done, whichever way it ends.
class GlyphCopy {
 public:
  GlyphCopy() = default;
  ~GlyphCopy() {
    if (glyph_) FT_Done_Glyph(glyph_);
  }
  GlyphCopy(const GlyphCopy&) = delete;
  GlyphCopy& operator=(const GlyphCopy&) = delete;
  FT_Glyph* Out() { return &glyph_; }
  FT_Glyph Get() const { return glyph_; }

 private:
  FT_Glyph glyph_ = nullptr;
};

}  // namespace

RCPtr<LFreetypeFontRenderer> LFreetypeFontRenderer::Create(const RCPtr<LGlyphProcessor>& held,
                                                           const RCPtr<LGlyphProcessor>& processor) {
  return RCPtr<LFreetypeFontRenderer>(new LFreetypeFontRenderer(held, processor));
}

LFreetypeFontRenderer::LFreetypeFontRenderer(const RCPtr<LGlyphProcessor>& held,
                                             const RCPtr<LGlyphProcessor>& processor)
    : LFontRenderer(held, processor) {
  Freetype& ft = Shared();
  if (ft.users++ == 0) StartFreetype(ft);
}

LFreetypeFontRenderer::~LFreetypeFontRenderer() {
  Freetype& ft = Shared();
  if (--ft.users == 0) EndFreetype(ft);
}

int LFreetypeFontRenderer::GetFontMetrics(const ConstRCPtr<LFont>& font, int& height, int& ascent, int& descent) {
  FT_Size size = nullptr;
  if (!LookupSize(font, size)) return E_FAIL;
  const FT_Size_Metrics& metrics = size->metrics;
  ascent = Clamp32(-(metrics.ascender >> 6));
  descent = Clamp32(-(metrics.descender >> 6));
  height = std::max(Clamp32(metrics.height >> 6), static_cast<int32_t>(96 * font->GetSize() / 72));
  height = std::max(height, descent - ascent);
  return S_OK;
}

int LFreetypeFontRenderer::GetUnderline(const ConstRCPtr<LFont>& font, float& top, float& thickness) {
  FT_Size size = nullptr;
  if (!LookupSize(font, size)) return E_FAIL;
  const FT_Face face = size->face;
  // Font units to pixels at this size (the scale is 16.16, its results 26.6).
  auto pixels = [&](FT_Short units) { return static_cast<float>(FT_MulFix(units, size->metrics.y_scale)) / 64.0f; };
  // The glyphs' baseline lies the ascent below the line's top; the face's position is negative below it.
  top = static_cast<float>(Clamp32(size->metrics.ascender >> 6)) - pixels(face->underline_position);
  thickness = std::max(1.0f, pixels(face->underline_thickness));
  return S_OK;
}

int LFreetypeFontRenderer::RenderText(const StringT<WCHAR, char>& text, const ConstRCPtr<LFont>& font,
                                      const RCPtr<LGlyphProcessor>& processor, int startIndex, int maxWidth,
                                      int flags) {
  FT_Size size = nullptr;
  if (!processor || !LookupSize(font, size)) return 0;
  FT_Face face = size->face;
  bool hasKerning = FT_HAS_KERNING(face);
  GlyphRecord record;
  record.index = startIndex;
  FT_UInt previous = 0;
  bool first = true;  // no glyph drawn yet: the line starts here
  processor->BeginText(font, flags);
  const WCHAR* chars = text.GetText();
  int length = text.GetLength();
  int i = 0;
  for (int next = 0; i < length; record.index = i = next) {
    char32_t c = chars[i];
    next = i + 1;
    bool unpaired = false;
    if (c >= kLeadFirst && c <= kTrailLast) {
      if (c < kTrailFirst && next < length && chars[next] >= kTrailFirst && chars[next] <= kTrailLast)
        c = 0x10000 + ((c - kLeadFirst) << 10) + (chars[next++] - kTrailFirst);
      else
        unpaired = true;
    }
    if (c < 0x20) continue;  // control characters take no room, as under GDI+
    record.glyphIndex = 0;
    record.left = record.top = record.right = record.bottom = 0;
    record.advance = 0;
    record.bitmap = nullptr;
    record.charCode = c;  // an unpaired surrogate keeps its own unit: no pair decodes to it
    int needs = processor->FindGlyph(record);
    // A character the face lacks (and an unpaired surrogate, which no face has) is drawn as the face's
    // glyph 0, its missing-character box, and takes that glyph's advance.
    FT_UInt index = !needs ? record.glyphIndex : unpaired ? 0 : FT_Get_Char_Index(face, c);
    GlyphCopy glyph;
    if (needs) {
      if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0 || FT_Get_Glyph(face->glyph, glyph.Out()) != 0) continue;
      record.glyphIndex = index;
      record.advance = uint32_t(static_cast<uint16_t>(face->glyph->advance.y)) << 16 |
                       static_cast<uint16_t>(face->glyph->advance.x);
    }
    if (needs & (LGlyphProcessor::kNeedBox | LGlyphProcessor::kNeedBitmap)) {
      FT_BBox box;
      FT_Glyph_Get_CBox(glyph.Get(), FT_GLYPH_BBOX_PIXELS, &box);
      record.left = Clamp32(box.xMin);
      record.top = Clamp32(-box.yMax);
      record.right = Clamp32(box.xMax);
      record.bottom = Clamp32(-box.yMin);
    }
    if (needs & LGlyphProcessor::kNeedBitmap) {
      if (!RenderSlot(face->glyph, font->GetSize())) continue;
      record.bitmap = Coverage(face->glyph->bitmap);
    }
    if (hasKerning) {
      if (!first) {
        FT_Vector delta{};
        if (FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &delta) == 0)
          record.penX += static_cast<float>(delta.x / 64);
      } else if (record.left < 0) {
        record.penX -= static_cast<float>(record.left);
      }
    }
    if (maxWidth > 0 && record.penX + static_cast<float>(record.right) > static_cast<float>(maxWidth)) break;
    processor->AddGlyph(record);
    record.penX += static_cast<float>(static_cast<int16_t>(record.advance & 0xFFFF) / 64);
    record.penY += static_cast<float>(static_cast<int16_t>(record.advance >> 16) / 64);
    record.bitmap = nullptr;
    previous = index;
    first = false;
  }
  processor->EndText();
  return i;
}

}  // namespace VL
