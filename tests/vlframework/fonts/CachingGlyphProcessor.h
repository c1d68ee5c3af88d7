// A glyph processor for the font renderer's tests: it caches what the renderer made of each character
// (without images, as an atlas would hold them), records every glyph added with the needs FindGlyph gave
// it, and keeps the bounds of a run as the OpenGL glyph renderer does (the origin always included).
#pragma once

#include <map>
#include <vector>

#include "Renderer/FontRenderer/GlyphProcessor.h"

namespace vltest {

class CachingGlyphProcessor : public VL::LGlyphProcessor {
 public:
  struct Added {
    VL::GlyphRecord record;
    int needs;
  };

  void BeginText(const VL::ConstRCPtr<VL::LFont>& font, int flags) override;
  void EndText() override { ++ends; }
  int FindGlyph(VL::GlyphRecord& record) override;
  void AddGlyph(const VL::GlyphRecord& record) override;
  VL::RectT<float> GetBounds() const override;

  int begins = 0;
  int ends = 0;
  std::vector<Added> added;                     // since the last BeginText
  std::map<uint32_t, VL::GlyphRecord> cache;    // by character

 private:
  int flags_ = 0;
  int needs_ = 0;
  float left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
};

}  // namespace vltest

VL_CLASS_NAME(vltest::CachingGlyphProcessor);
