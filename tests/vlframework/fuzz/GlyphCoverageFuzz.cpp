// Fuzzes a font file in the fonts folder through both renderers' text. The input is written into the
// machine's fonts folder beside the one face kept there (DejaVu Sans, the system's and the default font's
// family, which a family with no usable face falls back to). Then:
// - the OpenGL renderer's text: its font renderer (FreeType, with the OpenGL glyph atlases) is made as the
//   renderer factory makes it, so the folder is scanned into the font file index; the families are
//   measured and drawn, as the renderer draws (run flags 15, into a GL context kept for the
//   process), with its metrics and underline: faces, sizes, character maps, glyph loading, boxes, coverage
//   bitmaps, kerning, and the atlases they are packed into;
// - GDI+ reads the folder again and the GDI+ renderer measures and draws the same families.
// Each family of the input's faces is drawn regular and bold italic, at a size drawn in black and white and
// a large one in grey levels, and so is a family the index does not know, drawn in the fallback family.
// The text holds letters with kerning pairs, composed accents, a character beyond the Basic Multilingual
// Plane, one no face has, an unpaired surrogate and a control character. The index names only files of
// the folder, and a measured text is never narrower than the empty one.
#include <gl/GL.h>
#include <sim/InstalledFonts.h>
#include <sim/MachineRoot.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "Renderer/Font.h"
#include "Renderer/FontRenderer/DefaultFontSource.h"
#include "Renderer/FontRenderer/FontRegistry.h"
#include "Renderer/FontRenderer/FreetypeFontRenderer.h"
#include "Renderer/MeasurementRenderer.h"
#include "Renderer/MeasurementRendererSource.h"
#include "Renderer/OpenGL/GLGlyphRenderer.h"
#include "RendererWindow.h"

namespace {

using VL::ConstRCPtr;
using VL::LFont;
using VL::RCPtr;
using Family = VL::StringT<WCHAR, char>;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr char kKeptFace[] = "DejaVuSans.ttf";
constexpr char kFuzzedFile[] = "Fuzzed.ttf";
constexpr char16_t kFuzzedPath[] = u"C:\\Windows\\Fonts\\Fuzzed.ttf";
constexpr char16_t kKeptPath[] = u"C:\\Windows\\Fonts\\DejaVuSans.ttf";
constexpr char16_t kText[] = u"AV To.Wa\u00e9\u00c5 g\U0001D434\u4E2D\xD800\t!";
// Black and white below 8 points, grey levels from there (a large size takes rows of its own in the atlas);
// regular, and bold italic, which falls back through every other slot when the family lacks it.
constexpr float kSizes[] = {7.5f, 40.0f};
constexpr int kStyles[] = {0, LFont::kBold | LFont::kItalic};
constexpr int kRunAsDrawn = VL::LGlyphProcessor::kRunAlways | VL::LGlyphProcessor::kAccumulateBounds |
                            VL::LGlyphProcessor::kKeepTexture | VL::LGlyphProcessor::kDrawGlyphs;

std::filesystem::path FontsFolder() { return std::filesystem::path(sim::DriveFolder(u'C')) / "Windows" / "Fonts"; }

ConstRCPtr<LFont> DefaultFont() { return LFont::GetFont(u"DejaVu Sans", 10, 0); }

// Fonts measure their metrics through the application's measurement renderer: here, the font renderer of
// the input in progress.
RCPtr<VL::LFontRenderer> g_fonts;

class Measurer : public VL::LMeasurementRenderer {
 public:
  int GetFontMetrics(const ConstRCPtr<LFont>& font, int& height, int& ascent, int& descent) const override {
    return g_fonts->GetFontMetrics(font, height, ascent, descent);
  }
  VL::RectT<float> MeasureText(const VL::WideString& text, const ConstRCPtr<LFont>& font) const override {
    return g_fonts->MeasureText(text, font);
  }
};

ConstRCPtr<VL::LMeasurementRenderer> Measuring() { return ConstRCPtr<VL::LMeasurementRenderer>(new Measurer); }

// The families of the input's faces, and one the index does not know (drawn in the fallback family); the
// index is checked to name only the folder's two files.
std::vector<Family> FamiliesToDraw() {
  std::vector<Family> families;
  const VL::FontFileList& list = VL::GetFontFileList();
  for (int i = 0; i < list.GetCount(); ++i) {
    bool fuzzed = false;
    for (int slot = 0; slot < VL::LFontFileInfo::kSlotCount; ++slot) {
      const Family& path = list[i]->GetPath(static_cast<VL::LFontFileInfo::Slot>(slot));
      Check(path.IsEmpty() || path == Family(kFuzzedPath) || path == Family(kKeptPath));
      fuzzed = fuzzed || path == Family(kFuzzedPath);
    }
    if (fuzzed) families.push_back(list[i]->GetFamily());
  }
  families.push_back(Family(u"Not Installed"));
  return families;
}

template <class Each>
void ForEachFont(const std::vector<Family>& families, Each each) {
  for (const Family& family : families)
    for (float size : kSizes)
      for (int style : kStyles) each(LFont::GetFont(family, size, style));
}

void MeasureAndDrawThroughFreetype(const std::vector<Family>& families) {
  ForEachFont(families, [](const ConstRCPtr<LFont>& font) {
    int height = 0, ascent = 0, descent = 0;
    g_fonts->GetFontMetrics(font, height, ascent, descent);
    float top = 0, thickness = 0;
    g_fonts->GetUnderline(font, top, thickness);
    const VL::RectT<float> empty = g_fonts->MeasureText(u"", font);
    Check(g_fonts->MeasureText(kText, font).width >= empty.width);
    g_fonts->RenderText(kText, font, g_fonts->GetProcessor(), 0, 0, kRunAsDrawn);
  });
}

void MeasureAndDrawThroughGdiPlus(const std::vector<Family>& families) {
  gltest::RendererWindow window(VL::LRenderer::kGDIPlus, 160, 96);
  window.Frame([&](VL::LRenderer& r) {
    ForEachFont(families, [&](const ConstRCPtr<LFont>& font) {
      const VL::RectT<float> empty = r.MeasureText(u"", font);
      Check(r.MeasureText(kText, font).width >= empty.width);
      r.DrawText(kText, font, {2, 2}, {0, 0, 0, 1});
    });
  });
}

}  // namespace

