#include "Renderer/OpenGL/GLQuadBatch.h"

#include <algorithm>
#include <cmath>

namespace VL {

namespace {

thread_local CGLQuadBatch* t_current = nullptr;

}  // namespace

CGLQuadBatch* CGLQuadBatch::Current() { return t_current; }

CGLQuadBatch::~CGLQuadBatch() {
  if (t_current == this) t_current = nullptr;
}

void CGLQuadBatch::Begin() {
  vertices_.clear();
  texture_ = nullptr;
  offset_ = {0, 0};
  draws_ = 0;
  glGetIntegerv(GL_SCISSOR_BOX, scissor_.data());
  glGetIntegerv(GL_VIEWPORT, viewport_.data());
  if (white_ && !glIsTexture(white_->GetName())) white_ = nullptr;
  if (whiteSource_ && !glIsTexture(whiteSource_->GetName())) whiteSource_ = nullptr;
  t_current = this;
}

void CGLQuadBatch::End() {
  Flush();
  if (t_current == this) t_current = nullptr;
}

void CGLQuadBatch::Translate(const PointT<double>& delta) {
  offset_.x += delta.x;
  offset_.y += delta.y;
}

CGLQuadBatch::Bounds CGLQuadBatch::InFrame(const Box& box) const {
  // GL's window x is the viewport's x plus the frame's; its y counts from the bottom of the window.
  const double left = double(box[0]) - viewport_[0];
  const double top = double(viewport_[1]) + viewport_[3] - (double(box[1]) + box[3]);
  return {left, top, left + box[2], top + box[3]};
}

void CGLQuadBatch::AddTexturedQuad(const ConstRCPtr<LGLTexture>& texture, const GLQuadRect& coordinates,
                                   const GLQuadRect& destination) {
  const float x = float(offset_.x), y = float(offset_.y);
  const float left = destination.left + x, top = destination.top + y;
  const float right = destination.right + x, bottom = destination.bottom + y;
  const Color& c = color_;
  // The corners in the order a single textured quad takes them.
  const Vertex corners[4] = {{left, top, coordinates.left, coordinates.top, c.r, c.g, c.b, c.a},
                             {left, bottom, coordinates.left, coordinates.bottom, c.r, c.g, c.b, c.a},
                             {right, bottom, coordinates.right, coordinates.bottom, c.r, c.g, c.b, c.a},
                             {right, top, coordinates.right, coordinates.top, c.r, c.g, c.b, c.a}};
  if (texture->HasWhiteTexel()) whiteSource_ = texture;
  // Texel for pixel on whole pixels, from a texel's edge: every pixel centre falls on a texel's centre.
  const float width = texture->GetTextureWidth(), height = texture->GetTextureHeight();
  auto whole = [](float v) { return v == std::floor(v); };
  const bool exact = whole(left) && whole(top) && whole(right) && whole(bottom) && whole(coordinates.left * width) &&
                     whole(coordinates.top * height) &&
                     std::fabs(coordinates.right - coordinates.left) * width == std::fabs(right - left) &&
                     std::fabs(coordinates.bottom - coordinates.top) * height == std::fabs(bottom - top);
  Add(texture, corners, false, exact);
}

void CGLQuadBatch::AddFill(const RectT<double>& rect) {
  // The pending texture's white block, or the last one seen when nothing is pending; else the batch's own
  // white texture.
  ConstRCPtr<LGLTexture> texture;
  if (texture_ && texture_->HasWhiteTexel()) {
    texture = texture_;
  } else if (vertices_.empty() && whiteSource_ && whiteSource_->HasWhiteTexel()) {
    texture = whiteSource_;
  } else {
    if (!white_) white_ = CreateWhiteTexture();  // draws what is pending first, as every upload does
    texture = white_;
  }
  const PointT<float> white = texture->GetWhiteTexel();
  const float left = float(rect.x + offset_.x), top = float(rect.y + offset_.y);
  const float right = float(rect.x + rect.width + offset_.x), bottom = float(rect.y + rect.height + offset_.y);
  const Color& c = color_;
  // The corners in the order a single fill takes them.
  const Vertex corners[4] = {{left, top, white.x, white.y, c.r, c.g, c.b, c.a},
                             {right, top, white.x, white.y, c.r, c.g, c.b, c.a},
                             {right, bottom, white.x, white.y, c.r, c.g, c.b, c.a},
                             {left, bottom, white.x, white.y, c.r, c.g, c.b, c.a}};
  // A fill samples the middle of a white block: any filter gives white.
  Add(texture, corners, color_.a >= 1, true);
}

void CGLQuadBatch::Add(const ConstRCPtr<LGLTexture>& texture, const Vertex (&corners)[4], bool opaqueFill,
                       bool texelExact) {
  // Corners 0 and 2 are opposite; along x only u changes, along y only v.
  const Vertex& a = corners[0];
  const Vertex& b = corners[2];
  const Bounds quad{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  const Bounds clip = InFrame(scissor_);
  // A pixel is drawn when its centre lies in the quad and the pixel in the box: a quad whose edges meet or
  // pass the box's draws nothing, and one the box cuts draws what its part inside the box draws.
  if (quad.right <= clip.left || quad.left >= clip.right || quad.bottom <= clip.top || quad.top >= clip.bottom) return;
  if (!vertices_.empty() && texture_.Get() != texture.Get()) Flush();
  if (vertices_.empty()) {
    texture_ = texture;
    opaqueFills_ = true;
    texelExact_ = true;
    pending_ = {clip.right, clip.bottom, clip.left, clip.top};
  }
  opaqueFills_ = opaqueFills_ && opaqueFill;
  texelExact_ = texelExact_ && texelExact;
  const size_t first = vertices_.size();
  vertices_.insert(vertices_.end(), std::begin(corners), std::end(corners));
  if (quad.left < clip.left || quad.right > clip.right || quad.top < clip.top || quad.bottom > clip.bottom) {
    // Cut to the box here, the texture coordinates moved with the edges, so that the batch needs no box.
    for (size_t i = first; i < vertices_.size(); ++i) {
      Vertex& v = vertices_[i];
      const double x = std::clamp(double(v.x), clip.left, clip.right);
      const double y = std::clamp(double(v.y), clip.top, clip.bottom);
      if (x != v.x) {
        v.u = float(a.u + (x - a.x) * (double(b.u) - a.u) / (double(b.x) - a.x));
        v.x = float(x);
      }
      if (y != v.y) {
        v.v = float(a.v + (y - a.y) * (double(b.v) - a.v) / (double(b.y) - a.y));
        v.y = float(y);
      }
    }
  }
  pending_ = {std::min(pending_.left, std::max(quad.left, clip.left)),
              std::min(pending_.top, std::max(quad.top, clip.top)),
              std::max(pending_.right, std::min(quad.right, clip.right)),
              std::max(pending_.bottom, std::min(quad.bottom, clip.bottom))};
}

void CGLQuadBatch::Flush() {
  if (vertices_.empty()) return;
  // Every quad lies in its own box: the current box when it holds them all, else the viewport's.
  const Bounds clip = InFrame(scissor_);
  const bool held = pending_.left >= clip.left && pending_.right <= clip.right && pending_.top >= clip.top &&
                    pending_.bottom <= clip.bottom;
  const Box& box = held ? scissor_ : viewport_;
  const bool textured = !opaqueFills_;
  if (!textured) {
    // Opaque fills alone are drawn untextured: a texture sample per pixel costs Mesa several times what
    // the fill's colour does. The textured path takes a component c to c * 255 rounded half to even, the
    // untextured one to about c * 256 rounded down, so each component is given as the middle of the
    // untextured path's step for that value: the fill has the colours it has in a bitmap's batch. (Not
    // translucent fills: the two paths blend differently.)
    for (Vertex& v : vertices_) {
      for (float* c : {&v.r, &v.g, &v.b, &v.a}) {
        const float value = std::nearbyint(std::clamp(*c, 0.0f, 1.0f) * 255.0f);
        *c = value < 255 ? (value + 0.5f) / 256 : 1.0f;
      }
    }
  }
  if (textured) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture_->GetName());
    const_cast<LGLTexture&>(*texture_).SampleNearest(texelExact_);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  } else {
    glDisable(GL_TEXTURE_2D);  // the context's set-up leaves it on
  }
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  if (box != scissor_) glScissor(box[0], box[1], box[2], box[3]);
  const GLsizei stride = sizeof(Vertex);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  if (textured) glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(2, GL_FLOAT, stride, &vertices_[0].x);
  glColorPointer(4, GL_FLOAT, stride, &vertices_[0].r);
  if (textured) glTexCoordPointer(2, GL_FLOAT, stride, &vertices_[0].u);
  glDrawArrays(GL_QUADS, 0, GLsizei(vertices_.size()));
  if (textured) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  // Texturing is off between operations, as a textured quad of the immediate path leaves it: what reads
  // pixels through the fragment pipeline (the back buffer's copy to the front) must not be textured.
  glDisable(GL_TEXTURE_2D);
  if (box != scissor_) glScissor(scissor_[0], scissor_[1], scissor_[2], scissor_[3]);
  ++draws_;
  vertices_.clear();
  texture_ = nullptr;
}

}  // namespace VL
