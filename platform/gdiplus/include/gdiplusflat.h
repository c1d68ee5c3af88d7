// GDI+'s flat API: what the framework calls, in the platform's names and argument orders. Drawing is done
// by cairo under the layer; see gdiplus.h for the rules it keeps (pixels, filtering, the pixel-centre rule).
// Every call checks its handles and sizes first and answers InvalidParameter without touching anything.
#pragma once

#include <gdiplustypes.h>
#include <objidl.h>

namespace Gdiplus {
namespace DllExports {
extern "C" {

// Images and bitmaps.
GpStatus GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0,
                                   GpBitmap** bitmap);
// Makes a bitmap that the graphics' drawing calls can target. The graphics is only read at
// creation and stays the caller's, so the two are deleted separately.
GpStatus GdipCreateBitmapFromGraphics(INT width, INT height, GpGraphics* target, GpBitmap** bitmap);
// Only PNG data decodes. Any other file, or one that cannot be opened, leaves `bitmap` unset and
// returns a non-Ok status.
GpStatus GdipCreateBitmapFromFile(const WCHAR* filename, GpBitmap** bitmap);
GpStatus GdipCreateBitmapFromStream(IStream* stream, GpBitmap** bitmap);
// A bitmap made from Scan0 leaves its pixel memory with the caller, so that memory may be freed
// only after this call.
GpStatus GdipDisposeImage(GpImage* image);
GpStatus GdipCloneImage(GpImage* image, GpImage** clone);
// The rectangle must lie inside the source. For example, (1, 1, 2, 2) on a 4x4 bitmap copies
// columns 1..2 of rows 1..2 into a new 2x2 bitmap of `format`.
GpStatus GdipCloneBitmapArea(REAL x, REAL y, REAL width, REAL height, PixelFormat format, GpBitmap* source,
                             GpBitmap** clone);
GpStatus GdipCloneBitmapAreaI(INT x, INT y, INT width, INT height, PixelFormat format, GpBitmap* source,
                              GpBitmap** clone);
GpStatus GdipGetImageWidth(GpImage* image, UINT* width);
GpStatus GdipGetImageHeight(GpImage* image, UINT* height);
// For a bitmap this is (0, 0, width, height), with `unit` set to UnitPixel.
GpStatus GdipGetImageBounds(GpImage* image, GpRectF* bounds, GpUnit* unit);
GpStatus GdipGetImagePixelFormat(GpImage* image, PixelFormat* format);
// A null `rect` locks the whole bitmap, and each lock must be ended by GdipBitmapUnlockBits with
// the same `data`. When `format` differs from the bitmap's, the pixels are converted both ways.
// For example, a 32bppPARGB pixel with red 64 at alpha 128 reads as red of about 127 when locked
// as 32bppARGB.
GpStatus GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, UINT flags, PixelFormat format,
                            BitmapData* data);
GpStatus GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* data);
// `color` is 0xAARRGGBB, not premultiplied, whatever the bitmap's own format. Coordinates outside
// the bitmap give InvalidParameter.
GpStatus GdipBitmapGetPixel(GpBitmap* bitmap, INT x, INT y, ARGB* color);
GpStatus GdipBitmapSetPixel(GpBitmap* bitmap, INT x, INT y, ARGB color);
// The result is freed with GdipDeleteCachedBitmap, and the source bitmap is still disposed
// separately.
GpStatus GdipCreateCachedBitmap(GpBitmap* bitmap, GpGraphics* graphics, GpCachedBitmap** cached);
GpStatus GdipDeleteCachedBitmap(GpCachedBitmap* cached);

