/*
 * Packs glyph images into per-font alpha atlases, and draws or measures runs of glyphs from them.
 * A run opens with BeginText, then each glyph goes through FindGlyph and, when that asks for
 * everything, through AddGlyph with its image; EndText closes the run. glyphSlot_ carries the
 * found or new glyph from FindGlyph to AddGlyph, so the two calls must alternate. The cached font
 * reserves cells and copies images into them, growing a dirty rectangle that Upload clears once it
 * has loaded the whole atlas.
 */
#include "Renderer/OpenGL/GLGlyphRenderer.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace VL {

namespace {

// NearestPowerOfTwo, continued by doubling past the largest texture size.
int AtlasHeightFor(int needed) {
  int height = NearestPowerOfTwo(needed);
  while (height < needed) height *= 2;
  return height;
}

}  // namespace

RCPtr<LGLCachedFont> LGLCachedFont::Create(const ConstRCPtr<LFont>& font) {
  return RCPtr<LGLCachedFont>(new LGLCachedFont(font));
}

LGLCachedFont::LGLCachedFont(const ConstRCPtr<LFont>& font) : font_(font) {
  // The first cell is 0 wide and as tall as the font's size, so the first row starts that tall and
  // the atlas buffer exists before any glyph arrives.
  AddGlyphToAtlas(0, font ? int(font->GetSize()) : 0);
}

void LGLCachedFont::AddGlyphToAtlas(int w, int h) {
  // For example, a cell 14 wide at x 500 would end past 512, so it moves to x 0 below the row's
  // tallest cell.
  if (cursorX_ + w >= kAtlasWidth) {
    rowTop_ += rowHeight_;
    cursorX_ = 0;
    rowHeight_ = 0;
  }
  rowHeight_ = std::max(rowHeight_, h);
  if (!atlas_) atlas_ = LPixelBuffer<unsigned char>::Create(kAtlasWidth, rowHeight_, kAtlasWidth);
  const int needed = rowTop_ + h;
  // The atlas grows when the cell's bottom reaches the buffer's height. When that succeeds, the
  // whole atlas becomes dirty, so the next Upload loads all of it.
  if (needed >= atlas_->GetHeight()) {
    const int height = AtlasHeightFor(needed);
    // A failed resize keeps the old atlas: glyphs beyond it are then not copied (CopyGlyph checks).
    if (atlas_->SetHeight(height) == S_OK) dirty_ = {0, 0, float(kAtlasWidth), float(height)};
  }
}

void LGLCachedFont::CopyGlyph(const LPixelBuffer<unsigned char>& bitmap, int x, int y) {
  const int width = bitmap.GetWidth();
  const int height = bitmap.GetHeight();
  if (height == 0) return;
  for (int row = 0; row < height; ++row) {
    unsigned char* target = atlas_->GetPixelAddress(x, y + row);
    unsigned char* lastTarget = atlas_->GetPixelAddress(x + width - 1, y + row);
    const unsigned char* source = bitmap.GetPixelAddress(0, row);
    if (target == nullptr || lastTarget == nullptr || source == nullptr || width <= 0) continue;
    std::memcpy(target, source, size_t(width));
  }
  const float left = std::min(dirty_.x, float(x - 1));
  const float top = std::min(dirty_.y, float(y - 1));
  const float right = std::max(dirty_.x + dirty_.width, float(x - 1 + width + 2));
  const float bottom = std::max(dirty_.y + dirty_.height, float(y - 1 + height + 2));
  dirty_ = {left, top, right - left, bottom - top};
}

void LGLCachedFont::Upload() {
  if (dirty_.width <= FLT_EPSILON || dirty_.height <= FLT_EPSILON || !atlas_) return;
  // Without a current context nothing loads: the atlas stays dirty for the next frame that has one.
  if (wglGetCurrentContext() == nullptr) return;
  GLPixelImage image;
  image.Set(atlas_->GetPixelAddress(0, 0), kAtlasWidth, 1, kAtlasWidth, atlas_->GetHeight(), GL_ALPHA,
            GL_UNSIGNED_BYTE);
  LGLTexture::Upload(image, GL_ALPHA, kNearest, 1.0f);
  // Clearing the dirty rectangle makes further calls do nothing until another glyph is copied in.
  ++uploads_;
  dirty_ = {};
}

void LGLGlyphRenderer::EndQuads() {
  if (!quadsOpen_) return;
  quadsOpen_ = false;
  if (currentFont_) const_cast<LCachedFont&>(*currentFont_).EndQuads();
}

void LGLGlyphRenderer::BeginText(const ConstRCPtr<LFont>& font, int flags) {
  EndQuads();  // a run that never ended
  flags_ = flags;
  bounds_ = {};
  // The cache answers an empty entry for a font it does not hold. Filling that entry keeps the new
  // atlas for later runs.
  ConstRCPtr<LCachedFont>& entry = fonts_.Get(font, false);
  if (!entry) entry = LCachedFont::Create(font);
  currentFont_ = entry;
  if (flags_ & kKeepTexture) const_cast<LCachedFont&>(*currentFont_).Upload();
}

