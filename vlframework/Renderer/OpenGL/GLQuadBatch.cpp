#include "Renderer/OpenGL/GLQuadBatch.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace VL {

namespace {

thread_local CGLQuadBatch* t_current = nullptr;

// GL 2's shader entry points, as the context gives them.
struct ShaderCalls {
  PFNGLCREATESHADERPROC createShader = nullptr;
  PFNGLSHADERSOURCEPROC shaderSource = nullptr;
  PFNGLCOMPILESHADERPROC compileShader = nullptr;
  PFNGLDELETESHADERPROC deleteShader = nullptr;
  PFNGLCREATEPROGRAMPROC createProgram = nullptr;
  PFNGLATTACHSHADERPROC attachShader = nullptr;
  PFNGLLINKPROGRAMPROC linkProgram = nullptr;
  PFNGLGETPROGRAMIVPROC getProgramiv = nullptr;
  PFNGLDELETEPROGRAMPROC deleteProgram = nullptr;
  PFNGLISPROGRAMPROC isProgram = nullptr;
  PFNGLUSEPROGRAMPROC useProgram = nullptr;

  // Read from the current context; false when one is missing.
  bool Load() {
    auto load = [](auto& call, const char* name) {
      call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(wglGetProcAddress(name));
      return call != nullptr;
    };
    return load(createShader, "glCreateShader") && load(shaderSource, "glShaderSource") &&
           load(compileShader, "glCompileShader") && load(deleteShader, "glDeleteShader") &&
           load(createProgram, "glCreateProgram") && load(attachShader, "glAttachShader") &&
           load(linkProgram, "glLinkProgram") && load(getProgramiv, "glGetProgramiv") &&
           load(deleteProgram, "glDeleteProgram") && load(isProgram, "glIsProgram") && load(useProgram, "glUseProgram");
  }
};

// A quad's corners placed and its texture coordinates given as the fixed-function pipeline does; the
// texture sampled as it is, at the interpolated coordinates (not projectively).
constexpr const char* kImageVertexShader =
    "#version 110\n"
    "varying vec2 at;\n"
    "void main() {\n"
    "  gl_Position = ftransform();\n"
    "  at = (gl_TextureMatrix[0] * gl_MultiTexCoord0).xy;\n"
    "}\n";
constexpr const char* kImageFragmentShader =
    "#version 110\n"
    "uniform sampler2D image;\n"
    "varying vec2 at;\n"
    "void main() { gl_FragColor = texture2D(image, at); }\n";

// The image program in the current context, 0 when it cannot be made. Its sampler reads unit 0, the
// default.
GLuint MakeImageProgram(const ShaderCalls& gl) {
  const GLuint vertex = gl.createShader(GL_VERTEX_SHADER);
  const GLuint fragment = gl.createShader(GL_FRAGMENT_SHADER);
  gl.shaderSource(vertex, 1, &kImageVertexShader, nullptr);
  gl.shaderSource(fragment, 1, &kImageFragmentShader, nullptr);
  gl.compileShader(vertex);
  gl.compileShader(fragment);
  GLuint program = gl.createProgram();
  gl.attachShader(program, vertex);
  gl.attachShader(program, fragment);
  gl.linkProgram(program);
  // Deleted now, they live on with the program.
  gl.deleteShader(vertex);
  gl.deleteShader(fragment);
  GLint linked = GL_FALSE;
  gl.getProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    gl.deleteProgram(program);
    program = 0;
  }
  DrainGLErrors();
  return program;
}

// The entry points, read once a context is current (without one there are none to read), or null.
ShaderCalls* Shaders() {
  static ShaderCalls calls;
  static int loaded = 0;  // 1 read, -1 missing, 0 not read yet
  if (loaded == 0) {
    if (wglGetCurrentContext() == nullptr) return nullptr;
    loaded = calls.Load() ? 1 : -1;
  }
  return loaded > 0 ? &calls : nullptr;
}

}  // namespace