// Graphics.
GpStatus GdipCreateFromHWND(HWND window, GpGraphics** graphics);
// Drawing through this graphics writes into the bitmap's own pixels. It must be deleted before the
// image is disposed.
GpStatus GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics);
// On a window graphics, deleting it calls the surface source's `changed` callback, as flushing
// does, and drops the held `owner` reference.
GpStatus GdipDeleteGraphics(GpGraphics* graphics);
// On a window graphics, flushing is what hands the drawn pixels back to the window layer, through
// `changed` with the place given at creation.
GpStatus GdipFlush(GpGraphics* graphics, FlushIntention intention);
GpStatus GdipGetDpiX(GpGraphics* graphics, REAL* dpi);
GpStatus GdipGetDpiY(GpGraphics* graphics, REAL* dpi);
// Only AntiAlias and HighQuality turn on anti-aliasing for outlines and fills; text is not
// affected by this mode.
GpStatus GdipSetSmoothingMode(GpGraphics* graphics, SmoothingMode mode);
GpStatus GdipGetSmoothingMode(GpGraphics* graphics, SmoothingMode* mode);
GpStatus GdipSetInterpolationMode(GpGraphics* graphics, InterpolationMode mode);
GpStatus GdipGetInterpolationMode(GpGraphics* graphics, InterpolationMode* mode);
GpStatus GdipSetPixelOffsetMode(GpGraphics* graphics, PixelOffsetMode mode);
GpStatus GdipGetPixelOffsetMode(GpGraphics* graphics, PixelOffsetMode* mode);
// SourceCopy writes source pixels, alpha included, over the destination instead of blending with
// it.
GpStatus GdipSetCompositingMode(GpGraphics* graphics, CompositingMode mode);
GpStatus GdipGetCompositingMode(GpGraphics* graphics, CompositingMode* mode);
GpStatus GdipResetWorldTransform(GpGraphics* graphics);
// The matrix's values are copied, so later changes to `matrix` do not reach the graphics.
GpStatus GdipSetWorldTransform(GpGraphics* graphics, GpMatrix* matrix);
GpStatus GdipGetWorldTransform(GpGraphics* graphics, GpMatrix* matrix);
// Order decides which transform applies first. With an existing scale of 2 and a translation of
// (5, 0), point (1, 0) maps to (12, 0) with Prepend and to (7, 0) with Append.
GpStatus GdipTranslateWorldTransform(GpGraphics* graphics, REAL dx, REAL dy, MatrixOrder order);
GpStatus GdipScaleWorldTransform(GpGraphics* graphics, REAL sx, REAL sy, MatrixOrder order);
// Clip rectangles are taken in world coordinates; only Replace and Intersect are served.
GpStatus GdipSetClipRect(GpGraphics* graphics, REAL x, REAL y, REAL width, REAL height, CombineMode mode);
GpStatus GdipSetClipRectI(GpGraphics* graphics, INT x, INT y, INT width, INT height, CombineMode mode);
GpStatus GdipResetClip(GpGraphics* graphics);
// In device pixels while the world transform is a translation, as the framework uses it.
GpStatus GdipGetClipBounds(GpGraphics* graphics, GpRectF* bounds);
// `color` is 0xAARRGGBB and replaces the pixels rather than blending, so 0x00000000 leaves them
// transparent.
GpStatus GdipGraphicsClear(GpGraphics* graphics, ARGB color);

// Pens and brushes.
GpStatus GdipCreatePen1(ARGB color, REAL width, GpUnit unit, GpPen** pen);
GpStatus GdipDeletePen(GpPen* pen);
// For example, 0xFF0000FF is opaque blue. The brush is freed with GdipDeleteBrush.
GpStatus GdipCreateSolidFill(ARGB color, GpSolidFill** brush);
// The texture keeps its own copy of the image's rectangle and tiles it from world (0, 0).
GpStatus GdipCreateTextureIA(GpImage* image, GpImageAttributes* attributes, REAL x, REAL y, REAL width,
                             REAL height, GpTexture** texture);
GpStatus GdipDeleteBrush(GpBrush* brush);