VL_CLASS_NAME(Measurer);

// Only the kept face stays in the folder, and the glyph atlases have a GL context to be drawn with: making
// one per input would take most of the input's time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(FontsFolder(), error))
    if (entry.path().filename() != kKeptFace) std::filesystem::remove(entry.path(), error);
  Check(std::filesystem::exists(FontsFolder() / kKeptFace));
  VL::SetDefaultFontSource(&DefaultFont);

  HDC dc = GetDC(gltest::MakeWindow(64, 64));
  PIXELFORMATDESCRIPTOR format{};
  format.nSize = sizeof format;
  format.nVersion = 1;
  format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  format.iPixelType = PFD_TYPE_RGBA;
  format.cColorBits = 32;
  Check(SetPixelFormat(dc, ChoosePixelFormat(dc, &format), &format) != FALSE);
  HGLRC context = wglCreateContext(dc);
  Check(context != nullptr && wglMakeCurrent(dc, context) != FALSE);
  glEnable(GL_TEXTURE_2D);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  {
    std::ofstream file(FontsFolder() / kFuzzedFile, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    Check(file.good());
  }
  std::vector<Family> families;
  {
    // As the renderer factory makes the OpenGL renderer's: the first font renderer scans the folder, and the
    // index lives while a font renderer does.
    g_fonts = VL::LFreetypeFontRenderer::Create(nullptr, VL::LGLGlyphRenderer::Create());
    const VL::MeasurementRendererSource previous = VL::SetMeasurementRendererSource(&Measuring);
    families = FamiliesToDraw();
    MeasureAndDrawThroughFreetype(families);
    VL::SetMeasurementRendererSource(previous);
    g_fonts = nullptr;
  }
  sim::RereadInstalledFonts();
  MeasureAndDrawThroughGdiPlus(families);
  return 0;
}