CGLQuadBatch* CGLQuadBatch::Current() { return t_current; }

CGLQuadBatch::~CGLQuadBatch() {
  if (t_current == this) t_current = nullptr;
}

void CGLQuadBatch::Begin() {
  for (std::vector<Vertex>& group : groups_) group.clear();
  texture_ = nullptr;
  offset_ = {0, 0};
  draws_ = 0;
  imageDraws_ = 0;
  glGetIntegerv(GL_SCISSOR_BOX, scissor_.data());
  glGetIntegerv(GL_VIEWPORT, viewport_.data());
  const int columns = std::max(1, (viewport_[2] + kCell - 1) / kCell);
  const int rows = std::max(1, (viewport_[3] + kCell - 1) / kCell);
  if (columns != columns_ || rows != rows_) {
    columns_ = columns;
    rows_ = rows;
    cells_.assign(size_t(columns) * size_t(rows), Cell{});
  }
  NextGeneration();
  if (white_ && !glIsTexture(white_->GetName())) white_ = nullptr;
  if (whiteSource_ && !glIsTexture(whiteSource_->GetName())) whiteSource_ = nullptr;
  exactInWhite_ = true;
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

RectT<double> CGLQuadBatch::GetShown() const {
  const Bounds shown = InFrame(scissor_);
  return {shown.left - offset_.x, shown.top - offset_.y, shown.right - shown.left, shown.bottom - shown.top};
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
  Add(texture, corners, exact ? kTexelExact : kFiltered);
}

void CGLQuadBatch::AddFill(const RectT<double>& rect) {
  const float left = float(rect.x + offset_.x), top = float(rect.y + offset_.y);
  const float right = float(rect.x + rect.width + offset_.x), bottom = float(rect.y + rect.height + offset_.y);
  const Color& c = color_;
  if (color_.a >= 1) {
    // Drawn untextured: no texture coordinates.
    const Vertex corners[4] = {{left, top, 0, 0, c.r, c.g, c.b, c.a},
                               {right, top, 0, 0, c.r, c.g, c.b, c.a},
                               {right, bottom, 0, 0, c.r, c.g, c.b, c.a},
                               {left, bottom, 0, 0, c.r, c.g, c.b, c.a}};
    Add(nullptr, corners, kOpaqueFills);
    return;
  }
  // The pending texture's white block, or the last one seen when no textured quad is pending; else the
  // batch's own white texture.
  ConstRCPtr<LGLTexture> texture;
  const bool texturedPending = !groups_[kFiltered].empty() || !groups_[kTexelExact].empty();
  if (texturedPending && texture_->HasWhiteTexel()) {
    texture = texture_;
  } else if (!texturedPending && whiteSource_ && whiteSource_->HasWhiteTexel()) {
    texture = whiteSource_;
  } else {
    if (!white_) white_ = CreateWhiteTexture();  // draws what is pending first, as every upload does
    texture = white_;
  }
  const PointT<float> white = texture->GetWhiteTexel();
  // The corners in the order a single fill takes them.
  const Vertex corners[4] = {{left, top, white.x, white.y, c.r, c.g, c.b, c.a},
                             {right, top, white.x, white.y, c.r, c.g, c.b, c.a},
                             {right, bottom, white.x, white.y, c.r, c.g, c.b, c.a},
                             {left, bottom, white.x, white.y, c.r, c.g, c.b, c.a}};
  // A fill samples the middle of a white block: any filter gives white.
  Add(texture, corners, kTexelExact);
}

bool CGLQuadBatch::Claim(const Bounds& pixels, Group group) {
  // The pixels whose centres the quad may cover, kept to the grid (what lies outside the viewport is not
  // drawn), first and last.
  auto clamp = [](double v, int count) { return int(std::clamp(v, 0.0, double(count * kCell - 1))); };
  const int left = clamp(std::floor(pixels.left), columns_), right = clamp(std::ceil(pixels.right) - 1, columns_);
  const int top = clamp(std::floor(pixels.top), rows_), bottom = clamp(std::ceil(pixels.bottom) - 1, rows_);
  // A quad without width or height (a zero-width glyph, an empty fill) holds no pixel's centre: it draws
  // nothing, so it claims nothing and waits for nothing.
  if (left > right || top > bottom) return true;
  // The quad's pixels in a cell: a row's span of columns, repeated over its rows (bit 8 * row + column).
  auto mask = [](int column0, int column1, int row0, int row1) {
    const uint64_t span = ((uint64_t(2) << (column1 - column0)) - 1) << column0;
    const uint64_t rows = (~uint64_t(0) >> (8 * (kCell - 1 - (row1 - row0)))) << (8 * row0);
    return span * (rows & 0x0101010101010101ull);
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (int row = top / kCell; row <= bottom / kCell; ++row) {
      const int row0 = std::max(top - row * kCell, 0), row1 = std::min(bottom - row * kCell, kCell - 1);
      for (int column = left / kCell; column <= right / kCell; ++column) {
        const int column0 = std::max(left - column * kCell, 0), column1 = std::min(right - column * kCell, kCell - 1);
        const uint64_t covered = mask(column0, column1, row0, row1);
        Cell& cell = cells_[size_t(row) * size_t(columns_) + size_t(column)];
        if (cell.generation != generation_) {
          if (pass == 0) continue;
          cell = Cell{generation_, {}};
        }
        if (pass == 1) {
          cell.pixels[group] |= covered;
          continue;
        }
        for (int later = group + 1; later < kGroups; ++later)
          if (cell.pixels[later] & covered) return false;
      }
    }
  }
  return true;
}

void CGLQuadBatch::Add(const ConstRCPtr<LGLTexture>& texture, const Vertex (&corners)[4], Group group) {
  // Corners 0 and 2 are opposite; along x only u changes, along y only v.
  const Vertex& a = corners[0];
  const Vertex& b = corners[2];
  const Bounds quad{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  const Bounds clip = InFrame(scissor_);
  // A pixel is drawn when its centre lies in the quad and the pixel in the box: a quad whose edges meet or
  // pass the box's draws nothing, and one the box cuts draws what its part inside the box draws.
  if (quad.right <= clip.left || quad.left >= clip.right || quad.bottom <= clip.top || quad.top >= clip.bottom) return;
  const bool texturedPending = !groups_[kFiltered].empty() || !groups_[kTexelExact].empty();
  if (texture && texturedPending && texture_.Get() != texture.Get()) Flush();
  const Bounds inside{std::max(quad.left, clip.left), std::max(quad.top, clip.top), std::min(quad.right, clip.right),
                      std::min(quad.bottom, clip.bottom)};
  if (!Claim(inside, group)) {
    Flush();
    Claim(inside, group);
  }
  const bool empty = std::all_of(std::begin(groups_), std::end(groups_), [](const auto& g) { return g.empty(); });
  if (empty) pending_ = inside;
  if (texture) texture_ = texture;
  if (group == kTexelExact) exactInWhite_ = exactInWhite_ && a.r == 1 && a.g == 1 && a.b == 1 && a.a == 1;
  std::vector<Vertex>& vertices = groups_[group];
  const size_t first = vertices.size();
  vertices.insert(vertices.end(), std::begin(corners), std::end(corners));
  if (quad.left < clip.left || quad.right > clip.right || quad.top < clip.top || quad.bottom > clip.bottom) {
    // Cut to the box here, the texture coordinates moved with the edges, so that the batch needs no box.
    for (size_t i = first; i < vertices.size(); ++i) {
      Vertex& v = vertices[i];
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
  pending_ = {std::min(pending_.left, inside.left), std::min(pending_.top, inside.top),
              std::max(pending_.right, inside.right), std::max(pending_.bottom, inside.bottom)};
}

void CGLQuadBatch::Flush() {
  if (std::all_of(std::begin(groups_), std::end(groups_), [](const auto& g) { return g.empty(); })) return;
  // Every quad lies in its own box: the current box when it holds them all, else the viewport's.
  const Bounds clip = InFrame(scissor_);
  const bool held = pending_.left >= clip.left && pending_.right <= clip.right && pending_.top >= clip.top &&
                    pending_.bottom <= clip.bottom;
  const Box& box = held ? scissor_ : viewport_;
  if (box != scissor_) glScissor(box[0], box[1], box[2], box[3]);
  for (int group = 0; group < kGroups; ++group)
    if (!groups_[group].empty()) Draw(Group(group));
  if (box != scissor_) glScissor(scissor_[0], scissor_[1], scissor_[2], scissor_[3]);
  for (std::vector<Vertex>& group : groups_) group.clear();
  texture_ = nullptr;
  exactInWhite_ = true;
  NextGeneration();
}

bool CGLQuadBatch::UseImageProgram() {
  // A frame without the context (it could not be made current) draws nothing: no program is made then,
  // nor is one refused.
  if (wglGetCurrentContext() == nullptr) return false;
  ShaderCalls* gl = Shaders();
  if (gl == nullptr) return false;
  // A program of another context, or none yet: made in this one, unless it was refused.
  if (imageProgram_ == 0 || !gl->isProgram(imageProgram_)) {
    if (imageProgramRefused_) return false;
    imageProgram_ = MakeImageProgram(*gl);
    imageProgramRefused_ = imageProgram_ == 0;
    if (imageProgram_ == 0) return false;
  }
  gl->useProgram(imageProgram_);
  return true;
}

void CGLQuadBatch::NextGeneration() {
  // The grid's cells are free again; a wrapped number clears them.
  if (++generation_ == 0) {
    std::fill(cells_.begin(), cells_.end(), Cell{});
    generation_ = 1;
  }
}

void CGLQuadBatch::Draw(Group group) {
  std::vector<Vertex>& vertices = groups_[group];
  const bool textured = group != kOpaqueFills;
  if (!textured) {
    // Opaque fills are drawn untextured: a texture sample per pixel costs Mesa several times what the
    // fill's colour does. The textured path takes a component c to c * 255 rounded half to even, the
    // untextured one to about c * 256 rounded down, so each component is given as the middle of the
    // untextured path's step for that value: the fill has the colours it has in a bitmap's draw.
    for (Vertex& v : vertices) {
      for (float* c : {&v.r, &v.g, &v.b, &v.a}) {
        const float value = std::nearbyint(std::clamp(*c, 0.0f, 1.0f) * 255.0f);
        *c = value < 255 ? (value + 0.5f) / 256 : 1.0f;
      }
    }
    glDisable(GL_TEXTURE_2D);  // the context's set-up leaves it on
  } else {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture_->GetName());
    const_cast<LGLTexture&>(*texture_).SampleNearest(group == kTexelExact);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  }
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  const GLsizei stride = sizeof(Vertex);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  if (textured) glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(2, GL_FLOAT, stride, &vertices[0].x);
  glColorPointer(4, GL_FLOAT, stride, &vertices[0].r);
  if (textured) glTexCoordPointer(2, GL_FLOAT, stride, &vertices[0].u);
  const bool program = group == kTexelExact && exactInWhite_ && texture_->HoldsColours() && UseImageProgram();
  glDrawArrays(GL_QUADS, 0, GLsizei(vertices.size()));
  if (program) {
    Shaders()->useProgram(0);
    ++imageDraws_;
  }
  if (textured) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  // Texturing is off between operations, as a textured quad of the immediate path leaves it: what reads
  // pixels through the fragment pipeline (the back buffer's copy to the front) must not be textured.
  glDisable(GL_TEXTURE_2D);
  ++draws_;
}

}  // namespace VL
