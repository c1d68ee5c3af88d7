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
// The pending quads are kept in three groups, each drawn as one draw: stretched or otherwise filtered
// quads, opaque fills, and quads that map texel for pixel (unscaled and tiled parts, translucent fills,
// glyphs), drawn in that order. A panel alternates them part by part, and one draw of them all would
// cost Mesa its most general per-pixel path for every pixel; drawn apart, each takes a cheaper one. A
// quad may join its group only when no pending quad of a later group covers any of its pixels, which the
// batch follows on a grid of 8 x 8-pixel cells over the viewport (each cell holding, per group, a bit
// for each of its pixels that a pending quad of the group may cover); when one does, what is pending is
// drawn first. Quads of one group keep their order, and overlapping quads of different groups keep theirs.
//
// A fill samples a texture's white block (LGLTexture::HasWhiteTexel) under GL_MODULATE, which gives its
// colour unchanged, so translucent fills and bitmaps of one skin image share a draw; without such a
// texture at hand a fill samples the batch's own white texture. Opaque fills are drawn untextured, as a
// texture sample per pixel costs Mesa several times the fill's colour; Mesa's untextured path rounds
// colours otherwise than the textured one (0.5 becomes 127 there, 128 here, as under GDI+), so their
// draw gives them in the form that path takes to the textured path's values: a fill must not change by
// where in a frame it falls. Translucent fills stay textured, as the two paths blend them differently.
//
// Texel-for-pixel quads, on whole pixels and from texel edges (unscaled and tiled parts, fills), are
// sampled nearest rather than linearly: each pixel centre falls on a texel's centre, where both filters
// give the texel, and Mesa's nearest sampling costs far less per pixel. A stretched quad, or one off
// whole pixels or texels, keeps the texture's linear filtering (LGLTexture::SampleNearest).
//
// Texel-for-pixel quads in white of a texture that holds colours (LGLTexture::HoldsColours) are drawn
// by a program of GL 2's shaders that only samples the texture, which is what GL_MODULATE gives them:
// Mesa's rasteriser copies such quads on its fast path (it has none for the fixed-function pipeline,
// whose texture sample is projective, nor for a sample times a colour). Without the program (GL 2
// missing, or the program refused) the fixed-function pipeline draws them.
//
// GL state a draw sets: texturing on with the batch's texture and GL_MODULATE (off again after it; left
// off for opaque fills), the image program (none again after the draw), the texture's filters (kept
// until another draw changes them), blending on, the scissor box for the draws (put back after them),
// the client arrays enabled for the draw only. GL errors are left to the drains at the end of the frame,
// as before batching; a program the context refuses is not asked for again.
//
// Threads: the UI thread only, with the renderer's GL context current between Begin and End; the batch
// of the frame in progress is the thread's current one (Current), where textures send their quads.
#pragma once

#include <gl/GL.h>

#include <array>
#include <cstdint>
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
  // The part of the frame the scissor box lets show, in the frame's coordinates before the translation.
  RectT<double> GetShown() const;

  // A quad of the texture (not null): texture coordinates (left, top, right, bottom, as the texture
  // gives them) over the destination, in the frame's coordinates before the translation.
  void AddTexturedQuad(const ConstRCPtr<LGLTexture>& texture, const GLQuadRect& coordinates,
                       const GLQuadRect& destination);
  // A flat quad in the current colour over the rectangle (before the translation).
  void AddFill(const RectT<double>& rect);
  // Sends the pending quads to GL, a draw per group.
  void Flush();

  // For tests and diagnostics: the draws sent since Begin.
  int GetDrawCount() const { return draws_; }
  // Those of them the image program drew.
  int GetImageDrawCount() const { return imageDraws_; }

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

  // The groups of pending quads, in the order they are drawn.
  enum Group { kFiltered, kOpaqueFills, kTexelExact, kGroups };
  // The side of the overlap grid's cells, in pixels: a cell's pixels are the bits of a 64-bit word.
  static constexpr int kCell = 8;
  // The pixels of a cell that the pending quads of each group may cover (bit 8 * row + column), valid
  // while the cell's generation is the batch's.
  struct Cell {
    uint32_t generation = 0;
    uint64_t pixels[kGroups] = {};
  };

  // The box in the frame's pixels.
  Bounds InFrame(const Box& box) const;
  // The quad's four corners, in order, given with their texture coordinates: added to the group, unless
  // the scissor box excludes it (texture null for an opaque fill).
  void Add(const ConstRCPtr<LGLTexture>& texture, const Vertex (&corners)[4], Group group);
  // Whether a quad of the group over the pixels (the frame's, cut to the box) may join the pending ones
  // without passing over a later group's; the cells are marked as the group's when it may.
  bool Claim(const Bounds& pixels, Group group);
  // Sends one group's quads to GL.
  void Draw(Group group);
  // Frees the grid's cells.
  void NextGeneration();
  // Makes the image program current (made first when the context has none): false when the context
  // cannot give one, the fixed-function pipeline then drawing.
  bool UseImageProgram();

  std::vector<Vertex> groups_[kGroups];
  ConstRCPtr<LGLTexture> texture_;      // of the pending textured quads
  ConstRCPtr<LGLTexture> whiteSource_;  // the last texture seen with a white block
  ConstRCPtr<LGLTexture> white_;        // made for the first fill with no white block at hand
  Bounds pending_{};                    // the pending quads' extent
  bool exactInWhite_ = true;            // whether the pending texel-exact quads are all in white
  GLuint imageProgram_ = 0;             // the context's image program, 0 when it has none
  bool imageProgramRefused_ = false;    // the context could not make it: not tried again
  // The overlap grid, a row of cells after another; a cell of an older generation holds no pixels.
  std::vector<Cell> cells_;
  int columns_ = 0, rows_ = 0;
  uint32_t generation_ = 1;
  Box scissor_{};
  Box viewport_{};
  Color color_;
  PointT<double> offset_;
  int draws_ = 0;
  int imageDraws_ = 0;
};

}  // namespace VL
