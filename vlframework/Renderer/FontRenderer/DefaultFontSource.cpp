/*
 * Keeps the installed default-font source in one function pointer and calls it on each request.
 */
#include "Renderer/FontRenderer/DefaultFontSource.h"

#include <utility>

#include "Renderer/Font.h"

namespace VL {

namespace {

DefaultFontSource g_source = nullptr;

}  // namespace

DefaultFontSource SetDefaultFontSource(DefaultFontSource source) { return std::exchange(g_source, source); }

ConstRCPtr<LFont> GetDefaultFont() { return g_source ? g_source() : ConstRCPtr<LFont>(); }

}  // namespace VL
