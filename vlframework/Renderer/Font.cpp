#include "Renderer/Font.h"

#include <wincrt.h>

#include "Renderer/MeasurementRendererSource.h"
#include "Utilities/ProcessObject.h"

namespace VL {
namespace {

constinit int g_lastUniqueId = 0;

struct ListedFonts {
  FontList fonts;

  ~ListedFonts() {
    // The list's references are internal ones: give them up as such first, so their releases here do not
    // call back into a list being destroyed; fonts still held elsewhere live on unlisted.
    for (int i = 0; i < fonts.GetCount(); ++i) {
      if (fonts[i]) fonts[i]->AdjustInternalRefCount(-1);
    }
    fonts.Clear();
  }
};

ListedFonts& GetListedFonts() {
  static ProcessObject<ListedFonts> list(ProcessObjectRow::kFontList);
  return *list;
}

}  // namespace

VL_BUILD_PROCESS_OBJECT(kFontList, GetListedFonts);

FontList& LFont::GetFontList() { return GetListedFonts().fonts; }

LFont::LFont(const StringT<WCHAR, char>& name, float size, int style)
    : name_(name), size_(size), style_(style), uniqueId_(++g_lastUniqueId) {}

int LFont::FindFont(const StringT<WCHAR, char>& name, float size, int style) {
  const FontList& fonts = GetFontList();
  for (int i = fonts.GetCount() - 1; i >= 0; --i) {
    const LFont* font = fonts[i].Get();
    if (font == nullptr || font->size_ != size || font->style_ != style) continue;
    if (font->name_.GetBuffer() == name.GetBuffer() || _wcsicmp(font->name_.GetText(), name.GetText()) == 0) return i;
  }
  return -1;
}

ConstRCPtr<LFont> LFont::GetFont(const StringT<WCHAR, char>& name, float size, int style) {
  FontList& fonts = GetFontList();
  int i = FindFont(name, size, style);
  if (i >= 0) return fonts[i];
  RCPtr<LFont> font(new LFont(name, size, style));
  fonts.Add(font);
  font->AdjustInternalRefCount(1);
  return font;
}

int LFont::GetHeight() const {
  if (height_ >= 0) return height_;
  if (ConstRCPtr<LMeasurementRenderer> renderer = GetMeasurementRenderer())
    renderer->GetFontMetrics(ConstRCPtr<LFont>(const_cast<LFont*>(this)), height_, ascent_, descent_);
  return height_;
}

int LFont::GetAscent() const {
  if (height_ < 0) GetHeight();
  return ascent_;
}

int LFont::GetDescent() const {
  if (height_ < 0) GetHeight();
  return descent_;
}

HRESULT LFont::ReleaseInternalReferences() {
  // A font released at exit after the list has gone is no longer in it.
  if (!IsProcessObjectAlive(ProcessObjectRow::kFontList)) return E_FAIL;
  FontList& fonts = GetFontList();
  int i = FindFont(name_, size_, style_);
  if (i < 0 || fonts[i].Get() != this) return E_FAIL;
  AdjustInternalRefCount(-1);
  fonts.RemoveItems(static_cast<uint32_t>(i), 1);  // the release under way then ends the font
  return S_OK;
}

}  // namespace VL