// Paths and matrices.
GpStatus GdipCreatePath(GpFillMode mode, GpPath** path);
GpStatus GdipDeletePath(GpPath* path);
GpStatus GdipClonePath(GpPath* path, GpPath** clone);
GpStatus GdipStartPathFigure(GpPath* path);
GpStatus GdipClosePathFigure(GpPath* path);
GpStatus GdipAddPathLine(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2);
// `count` points join into count-1 connected segments of the current figure.
GpStatus GdipAddPathLine2(GpPath* path, const GpPointF* points, INT count);
// The points form a closed figure of their own, so 4 points add 4 to GdipGetPointCount.
GpStatus GdipAddPathPolygon(GpPath* path, const GpPointF* points, INT count);
GpStatus GdipGetPointCount(GpPath* path, INT* count);
GpStatus GdipTransformPath(GpPath* path, GpMatrix* matrix);
GpStatus GdipCreateMatrix(GpMatrix** matrix);
// The matrix maps (x, y) to (m11*x + m21*y + dx, m12*x + m22*y + dy).
GpStatus GdipCreateMatrix2(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy, GpMatrix** matrix);
GpStatus GdipDeleteMatrix(GpMatrix* matrix);
GpStatus GdipScaleMatrix(GpMatrix* matrix, REAL sx, REAL sy, MatrixOrder order);
GpStatus GdipTranslateMatrix(GpMatrix* matrix, REAL dx, REAL dy, MatrixOrder order);
// Writes six values into `elements`, in the order m11, m12, m21, m22, dx, dy.
GpStatus GdipGetMatrixElements(const GpMatrix* matrix, REAL* elements);

// Regions: a set of rectangles, as character-range measuring makes them.
GpStatus GdipCreateRegion(GpRegion** region);
GpStatus GdipCreateRegionRect(const GpRectF* rect, GpRegion** region);
GpStatus GdipDeleteRegion(GpRegion* region);
GpStatus GdipGetRegionBounds(GpRegion* region, GpGraphics* graphics, GpRectF* bounds);
GpStatus GdipIsEmptyRegion(GpRegion* region, GpGraphics* graphics, BOOL* empty);

// Drawing.
GpStatus GdipDrawLine(GpGraphics* graphics, GpPen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
GpStatus GdipDrawLineI(GpGraphics* graphics, GpPen* pen, INT x1, INT y1, INT x2, INT y2);
GpStatus GdipDrawRectangle(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height);
GpStatus GdipDrawRectangleI(GpGraphics* graphics, GpPen* pen, INT x, INT y, INT width, INT height);
GpStatus GdipFillRectangle(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width, REAL height);
// Under the pixel-centre rule, (2, 3, 4, 5) fills columns 2..5 of rows 3..7. A 1-pixel
// DrawRectangleI with the same arguments covers columns 2 and 6.
GpStatus GdipFillRectangleI(GpGraphics* graphics, GpBrush* brush, INT x, INT y, INT width, INT height);
GpStatus GdipDrawPath(GpGraphics* graphics, GpPen* pen, GpPath* path);
GpStatus GdipFillPath(GpGraphics* graphics, GpBrush* brush, GpPath* path);
GpStatus GdipDrawImageI(GpGraphics* graphics, GpImage* image, INT x, INT y);
// The image is scaled to width by height, using nearest-neighbour sampling unless a bilinear
// interpolation mode is set.
GpStatus GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width, INT height);
GpStatus GdipDrawImagePointRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT srcx, INT srcy,
                                 INT srcwidth, INT srcheight, GpUnit srcUnit);
// The source rectangle is stretched onto the destination, so a 10-wide source drawn 20 wide is
// doubled horizontally.
GpStatus GdipDrawImageRectRect(GpGraphics* graphics, GpImage* image, REAL dstx, REAL dsty, REAL dstwidth,
                               REAL dstheight, REAL srcx, REAL srcy, REAL srcwidth, REAL srcheight,
                               GpUnit srcUnit, const GpImageAttributes* attributes, DrawImageAbort callback,
                               VOID* callbackData);
// Drawn at (x, y) moved by the world transform's translation; scaling does not apply to cached bitmaps.
GpStatus GdipDrawCachedBitmap(GpGraphics* graphics, GpCachedBitmap* cached, INT x, INT y);

