// A renderer for tests of what the base class does: the inert Direct3D 9 renderer, recording the calls a
// drawing back end receives (clip, translation, stencil, fills and outlines) as text.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "Renderer/D3D9Renderer.h"

namespace test {

inline std::string Text(const VL::RectT<double>& r) {
  return "(" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
         std::to_string(r.height) + ")";
}

class RecordingRenderer : public VL::LD3D9Renderer {
 public:
  static VL::RCPtr<RecordingRenderer> Create() { return VL::RCPtr<RecordingRenderer>(new RecordingRenderer); }

  void SetClipRect(const VL::RectT<double>& clip) override {
    calls.push_back("clip " + Text(clip));
    VL::LRenderer::SetClipRect(clip);
  }
  void Translate(const VL::PointT<double>& delta) override {
    calls.push_back("translate " + Text(VL::RectT<double>{delta.x, delta.y, 0, 0}));
    VL::LRenderer::Translate(delta);
  }
  int SetStencil(const VL::ConstRCPtr<VL::LStencil>& stencil) override {
    calls.push_back(stencil ? "stencil " + std::to_string(stencil->GetWidth()) : "stencil none");
    return VL::LRenderer::SetStencil(stencil);
  }
  void FillRect(const VL::RectT<LONG>& rect, const Color& color) override {
    calls.push_back("fill " + std::to_string(color.a));
    fills.push_back(Fill{rect, color.ToARGB(), GetOrigin()});
  }
  void DrawRect(const VL::RectT<LONG>&, const Color& color, float width) override {
    calls.push_back("outline " + std::to_string(color.a) + " " + std::to_string(width));
  }

  // "(x,y)-(x,y) aarrggbb", the ends in the renderer's root coordinates.
  void DrawLine(const VL::PointT<float>& from, const VL::PointT<float>& to, const Color& color, float) override {
    const VL::PointT<double>& o = GetOrigin();
    char text[96];
    std::snprintf(text, sizeof text, "(%g,%g)-(%g,%g) %08x", from.x + o.x, from.y + o.y, to.x + o.x, to.y + o.y,
                  static_cast<unsigned>(color.ToARGB()));
    lines.push_back(text);
  }

  struct Fill {
    VL::RectT<LONG> rect;
    uint32_t argb;
    VL::PointT<double> origin;  // at the time of the call
    bool operator==(const Fill&) const = default;
  };

  std::vector<std::string> calls;
  std::vector<Fill> fills;
  std::vector<std::string> lines;

 protected:
  RecordingRenderer() = default;
};

}  // namespace test

VL_CLASS_NAME(test::RecordingRenderer);
