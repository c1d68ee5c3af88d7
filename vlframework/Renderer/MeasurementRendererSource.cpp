#include "Renderer/MeasurementRendererSource.h"

#include <utility>

namespace VL {
namespace {

// A plain pointer, constant-initialised: usable by any static object whatever the order of construction.
constinit MeasurementRendererSource g_source = nullptr;

}  // namespace

MeasurementRendererSource SetMeasurementRendererSource(MeasurementRendererSource source) {
  return std::exchange(g_source, source);
}

ConstRCPtr<LMeasurementRenderer> GetMeasurementRenderer() {
  return g_source != nullptr ? g_source() : ConstRCPtr<LMeasurementRenderer>();
}

}  // namespace VL
