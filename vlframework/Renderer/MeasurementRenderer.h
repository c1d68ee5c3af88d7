// What objects that measure text outside drawing need of a renderer: a font's metrics and the box of a
// line of text. Every renderer is one; fonts and text layouts reach it through the application's
// measurement renderer (MeasurementRendererSource.h). Measuring changes nothing a caller can see, so both
// operations are const; back ends keep whatever they build for it in mutable members.
//
// Threads: the UI thread only.
#pragma once

#include "ObjectBase/RCPtr.h"
#include "Utilities/RectT.h"
#include "Utilities/Storage/StringT.h"

namespace VL {

class LFont;

class LMeasurementRenderer : public virtual LRefCountedObject {
 public:
  // Line height, ascent (zero or negative: from the baseline up to the top of the cell) and descent
  // (positive: down to the bottom of the cell) in whole pixels; 0. A back end that cannot measure leaves
  // the outputs as they are.
  virtual int GetFontMetrics(const ConstRCPtr<LFont>& font, int& height, int& ascent, int& descent) const = 0;
  // The box of one line of text relative to the start of its baseline: y is the top edge (zero or
  // negative), height reaches down to the bottom of the line, width is the extent of the text.
  virtual RectT<float> MeasureText(const StringT<WCHAR, char>& text, const ConstRCPtr<LFont>& font) const = 0;

 protected:
  ~LMeasurementRenderer() override = default;
};

}  // namespace VL

VL_CLASS_NAME(VL::LMeasurementRenderer);
