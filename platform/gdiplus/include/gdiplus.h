// GDI+ (the platform's 2D graphics library), drawn with cairo.
//
// What the layer keeps of the platform's behaviour:
// - Bitmaps hold their pixels in their own format: 32bppARGB is non-premultiplied (B, G, R, A bytes in
//   memory), 32bppPARGB premultiplied, 32bppRGB opaque. Bitmaps made from Scan0 use the caller's memory,
//   which must outlive the image. Lock bits hand out the asked format, converting where it differs, so a
//   non-premultiplied round trip is exact; only pixels that drawing touched are converted back from
//   cairo's premultiplied form.
// - Bitmaps made from a graphics are 32bppPARGB, fully transparent.
// - Images decode from PNG (files and streams).
// - Filtering is nearest-neighbour unless a bilinear interpolation mode is set; outlines and fills are not
//   anti-aliased unless the smoothing mode asks for it (AntiAlias, HighQuality).
// - The pixel-centre rule (pixel offset modes Default, HighSpeed and None): geometry is sampled at whole
//   coordinates, so FillRectangle(x, y, w, h) covers pixels x .. x+w-1 and a 1-pixel outline of
//   DrawRectangle(x, y, w, h) covers columns x and x+w. Half and HighQuality sample at pixel centres.
// - Clip rectangles are clamped to +-2^22 device pixels before cairo sees them (its fixed-point range).
// - Text: the face is found by family name in the fonts folder (platform names of faces not installed map
//   to an installed one); glyphs have grayscale anti-aliasing, as the system's default text rendering
//   draws them, whatever the smoothing mode; an underline leaves a gap where glyphs cross it (descenders);
//   what GdipMeasureCharacterRanges reports is where GdipDrawString puts the glyphs.
// Threads: each object is used by one thread at a time, as on the platform; the font list is shared and
// locked.
#pragma once

#include <gdiplusflat.h>
#include <gdiplusinit.h>
#include <gdiplustypes.h>
