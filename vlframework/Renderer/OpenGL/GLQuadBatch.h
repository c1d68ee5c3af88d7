// The quads of a frame collected into one vertex array and sent to GL in as few draws as their textures
// allow: stretched, tiled and centred bitmaps, flat fills and glyphs. Mesa's software rasteriser pays per
// draw (its shader and state set-up), not per quad, so a panel of a few hundred parts costs a handful of
// draws instead of one or more per part.
//
// A quad carries its own colour, and its corners with the frame's translation already added, so that
// neither a colour nor a translation ends a batch; GL's model-view matrix stays the frame's base, and
// what draws straight through GL applies the translation itself (GetOffset). Nor does the scissor box: a
// quad wholly outside it is dropped, one it cuts is cut to it here (its texture coordinates moved with
// its edges), so every quad lies inside its own box and the batch is drawn under one that holds them all.
// Cutting an axis-aligned quad at the box's whole-pixel edges covers exactly the pixels the scissor
// test would leave. The batch is drawn when the texture changes, when anything else is about to reach
// GL (lines, polygons, display lists, texture uploads: their callers flush first), and at the end of the
// frame.
//
// A fill samples a texture's white block (LGLTexture::HasWhiteTexel) under GL_MODULATE, which gives its
// colour unchanged, so fills and bitmaps of one skin image share a batch; without such a texture at hand
// a fill samples the batch's own white texture. A batch of opaque fills alone is drawn untextured, as a
// texture sample per pixel costs Mesa several times the fill's colour; Mesa's untextured path rounds
// colours otherwise than the textured one (0.5 becomes 127 there, 128 here, as under GDI+), so the batch
// gives them in the form that path takes to the textured path's values: a fill must not change by where
// in a frame it falls. Translucent fills stay textured, as the two paths blend them differently.
//
// A draw whose quads all map texel for pixel, on whole pixels and from texel edges (unscaled and tiled
// parts, fills), samples its bitmap nearest rather than linearly: each pixel centre falls on a texel's
// centre, where both filters give the texel, and Mesa's nearest sampling costs far less per pixel. A draw
// with one stretched quad, or one off whole pixels or texels, keeps the texture's linear filtering
// (LGLTexture::SampleNearest).
//
// GL state a draw sets: texturing on with the batch's texture and GL_MODULATE (off again after it; left
// off for opaque fills alone), the texture's filters (kept until another draw changes them), blending on, the scissor box for the draw (put back after it), the client
// arrays enabled for the draw only. GL errors are left to the drains at the end of the frame, as before
// batching.
//
// Threads: the UI thread only, with the renderer's GL context current between Begin and End; the batch
// of the frame in progress is the thread's current one (Current), where textures send their quads.
#pragma once

#include <gl/GL.h>

#include <array>
#include <vector>

#include "ObjectBase/ConstRCPtr.h"
#include "Renderer/OpenGL/GLTexture.h"
#include "Utilities/Color.h"
#include "Utilities/PointT.h"
#include "Utilities/RectT.h"

namespace VL {

class CGLQuadBatch {
 public:
  // x, y (from the bottom), width, height: a scissor or viewport box as GL takes it.
  using Box = std::array<GLint, 4>;

  CGLQuadBatch() = default;
  ~CGLQuadBatch();
  CGLQuadBatch(const CGLQuadBatch&) = delete;
  CGLQuadBatch& operator=(const CGLQuadBatch&) = delete;

  // The batch of the frame in progress on this thread; null outside frames.
  static CGLQuadBatch* Current();

  // Starts a frame with no translation and becomes current; the scissor box and the viewport are read
  // from GL, and white textures the context no longer knows (made while it was not current) dropped.
  void Begin();
  // Draws what is pending and stops being current.
  void End();

  // The colour of the quads added next.
  void SetColor(const Color& color) { color_ = color; }
  // Moves the frame's translation by delta.
  void Translate(const PointT<double>& delta);
  const PointT<double>& GetOffset() const { return offset_; }
  // The scissor box just given to glScissor.
  void SetScissor(const Box& box) { scissor_ = box; }

  // A quad of the texture (not null): texture coordinates (left, top, right, bottom, as the texture
  // gives them) over the destination, in the frame's coordinates before the translation.
  void AddTexturedQuad(const ConstRCPtr<LGLTexture>& texture, const GLQuadRect& coordinates,
                       const GLQuadRect& destination);
  // A flat quad in the current colour over the rectangle (before the translation).
  void AddFill(const RectT<double>& rect);
  // Sends the pending quads to GL as one draw.
  void Flush();

  // For tests and diagnostics: the draws sent since Begin.
  int GetDrawCount() const { return draws_; }

 private:
  struct Vertex {
    float x, y;
    float u, v;
    float r, g, b, a;
  };
  // Left, top, right, bottom in the frame's pixels (the translation added), y downwards.
  struct Bounds {
    double left, top, right, bottom;
  };

  // The box in the frame's pixels.
  Bounds InFrame(const Box& box) const;
  // The quad's four corners, in order, given with their texture coordinates: added to the batch of the
  // texture, unless the scissor box excludes it; opaqueFill for an opaque fill's, texelExact when every
  // pixel the quad covers samples a texel's centre.
  void Add(const ConstRCPtr<LGLTexture>& texture, const Vertex (&corners)[4], bool opaqueFill, bool texelExact);

  std::vector<Vertex> vertices_;
  ConstRCPtr<LGLTexture> texture_;      // of the pending quads
  ConstRCPtr<LGLTexture> whiteSource_;  // the last texture seen with a white block
  ConstRCPtr<LGLTexture> white_;        // made for the first fill with no white block at hand
  bool opaqueFills_ = false;            // whether the pending quads are all opaque fills
  bool texelExact_ = false;             // whether they all sample texel centres only (drawn nearest)
  Bounds pending_{};                    // the pending quads' extent
  Box scissor_{};
  Box viewport_{};
  Color color_;
  PointT<double> offset_;
  int draws_ = 0;
};

}  // namespace VL
