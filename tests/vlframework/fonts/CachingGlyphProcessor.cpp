/*
 * Each text run starts with BeginText, which clears the run's glyph list and bounds. FindGlyph
 * then fills a record from the cache or asks for everything. The AddGlyph that follows caches what
 * was asked for, logs the glyph with that need and, when bounds are requested, widens them.
 */
#include "CachingGlyphProcessor.h"

#include <algorithm>

namespace vltest {

void CachingGlyphProcessor::BeginText(const VL::ConstRCPtr<VL::LFont>&, int flags) {
  ++begins;
  flags_ = flags;
  added.clear();
  left_ = top_ = right_ = bottom_ = 0;
}

int CachingGlyphProcessor::FindGlyph(VL::GlyphRecord& record) {
  auto it = cache.find(record.charCode);
  // On a cache miss kNeedAll is both returned and kept, so the next AddGlyph stores this
  // character.
  if (it == cache.end()) return needs_ = kNeedAll;
  record.left = it->second.left;
  record.top = it->second.top;
  record.right = it->second.right;
  record.bottom = it->second.bottom;
  record.advance = it->second.advance;
  record.glyphIndex = it->second.glyphIndex;
  return needs_ = 0;
}

void CachingGlyphProcessor::AddGlyph(const VL::GlyphRecord& record) {
  if (needs_ != 0) {
    VL::GlyphRecord kept = record;
    kept.bitmap = nullptr;
    cache[record.charCode] = kept;
  }
  added.push_back({record, needs_});
  if (!(flags_ & kAccumulateBounds)) return;
  float x = record.penX;
  float y = record.penY + static_cast<float>(record.top);
  // Width is the low 16 bits of advance, taken as signed and shifted right by 6: 0x0280 (640)
  // gives 10.
  float width = static_cast<float>(static_cast<int16_t>(record.advance & 0xFFFF) >> 6);
  left_ = std::min(left_, x);
  top_ = std::min(top_, y);
  right_ = std::max(right_, x + width);
  bottom_ = std::max(bottom_, y + static_cast<float>(record.bottom - record.top));
}

VL::RectT<float> CachingGlyphProcessor::GetBounds() const { return {left_, top_, right_ - left_, bottom_ - top_}; }

}  // namespace vltest
