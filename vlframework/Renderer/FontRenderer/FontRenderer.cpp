#include "Renderer/FontRenderer/FontRenderer.h"

#include <algorithm>

#include "Renderer/Font.h"

namespace VL {

RectT<float> LFontRenderer::MeasureText(const StringT<WCHAR, char>& text, const ConstRCPtr<LFont>& font) {
  int examined = processor_ ? RenderText(text, font, processor_, 0, 0,
                                         LGlyphProcessor::kRunAlways | LGlyphProcessor::kAccumulateBounds)
                            : 0;
  // A font that cannot be sized starts no run: the processor's bounds would be those of an older text.
  RectT<float> b = examined > 0 ? GetBounds() : RectT<float>{};
  float ascent = font ? static_cast<float>(font->GetAscent()) : 0.0f;
  float descent = font ? static_cast<float>(font->GetDescent()) : 0.0f;
  float top = std::min(b.y, ascent);
  return RectT<float>{b.x, top, b.width + 1, std::max(b.y + b.height, descent) - top};
}

RectT<float> LFontRenderer::GetBounds() const { return processor_ ? processor_->GetBounds() : RectT<float>{}; }

}  // namespace VL