// Fonts. Families are the font files of the machine's fonts folder.
GpStatus GdipCreateFontFamilyFromName(const WCHAR* name, GpFontCollection* collection, GpFontFamily** family);
GpStatus GdipGetGenericFontFamilySansSerif(GpFontFamily** family);
GpStatus GdipGetGenericFontFamilySerif(GpFontFamily** family);
GpStatus GdipGetGenericFontFamilyMonospace(GpFontFamily** family);
GpStatus GdipCloneFontFamily(GpFontFamily* family, GpFontFamily** clone);
// Every family and font must be deleted before sim::RereadInstalledFonts, because they name the
// faces that were read before.
GpStatus GdipDeleteFontFamily(GpFontFamily* family);
// LF_FACESIZE (32) characters, terminated.
GpStatus GdipGetFamilyName(const GpFontFamily* family, WCHAR* name, LANGID language);
GpStatus GdipIsStyleAvailable(const GpFontFamily* family, INT style, BOOL* available);
// Metrics are in font design units. Ascent plus descent gives the cell height, and line spacing is
// measured against the em height.
GpStatus GdipGetEmHeight(const GpFontFamily* family, INT style, UINT16* emHeight);
GpStatus GdipGetCellAscent(const GpFontFamily* family, INT style, UINT16* ascent);
GpStatus GdipGetCellDescent(const GpFontFamily* family, INT style, UINT16* descent);
GpStatus GdipGetLineSpacing(const GpFontFamily* family, INT style, UINT16* spacing);
// `style` combines FontStyle bits; for example, Bold | Underline is 5. `emSize` is measured in
// `unit`.
GpStatus GdipCreateFont(const GpFontFamily* family, REAL emSize, INT style, Unit unit, GpFont** font);
GpStatus GdipDeleteFont(GpFont* font);
// The family returned is a new handle, which the caller frees with GdipDeleteFontFamily.
GpStatus GdipGetFamily(GpFont* font, GpFontFamily** family);
GpStatus GdipGetFontSize(GpFont* font, REAL* size);
GpStatus GdipGetFontStyle(GpFont* font, INT* style);
GpStatus GdipGetFontUnit(GpFont* font, Unit* unit);
// The height is line spacing times emSize over em height, in pixels at `dpi`. For example, spacing
// 2355 with em height 2048 at 16 pixels gives about 18.4.
GpStatus GdipGetFontHeightGivenDPI(const GpFont* font, REAL dpi, REAL* height);

// Text. Lines break at line feeds only (no wrapping); the layout rectangle's size does not clip.
GpStatus GdipCreateStringFormat(INT flags, LANGID language, GpStringFormat** format);
GpStatus GdipDeleteStringFormat(GpStringFormat* format);
GpStatus GdipSetStringFormatFlags(GpStringFormat* format, INT flags);
GpStatus GdipGetStringFormatFlags(GpStringFormat* format, INT* flags);
GpStatus GdipSetStringFormatTrimming(GpStringFormat* format, StringTrimming trimming);
GpStatus GdipSetStringFormatMeasurableCharacterRanges(GpStringFormat* format, INT count,
                                                      const CharacterRange* ranges);
GpStatus GdipGetStringFormatMeasurableCharacterRangeCount(GpStringFormat* format, INT* count);
// A `length` of -1 draws up to the terminating null.
GpStatus GdipDrawString(GpGraphics* graphics, const WCHAR* text, INT length, const GpFont* font,
                        const RectF* layout, const GpStringFormat* format, const GpBrush* brush);
// Because lines break only at line feeds, "a\nb" reports 2 in `linesFilled`.
GpStatus GdipMeasureString(GpGraphics* graphics, const WCHAR* text, INT length, const GpFont* font,
                           const RectF* layout, const GpStringFormat* format, RectF* bounds, INT* codepointsFitted,
                           INT* linesFilled);
// `regionCount` must equal the number of ranges set on `format`, and each region must already
// exist from GdipCreateRegion. Region i receives the rectangles covered by range i.
GpStatus GdipMeasureCharacterRanges(GpGraphics* graphics, const WCHAR* text, INT length, const GpFont* font,
                                    const RectF& layout, const GpStringFormat* format, INT regionCount,
                                    GpRegion** regions);

}  // extern "C"
}  // namespace DllExports
}  // namespace Gdiplus
