// Where fonts and text layouts find the renderer they measure with. The application installs its source
// (the renderer of its first root window, or its default measurement renderer) when it starts and removes
// it when it ends; until then, or when the source answers an empty reference, there is nothing to measure
// with, and measuring callers leave their results unmeasured and ask again next time.
//
// Threads: the UI thread only.
#pragma once

#include "Renderer/MeasurementRenderer.h"

namespace VL {

using MeasurementRendererSource = ConstRCPtr<LMeasurementRenderer> (*)();

// Null removes the source. Returns the source in force before.
MeasurementRendererSource SetMeasurementRendererSource(MeasurementRendererSource source);
// A new reference to the measurement renderer, or an empty one.
ConstRCPtr<LMeasurementRenderer> GetMeasurementRenderer();

}  // namespace VL