void LGLGlyphRenderer::EndText() {
  EndQuads();
  currentFont_ = nullptr;
}

int LGLGlyphRenderer::FindGlyph(GlyphRecord& record) {
  if (!currentFont_) return 0;
  auto& font = const_cast<LCachedFont&>(*currentFont_);
  const SCachedGlyph* found = font.GetGlyphs().Lookup(long(record.charCode));
  glyphSlot_ = found ? *found : SCachedGlyph{};
  // A code of 0 marks a glyph that is not yet packed. kNeedAll asks the caller for the full record
  // with its image, which AddGlyph then packs.
  if (glyphSlot_.charCode == 0) return kNeedAll;
  record.left = glyphSlot_.left;
  record.top = glyphSlot_.top;
  record.right = glyphSlot_.right;
  record.bottom = glyphSlot_.bottom;
  record.advance = glyphSlot_.advance;
  record.glyphIndex = glyphSlot_.glyphIndex;
  return 0;
}

bool LGLGlyphRenderer::AddBitmapToAtlas(const LPixelBuffer<unsigned char>* bitmap) {
  auto& font = const_cast<LCachedFont&>(*currentFont_);
  const int w = bitmap ? bitmap->GetWidth() : 0;
  const int h = bitmap ? bitmap->GetHeight() : 0;
  // Each image gets a one-pixel border. An image 510 pixels wide or more needs a cell of 512 or
  // more, which fits no row.
  if (w + 2 >= LCachedFont::kAtlasWidth) return false;
  font.AddGlyphToAtlas(w + 2, h + 2);
  // Read after AddGlyphToAtlas, which may have started a new row. For example, a 10 x 12 image
  // with the cursor at 100 on a row at 40 takes a 12 x 14 cell, lands at (101, 41), and the cursor
  // moves to 112.
  glyphSlot_.atlasX = uint16_t(font.GetCursorX() + 1);
  glyphSlot_.atlasY = uint16_t(font.GetRowTop() + 1);
  if (bitmap) font.CopyGlyph(*bitmap, glyphSlot_.atlasX, glyphSlot_.atlasY);
  font.PassCell(w + 2);
  return true;
}

void LGLGlyphRenderer::AddGlyph(const GlyphRecord& record) {
  if (!currentFont_) return;
  auto& font = const_cast<LCachedFont&>(*currentFont_);
  bool drawable = true;
  if (glyphSlot_.charCode == 0) {
    glyphSlot_.charCode = long(record.charCode);
    glyphSlot_.left = record.left;
    glyphSlot_.top = record.top;
    glyphSlot_.right = record.right;
    glyphSlot_.bottom = record.bottom;
    glyphSlot_.advance = record.advance;
    glyphSlot_.glyphIndex = record.glyphIndex;
    // Only a packed glyph enters the table, so one that fits no row is measured again on each use
    // and is never drawn.
    drawable = AddBitmapToAtlas(record.bitmap.Get());
    if (drawable) {
      font.GetGlyphs().Add(glyphSlot_.charCode, glyphSlot_);
      if (flags_ & kKeepTexture) {
        // The open quads end before the atlas loads, because the load calls GL for something else.
        EndQuads();
        font.Upload();
      }
    }
  }
  if (!(flags_ & (kAccumulateBounds | kDrawGlyphs))) return;
  const float w = float(glyphSlot_.right - glyphSlot_.left);
  const float h = float(glyphSlot_.bottom - glyphSlot_.top);
  if ((flags_ & kDrawGlyphs) && drawable) {
    const float ascent = font.GetFont() ? float(font.GetFont()->GetAscent()) : 0.0f;
    const GLQuadRect source{float(glyphSlot_.atlasX), float(glyphSlot_.atlasY), float(glyphSlot_.atlasX) + w,
                            float(glyphSlot_.atlasY) + h};
    const GLQuadRect destination{record.penX + float(glyphSlot_.left), float(glyphSlot_.top) - (ascent + record.penY),
                                 record.penX + float(glyphSlot_.right),
                                 float(glyphSlot_.bottom) - (ascent + record.penY)};
    if (!quadsOpen_) {
      font.BeginQuads();
      quadsOpen_ = true;
    }
    font.AddQuad(source, destination);
  }
  if (flags_ & kAccumulateBounds) {
    // Takes the advance's low 16 bits as a signed number and shifts them right by 6. An advance of
    // 640 gives a width of 10.
    const int16_t advanceX = int16_t(glyphSlot_.advance & 0xFFFF);
    const RectT<float> extent{record.penX, record.penY + float(glyphSlot_.top), float(advanceX >> 6), h};
    RectT<float>::Union(bounds_, bounds_, extent);
  }
}

}  // namespace VL
