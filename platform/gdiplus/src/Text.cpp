// Font families, fonts, string formats, and text drawn and measured with one layout.
#include <cairo-ft.h>
#include <simutf.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "FontList.h"
#include "Objects.h"

namespace Gdiplus {

// A handle around one entry of the font list. Deleting the handle frees only the wrapper, and
// clones share the same entry.
class GpFontFamily {
 public:
  const gdip::FontFamilyEntry* entry;
};

// The family entry, the em size in `unit`, and the style bits. FaceFor reads the style bits, and
// GdipDrawString reads the underline and strikeout bits.
class GpFont {
 public:
  const gdip::FontFamilyEntry* family;
  REAL size;
  INT style;
  Unit unit;
};

// Of the flags, only StringFormatFlagsMeasureTrailingSpaces is read here. The trimming is stored
// but does not affect layout, and the ranges are what GdipMeasureCharacterRanges measures.
class GpStringFormat {
 public:
  INT flags = 0;
  StringTrimming trimming = StringTrimmingCharacter;
  std::vector<CharacterRange> ranges;
};

namespace DllExports {

namespace {

// Layout always uses this resolution, whatever the target's own, so a font's em in pixels is the
// same on every graphics.
constexpr REAL kGraphicsDpi = 96.0f;

// An underline's coverage mask: no side longer than cairo's image surfaces allow, and placed where its
// edges and the columns counted along it stay well inside the int range.
constexpr double kMaxMaskExtent = 32767;
// Edges are limited to ±2^30, so adding a mask width (at most 32767) to an edge cannot overflow an
// int.
constexpr double kMaxMaskPlace = 1 << 30;

// Converts the font size to pixels at `dpi`. For example, 12 points at 96 dpi gives 12 * 96 / 72 =
// 16 pixels.
double EmPixels(const GpFont& font, double dpi) {
  switch (font.unit) {
    case UnitPoint:
      return font.size * dpi / 72.0;
    case UnitInch:
      return font.size * dpi;
    case UnitDocument:
      return font.size * dpi / 300.0;
    case UnitMillimeter:
      return font.size * dpi / 25.4;
    default:
      return font.size;  // world, display and pixel units are device pixels here
  }
}

// A null entry means the name or index matched nothing. On any failure `*family` is left
// untouched.
GpStatus NewFamily(const gdip::FontFamilyEntry* entry, GpFontFamily** family) {
  if (entry == nullptr) return FontFamilyNotFound;
  auto* made = new (std::nothrow) GpFontFamily{entry};
  if (made == nullptr) return OutOfMemory;
  *family = made;
  return Ok;
}

// Shared body of the design-metric getters. It resolves the face for `style` and stores the field
// that `pick` selects, in font design units.
template <typename Pick>
GpStatus DesignMetric(const GpFontFamily* family, INT style, UINT16* out, Pick pick) {
  if (family == nullptr || out == nullptr) return InvalidParameter;
  const gdip::FontFace* face = gdip::FaceFor(*family->entry, style);
  if (face == nullptr) return FontStyleNotFound;
  *out = pick(*face);
  return Ok;
}

// One line of laid-out text: glyphs with their pen positions and, for every UTF-16 unit of the line, the
// pen position where its character starts (the last entry is where the line ends).
struct Line {
  int first = 0;  // first unit of the line in the text
  int end = 0;    // one past its last unit (line breaks excluded)
  std::vector<cairo_glyph_t> glyphs;
  // After finishLine, this holds end - first + 1 entries. Both units of a surrogate pair get the
  // same position, and control characters get a position but no glyph.
  std::vector<double> unitX;
  int visibleEnd = 0;  // `end` without trailing blanks
};

// `em`, `ascent` and `spacing` are in world units, with one unit per pixel at kGraphicsDpi.
struct Layout {
  const gdip::FontFace* face = nullptr;
  double em = 0;
  double ascent = 0;
  double spacing = 0;
  std::vector<Line> lines;
};

// A negative length means the text ends at its first zero unit.
size_t TextLength(const WCHAR* text, INT length) {
  if (length >= 0) return static_cast<size_t>(length);
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Sets the font on cr (in world coordinates, glyphs with grayscale anti-aliasing as the system's default
// text rendering draws them, whatever the smoothing of shapes) and lays the text out from (0, 0) of its
// first line's top-left corner.
bool LayOut(GpGraphics& graphics, const GpFont& font, const WCHAR* text, size_t length, Layout& layout) {
  layout.face = gdip::FaceFor(*font.family, font.style);
  if (layout.face == nullptr) return false;
  const gdip::FontFace& face = *layout.face;
  // The design metrics scale linearly with the em. For example, cellAscent 1854 of emHeight 2048
  // at a 16-pixel em gives an ascent of about 14.49.
  layout.em = EmPixels(font, kGraphicsDpi);
  layout.ascent = face.cellAscent * layout.em / face.emHeight;
  layout.spacing = face.lineSpacing * layout.em / face.emHeight;
  cairo_t* cr = graphics.cr;
  // The world matrix is set before the scaled font is taken, so the glyph advances come from the
  // font as the world transform scales it, with hinted metrics.
  cairo_set_matrix(cr, &graphics.world);
  cairo_set_font_face(cr, face.cairo);
  cairo_set_font_size(cr, layout.em);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  cairo_scaled_font_t* scaled = cairo_get_scaled_font(cr);
  // The FreeType face is locked only to map characters to glyph indices. A null face returns
  // before any lock exists, so there is nothing to unlock.
  FT_Face ft = cairo_ft_scaled_font_lock_face(scaled);
  if (ft == nullptr) return false;

  Line line;
  double x = 0;
  size_t pos = 0;
  // Records where the line ends and appends the closing pen position, so unitX[end - first] is the
  // line's width. It then trims trailing spaces and tabs into visibleEnd and starts a fresh line
  // at x = 0.
  auto finishLine = [&](int end) {
    line.end = end;
    line.unitX.push_back(x);
    line.visibleEnd = end;
    while (line.visibleEnd > line.first && (text[line.visibleEnd - 1] == u' ' || text[line.visibleEnd - 1] == u'\t'))
      --line.visibleEnd;
    layout.lines.push_back(std::move(line));
    line = Line();
    x = 0;
  };
  line.first = 0;
  while (pos < length) {
    size_t start = pos;
    char32_t c = sim::DecodeUtf16(reinterpret_cast<const char16_t*>(text), length, pos);
    // A line feed ends the line before itself, and the next line starts after it. Its own unit has
    // no entry in either line, and a carriage return before it stays in the line with zero width.
    if (c == u'\n') {
      finishLine(static_cast<int>(start));
      line.first = static_cast<int>(pos);
      continue;
    }
    // The positions are pushed before the control-character check, so every unit of the line has
    // an entry, even one that draws nothing.
    for (size_t unit = start; unit < pos; ++unit) line.unitX.push_back(x);
    if (c < 0x20) continue;  // control characters (a carriage return before a line feed) take no room
    // An unpaired surrogate is a character no face has: glyph 0, the missing-character box, as for any
    // character the face lacks.
    bool unpaired = text[start] >= 0xD800 && text[start] <= 0xDFFF && pos == start + 1;
    // The glyph sits at y = 0 for now. GdipDrawString moves every glyph onto its line's baseline
    // and shifts it by the layout rectangle.
    cairo_glyph_t glyph{unpaired ? 0 : FT_Get_Char_Index(ft, c), x, 0};
    cairo_text_extents_t extents;
    cairo_scaled_font_glyph_extents(scaled, &glyph, 1, &extents);
    line.glyphs.push_back(glyph);
    x += extents.x_advance;
  }
  // Text that is empty, or that ends in a line feed, still ends with one line. That line has no
  // glyphs and unitX {0}.
  finishLine(static_cast<int>(length));
  cairo_ft_scaled_font_unlock_face(scaled);
  return true;
}

bool MeasuresTrailingSpaces(const GpStringFormat* format) {
  return format != nullptr && (format->flags & StringFormatFlagsMeasureTrailingSpaces) != 0;
}

// For example, with "ab  " (first 0, end 4, visibleEnd 2), the width is unitX[2], the pen position
// after "ab", unless trailing blanks count.
double LineWidth(const Line& line, bool trailing) {
  int end = trailing ? line.end : line.visibleEnd;
  return line.unitX[end - line.first];
}

// The pieces [left, right) of an underline band (user space, from top down by height) that keep clear of
// the line's ink by a gap of about the band's thickness, so the line does not run through descenders. The
// ink is the line's glyphs drawn into a coverage mask of the device rows the band fills (pixel centres in
// it: the band is drawn crisp). Under a world transform that rotates or skews, the whole band.
std::vector<std::pair<double, double>> UnderlinePieces(cairo_t* cr, const cairo_matrix_t& world, const Line& line,
                                                       double left, double right, double top, double height) {
  std::vector<std::pair<double, double>> pieces;
  // Only a scale-and-translate world lets device columns map back to user x one to one. Any
  // rotation, skew or zero scale, or a line with no glyphs, keeps the band whole.
  if (world.xy != 0 || world.yx != 0 || world.xx == 0 || world.yy == 0 || line.glyphs.empty()) {
    pieces.emplace_back(left, right);
    return pieces;
  }
  const double x0 = world.xx * left + world.x0, x1 = world.xx * right + world.x0;
  const double y0 = world.yy * top + world.y0, y1 = world.yy * (top + height) + world.y0;
  // The mask's edges stay doubles until they are known to fit: a band far out (a large world translation)
  // or past cairo's image sizes, or one that is not a number, is drawn whole.
  const double gapPixels = std::max(1.0, std::round(std::fabs(y1 - y0)));
  const double leftEdge = std::floor(std::min(x0, x1)) - gapPixels;
  // Keeps the rows whose centres lie inside the band. For example, a band from device y 10.2 to
  // 12.2 gives topEdge ceil(9.7) = 10 and a bottom of ceil(11.7) = 12, so rows 10 and 11 (centres
  // 10.5 and 11.5).
  const double topEdge = std::ceil(std::min(y0, y1) - 0.5);
  const double columns = std::ceil(std::max(x0, x1)) + gapPixels - leftEdge;
  const double bandRows = std::ceil(std::max(y0, y1) - 0.5) - topEdge;
  const auto fits = [](double value, double bound) { return value >= -bound && value <= bound; };
  // A NaN edge or size fails every comparison here, so it also falls to the whole-band case.
  if (!(columns > 0 && columns <= kMaxMaskExtent && bandRows > 0 && bandRows <= kMaxMaskExtent &&
        fits(leftEdge, kMaxMaskPlace) && fits(topEdge, kMaxMaskPlace))) {
    pieces.emplace_back(left, right);
    return pieces;
  }
  const int gap = static_cast<int>(gapPixels);
  const int maskLeft = static_cast<int>(leftEdge);
  const int maskTop = static_cast<int>(topEdge);
  const int width = static_cast<int>(columns);
  const int rows = static_cast<int>(bandRows);
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, rows);
  cairo_t* ink = cairo_create(mask);  // in error when the mask is
  // A band whose mask memory cannot hold is drawn whole as well.
  if (cairo_status(ink) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(ink);
    cairo_surface_destroy(mask);
    pieces.emplace_back(left, right);
    return pieces;
  }
  // The mask's origin is shifted so that device pixel (maskLeft, maskTop) lands on mask pixel (0,
  // 0). The glyphs already carry their drawn positions, so they land where cr drew them.
  cairo_translate(ink, -maskLeft, -maskTop);
  cairo_transform(ink, &world);
  // The face, font matrix and font options are copied from cr, so the mask's ink has the same size
  // and anti-aliasing as the drawn text.
  cairo_set_font_face(ink, cairo_get_font_face(cr));
  cairo_matrix_t size;
  cairo_get_font_matrix(cr, &size);
  cairo_set_font_matrix(ink, &size);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_get_font_options(cr, options);
  cairo_set_font_options(ink, options);
  cairo_font_options_destroy(options);
  cairo_show_glyphs(ink, line.glyphs.data(), static_cast<int>(line.glyphs.size()));
  cairo_destroy(ink);
  // The surface is flushed so the glyph rendering is complete in memory before its bytes are read.
  cairo_surface_flush(mask);
  const unsigned char* data = cairo_image_surface_get_data(mask);
  const int stride = cairo_image_surface_get_stride(mask);
  // A column is clear when no ink lies in it, nor within the gap beside it.
  std::vector<char> clear(static_cast<size_t>(width), 1);
  for (int column = 0; column < width; ++column) {
    bool inked = false;
    // Any nonzero coverage in any band row marks the column as inked.
    for (int row = 0; row < rows && !inked; ++row) inked = data[static_cast<size_t>(row) * stride + column] != 0;
    if (!inked) continue;
    for (int c = std::max(0, column - gap); c <= std::min(width - 1, column + gap); ++c) clear[c] = 0;
  }
  cairo_surface_destroy(mask);
  // Maps a device column edge back to user x. world.xx may be negative, which is why each piece
  // orders its ends with min and max below.
  auto userX = [&](int device) { return (device - world.x0) / world.xx; };
  for (int column = 0; column < width;) {
    if (!clear[column]) {
      ++column;
      continue;
    }
    int end = column;
    while (end < width && clear[end]) ++end;
    // A run of clear columns [column, end) covers the device edges maskLeft + column to maskLeft +
    // end. Clipping to [left, right] drops the widened margins, and runs that fall wholly outside
    // the band.
    const double a = userX(maskLeft + column), b = userX(maskLeft + end);
    const double from = std::max(left, std::min(a, b)), to = std::min(right, std::max(a, b));
    if (to > from) pieces.emplace_back(from, to);
    column = end;
  }
  return pieces;
}

}  // namespace

// The collection argument is ignored, and lookup is by name in the font list only.
GpStatus GdipCreateFontFamilyFromName(const WCHAR* name, GpFontCollection*, GpFontFamily** family) {
  if (name == nullptr || family == nullptr) return InvalidParameter;
  return NewFamily(gdip::FindFontFamily(name), family);
}

// The three generic getters differ only in the index they pass to GenericFontFamily.
GpStatus GdipGetGenericFontFamilySansSerif(GpFontFamily** family) {
  if (family == nullptr) return InvalidParameter;
  return NewFamily(gdip::GenericFontFamily(0), family);
}

GpStatus GdipGetGenericFontFamilySerif(GpFontFamily** family) {
  if (family == nullptr) return InvalidParameter;
  return NewFamily(gdip::GenericFontFamily(1), family);
}

GpStatus GdipGetGenericFontFamilyMonospace(GpFontFamily** family) {
  if (family == nullptr) return InvalidParameter;
  return NewFamily(gdip::GenericFontFamily(2), family);
}

// The clone is a new handle on the same entry, so either one can be deleted on its own.
GpStatus GdipCloneFontFamily(GpFontFamily* family, GpFontFamily** clone) {
  if (family == nullptr || clone == nullptr) return InvalidParameter;
  return NewFamily(family->entry, clone);
}

GpStatus GdipDeleteFontFamily(GpFontFamily* family) {
  if (family == nullptr) return InvalidParameter;
  delete family;
  return Ok;
}

// At most 31 units are copied, then a terminator, so `name` must hold 32 WCHARs. Longer names are
// cut off.
GpStatus GdipGetFamilyName(const GpFontFamily* family, WCHAR* name, LANGID) {
  if (family == nullptr || name == nullptr) return InvalidParameter;
  const std::u16string& full = gdip::FamilyName(*family->entry);
  size_t n = std::min<size_t>(full.size(), 31);
  std::copy_n(full.data(), n, name);
  name[n] = 0;
  return Ok;
}

GpStatus GdipIsStyleAvailable(const GpFontFamily* family, INT style, BOOL* available) {
  if (family == nullptr || available == nullptr) return InvalidParameter;
  *available = gdip::HasStyle(*family->entry, style);
  return Ok;
}

GpStatus GdipGetEmHeight(const GpFontFamily* family, INT style, UINT16* emHeight) {
  return DesignMetric(family, style, emHeight, [](const gdip::FontFace& f) { return f.emHeight; });
}

GpStatus GdipGetCellAscent(const GpFontFamily* family, INT style, UINT16* ascent) {
  return DesignMetric(family, style, ascent, [](const gdip::FontFace& f) { return f.cellAscent; });
}

GpStatus GdipGetCellDescent(const GpFontFamily* family, INT style, UINT16* descent) {
  return DesignMetric(family, style, descent, [](const gdip::FontFace& f) { return f.cellDescent; });
}

GpStatus GdipGetLineSpacing(const GpFontFamily* family, INT style, UINT16* spacing) {
  return DesignMetric(family, style, spacing, [](const gdip::FontFace& f) { return f.lineSpacing; });
}

// The !(emSize > 0) test also rejects NaN. The style is checked against the family's faces here,
// so a missing style fails at creation with FontStyleNotFound.
GpStatus GdipCreateFont(const GpFontFamily* family, REAL emSize, INT style, Unit unit, GpFont** font) {
  if (family == nullptr || font == nullptr || !(emSize > 0) || unit < UnitWorld || unit > UnitMillimeter)
    return InvalidParameter;
  if (gdip::FaceFor(*family->entry, style) == nullptr) return FontStyleNotFound;
  auto* made = new (std::nothrow) GpFont{family->entry, emSize, style, unit};
  if (made == nullptr) return OutOfMemory;
  *font = made;
  return Ok;
}

GpStatus GdipDeleteFont(GpFont* font) {
  if (font == nullptr) return InvalidParameter;
  delete font;
  return Ok;
}

GpStatus GdipGetFamily(GpFont* font, GpFontFamily** family) {
  if (font == nullptr || family == nullptr) return InvalidParameter;
  return NewFamily(font->family, family);
}

GpStatus GdipGetFontSize(GpFont* font, REAL* size) {
  if (font == nullptr || size == nullptr) return InvalidParameter;
  *size = font->size;
  return Ok;
}

GpStatus GdipGetFontStyle(GpFont* font, INT* style) {
  if (font == nullptr || style == nullptr) return InvalidParameter;
  *style = font->style;
  return Ok;
}

GpStatus GdipGetFontUnit(GpFont* font, Unit* unit) {
  if (font == nullptr || unit == nullptr) return InvalidParameter;
  *unit = font->unit;
  return Ok;
}

// Returns the line spacing in pixels at `dpi`. For example, lineSpacing 2355 of emHeight 2048 for
// a 12-point font at 96 dpi gives 16 * 2355 / 2048 ≈ 18.4.
GpStatus GdipGetFontHeightGivenDPI(const GpFont* font, REAL dpi, REAL* height) {
  if (font == nullptr || height == nullptr) return InvalidParameter;
  const gdip::FontFace* face = gdip::FaceFor(*font->family, font->style);
  if (face == nullptr) return FontStyleNotFound;
  *height = static_cast<REAL>(face->lineSpacing * EmPixels(*font, dpi) / face->emHeight);
  return Ok;
}

// The language is ignored. A new format has character trimming and no measurable ranges.
GpStatus GdipCreateStringFormat(INT flags, LANGID, GpStringFormat** format) {
  if (format == nullptr) return InvalidParameter;
  auto* made = new (std::nothrow) GpStringFormat;
  if (made == nullptr) return OutOfMemory;
  made->flags = flags;
  *format = made;
  return Ok;
}

GpStatus GdipDeleteStringFormat(GpStringFormat* format) {
  if (format == nullptr) return InvalidParameter;
  delete format;
  return Ok;
}

GpStatus GdipSetStringFormatFlags(GpStringFormat* format, INT flags) {
  if (format == nullptr) return InvalidParameter;
  format->flags = flags;
  return Ok;
}

GpStatus GdipGetStringFormatFlags(GpStringFormat* format, INT* flags) {
  if (format == nullptr || flags == nullptr) return InvalidParameter;
  *flags = format->flags;
  return Ok;
}

GpStatus GdipSetStringFormatTrimming(GpStringFormat* format, StringTrimming trimming) {
  if (format == nullptr || trimming < StringTrimmingNone || trimming > StringTrimmingEllipsisPath)
    return InvalidParameter;
  format->trimming = trimming;
  return Ok;
}

// The new ranges replace any earlier ones. A count of zero clears them, even with null `ranges`.
GpStatus GdipSetStringFormatMeasurableCharacterRanges(GpStringFormat* format, INT count, const CharacterRange* ranges) {
  if (format == nullptr || count < 0 || (count > 0 && ranges == nullptr)) return InvalidParameter;
  format->ranges.assign(ranges, ranges + count);
  return Ok;
}

GpStatus GdipGetStringFormatMeasurableCharacterRangeCount(GpStringFormat* format, INT* count) {
  if (format == nullptr || count == nullptr) return InvalidParameter;
  *count = static_cast<INT>(format->ranges.size());
  return Ok;
}

// Only the rectangle's X and Y are used, and the format is ignored. Text is neither wrapped nor
// clipped to the rectangle, and each line feed starts a new line one line spacing lower.
GpStatus GdipDrawString(GpGraphics* graphics, const WCHAR* text, INT length, const GpFont* font,
                        const RectF* layoutRect, const GpStringFormat*, const GpBrush* brush) {
  if (graphics == nullptr || text == nullptr || font == nullptr || layoutRect == nullptr || brush == nullptr)
    return InvalidParameter;
  Layout layout;
  if (!LayOut(*graphics, *font, text, TextLength(text, length), layout)) return GenericError;
  cairo_t* cr = graphics->cr;
  // With SourceCopy, the text and bars replace the target's pixels instead of blending over them.
  cairo_set_operator(cr,
                     graphics->compositing == CompositingModeSourceCopy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
  // The glyphs take their smoothing from the font options; the underline and strikeout are crisp bars.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  // Text is given no centre shift, whatever the pixel offset mode.
  gdip::SetBrushSource(cr, brush, false);
  const gdip::FontFace& face = *layout.face;
  // Converts font design units to world units, for the underline and strikeout metrics.
  double unit = layout.em / face.emHeight;
  for (size_t i = 0; i < layout.lines.size(); ++i) {
    Line& line = layout.lines[i];
    double top = layoutRect->Y + i * layout.spacing;
    double baseline = top + layout.ascent;
    // The glyphs are moved in place, and UnderlinePieces below depends on these drawn positions.
    for (cairo_glyph_t& glyph : line.glyphs) {
      glyph.x += layoutRect->X;
      glyph.y = baseline;
    }
    cairo_show_glyphs(cr, line.glyphs.data(), static_cast<int>(line.glyphs.size()));
    // The decorations span the full line, trailing blanks included.
    double width = LineWidth(line, true);
    // Starts an empty path, so only this line's bars are filled below.
    cairo_new_path(cr);
    if ((font->style & FontStyleUnderline) != 0) {
      // The underline position is added to the baseline (downwards here), while the strikeout
      // position below is subtracted (upwards).
      const double top = baseline + face.underlinePosition * unit;
      const double thickness = std::max(1.0, face.underlineThickness * unit);
      const double left = layoutRect->X;
      for (auto [from, to] : UnderlinePieces(cr, graphics->world, line, left, left + width, top, thickness))
        cairo_rectangle(cr, from, top, to - from, thickness);
    }
    if ((font->style & FontStyleStrikeout) != 0)
      cairo_rectangle(cr, layoutRect->X, baseline - face.strikeoutPosition * unit, width,
                      std::max(1.0, face.strikeoutThickness * unit));
    // Fills this line's underline pieces and strikeout together, with the anti-aliasing turned off
    // above.
    cairo_fill(cr);
    // Glyphs may reach beyond the line box by up to an em on either side.
    gdip::Box box = gdip::MapBox(graphics->world, layoutRect->X - layout.em, top - layout.em,
                                 layoutRect->X + width + layout.em, top + layout.spacing + layout.em);
    graphics->Drawn(box.left, box.top, box.right, box.bottom);
  }
  return Ok;
}

// The rectangle's size is ignored. The bounds are the widest line by the number of lines times the
// spacing, and every UTF-16 unit, line feeds included, counts as fitted.
GpStatus GdipMeasureString(GpGraphics* graphics, const WCHAR* text, INT length, const GpFont* font,
                           const RectF* layoutRect, const GpStringFormat* format, RectF* bounds, INT* codepointsFitted,
                           INT* linesFilled) {
  if (graphics == nullptr || text == nullptr || font == nullptr || layoutRect == nullptr || bounds == nullptr)
    return InvalidParameter;
  size_t n = TextLength(text, length);
  Layout layout;
  if (!LayOut(*graphics, *font, text, n, layout)) return GenericError;
  double width = 0;
  for (const Line& line : layout.lines) width = std::max(width, LineWidth(line, MeasuresTrailingSpaces(format)));
  *bounds = {layoutRect->X, layoutRect->Y, static_cast<REAL>(width),
             static_cast<REAL>(layout.lines.size() * layout.spacing)};
  if (codepointsFitted != nullptr) *codepointsFitted = static_cast<INT>(n);
  if (linesFilled != nullptr) *linesFilled = static_cast<INT>(layout.lines.size());
  return Ok;
}

// Every range and every needed region is validated before layout, so a failure leaves all regions
// unchanged. Regions beyond the range count are never touched.
GpStatus GdipMeasureCharacterRanges(GpGraphics* graphics, const WCHAR* text, INT length, const GpFont* font,
                                    const RectF& layoutRect, const GpStringFormat* format, INT regionCount,
                                    GpRegion** regions) {
  if (graphics == nullptr || text == nullptr || font == nullptr || format == nullptr || regions == nullptr ||
      regionCount < static_cast<INT>(format->ranges.size()))
    return InvalidParameter;
  size_t n = TextLength(text, length);
  for (const CharacterRange& range : format->ranges)
    if (range.First < 0 || range.Length < 0 || size_t(range.First) + size_t(range.Length) > n) return InvalidParameter;
  for (size_t i = 0; i < format->ranges.size(); ++i)
    if (regions[i] == nullptr) return InvalidParameter;
  Layout layout;
  if (!LayOut(*graphics, *font, text, n, layout)) return GenericError;
  bool trailing = MeasuresTrailingSpaces(format);
  for (size_t i = 0; i < format->ranges.size(); ++i) {
    const CharacterRange& range = format->ranges[i];
    GpRegion& region = *regions[i];
    region.infinite = false;
    region.rects.clear();
    for (size_t l = 0; l < layout.lines.size(); ++l) {
      const Line& line = layout.lines[l];
      int first = std::max(range.First, line.first);
      int last = std::min(range.First + range.Length, trailing ? line.end : line.visibleEnd);
      if (last <= first) continue;
      // unitX is indexed from the line's first unit.
      double left = line.unitX[first - line.first];
      double right = line.unitX[last - line.first];
      // Each piece is one rectangle in the layout rectangle's coordinates, a full line spacing
      // tall, with its top at that line's offset.
      region.rects.push_back({static_cast<REAL>(layoutRect.X + left),
                              static_cast<REAL>(layoutRect.Y + l * layout.spacing), static_cast<REAL>(right - left),
                              static_cast<REAL>(layout.spacing)});
    }
  }
  return Ok;
}

}  // namespace DllExports
}  // namespace Gdiplus
