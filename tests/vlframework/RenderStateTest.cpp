// The render state every renderer keeps: the worked example of a guard, the tables of pushes and pops with
// the SetClipRect/Translate/SetStencil sequence a back end sees, clip snapping, nested stencils, balanced
// pushes restoring every field, DrawFilledRect's alpha rules and Create by type. The base is exercised
// through the inert Direct3D 9 renderer, recording the calls a drawing back end would receive.
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RecordingRenderer.h"
#include "Renderer/RendererStateGuard.h"

namespace {

using VL::ConstRCPtr;
using VL::LRenderer;
using VL::LStencil;
using VL::PointT;
using VL::RCPtr;
using VL::RectT;

using Rect = RectT<double>;
using Point = PointT<double>;
using test::RecordingRenderer;
using test::Text;

std::string Clip(double x, double y, double w, double h) { return "clip " + Text(Rect{x, y, w, h}); }
std::string Move(double x, double y) { return "translate " + Text(Rect{x, y, 0, 0}); }

TEST(RenderState, StartsAtTheOriginWithAClipFarBeyondAnyWindow) {
  RCPtr<RecordingRenderer> r = RecordingRenderer::Create();
  EXPECT_EQ(r->GetOrigin(), (Point{0, 0}));
  EXPECT_EQ(r->GetClipRect(), (Rect{-999999986991104.0, -999999986991104.0, 2 * 999999986991104.0, 2 * 999999986991104.0}));
  EXPECT_EQ(r->GetViewport(), (RectT<LONG>{0, 0, 0, 0}));
  EXPECT_EQ(r->GetOpacity(), 1.0f);
  EXPECT_FALSE(r->IsStencilActive());
  EXPECT_FALSE(r->GetStencil());
  // The clip as integers saturates instead of overflowing.
  EXPECT_EQ(r->GetClipRect().ToIntRect(), (RectT<LONG>{std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::min(),
                                                       std::numeric_limits<LONG>::max(), std::numeric_limits<LONG>::max()}));
  // A control at the top left, drawn before any clip was set, is not clipped away.
  r->PushClipAndTranslation(Rect{0, 0, 300, 200}, Rect{0, 0, 300, 200}, nullptr, true);
  EXPECT_EQ(r->GetClipRect(), (Rect{0, 0, 300, 200}));
  r->PopState();
}

TEST(RenderState, GuardFollowsTheWorkedExample) {
  RCPtr<RecordingRenderer> r = RecordingRenderer::Create();
  r->SetClipRect(Rect{0, 0, 200, 200});
  r->calls.clear();
  {
    VL::LRendererStateGuard guard(r, Rect{10.4, 20, 100.2, 50}, nullptr);
    EXPECT_EQ(r->calls, (std::vector<std::string>{Clip(10, 20, 100, 50), Move(10, 20)}));
    EXPECT_EQ(r->GetOrigin(), (Point{10, 20}));
    EXPECT_EQ(r->GetClipRect(), (Rect{0, 0, 100, 50}));
    EXPECT_EQ(r->GetStateCount(), 1u);
    r->calls.clear();
  }
  EXPECT_EQ(r->calls, (std::vector<std::string>{Move(-10, -20), Clip(0, 0, 200, 200), "stencil none"}));
  EXPECT_EQ(r->GetOrigin(), (Point{0, 0}));
  EXPECT_EQ(r->GetStateCount(), 0u);
}

TEST(RenderState, PushTranslationNeedsASavedState) {
  RCPtr<RecordingRenderer> r = RecordingRenderer::Create();
  r->SetClipRect(Rect{0, 0, 50, 50});
  r->calls.clear();
  r->PushTranslation(Point{10.5, -10.5});
  EXPECT_TRUE(r->calls.empty());
  EXPECT_EQ(r->GetStateCount(), 0u);
  EXPECT_EQ(r->GetOrigin(), (Point{0, 0}));

  r->PushState();
  r->PushTranslation(Point{10.5, -10.5});
  // Rounded half away from zero: (11, -11); the clip keeps its device area.
  EXPECT_EQ(r->calls, (std::vector<std::string>{Move(11, -11)}));
  EXPECT_EQ(r->GetOrigin(), (Point{11, -11}));
  EXPECT_EQ(r->GetClipRect(), (Rect{-11, 11, 50, 50}));
  EXPECT_EQ(r->GetStateCount(), 2u);
}

TEST(RenderState, PushClipAndTranslationCases) {
  struct {
    const char* name;
    Point origin;
    Rect currentClip;
    Rect frame, clip;
    bool relative;
    Rect clipPassed;  // to SetClipRect, in the coordinates before the push
    Point origin2;
    Rect clipStored;
  } rows[] = {
      // Not relative: the translation lands the origin on the frame; the clip is only snapped, not
      // intersected with the current one, and stays in the old coordinates.
      {"absolute", {10, 10}, {0, 0, 5, 5}, {30, 40, 7, 7}, {1, 2, 300, 400}, false, {1, 2, 300, 400}, {30, 40}, {1, 2, 300, 400}},
      // A frame wholly outside the current clip leaves no area to draw in.
      {"outside", {0, 0}, {0, 0, 100, 100}, {200, 300, 10, 10}, {200, 300, 10, 10}, true, {200, 300, 0, 0}, {200, 300}, {0, 0, 0, 0}},
      // Snapping: (0.5, 0.5, 10, 10) floors its edges to (0, 0, 10, 10).
      {"snap", {0, 0}, {-100, -100, 200, 200}, {0, 0, 50, 50}, {0.5, 0.5, 10, 10}, true, {0, 0, 10, 10}, {0, 0}, {0, 0, 10, 10}},
      // A negative width turns round: x 20, width -10 is x 10, width 10.
      {"negative", {0, 0}, {0, 0, 100, 100}, {0, 0, 5, 5}, {20, 0, -10, 5}, false, {10, 0, 10, 5}, {0, 0}, {10, 0, 10, 5}},
      // An edge a rounding error below a whole number counts as that number.
      {"tolerance", {0, 0}, {0, 0, 100, 100}, {0, 0, 5, 5}, {0, 0, 10 - 1e-15, 10}, false, {0, 0, 10, 10}, {0, 0}, {0, 0, 10, 10}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RCPtr<RecordingRenderer> r = RecordingRenderer::Create();
    r->Translate(row.origin);
    r->SetClipRect(row.currentClip);
    r->calls.clear();
    r->PushClipAndTranslation(row.frame, row.clip, nullptr, row.relative);
    ASSERT_EQ(r->calls.size(), 2u);
    EXPECT_EQ(r->calls[0], "clip " + Text(row.clipPassed));
    EXPECT_EQ(r->GetOrigin(), row.origin2);
    EXPECT_EQ(r->GetClipRect(), row.clipStored);
    r->PopState();
    EXPECT_EQ(r->GetOrigin(), row.origin);
    EXPECT_EQ(r->GetClipRect(), row.currentClip);
  }
}

TEST(RenderState, NestedStencilsInstallACopyOfThePushedSize) {
  RCPtr<RecordingRenderer> r = RecordingRenderer::Create();
  RCPtr<LStencil> outer = LStencil::Create(40, 30);
  RCPtr<LStencil> inner = LStencil::Create(20, 10);
  r->PushClipAndTranslation(Rect{0, 0, 100, 100}, Rect{0, 0, 100, 100}, outer, true);
  EXPECT_TRUE(r->IsStencilActive());
  EXPECT_EQ(r->GetStencil().Get(), outer.Get());

  r->PushClipAndTranslation(Rect{5, 5, 50, 50}, Rect{5, 5, 50, 50}, inner, true);
  EXPECT_TRUE(r->IsStencilActive());
  ASSERT_TRUE(r->GetStencil());
  EXPECT_NE(r->GetStencil().Get(), inner.Get());
  EXPECT_EQ(r->GetStencil()->GetRect(), (RectT<LONG>{0, 0, 20, 10}));

  r->PopState();
  EXPECT_EQ(r->GetStencil().Get(), outer.Get());
  EXPECT_TRUE(r->IsStencilActive());
  r->PopState();
  EXPECT_FALSE(r->GetStencil());
  EXPECT_FALSE(r->IsStencilActive());
  EXPECT_EQ(outer->GetRefCount(), 1);  // neither the renderer nor a state holds it any more
}

TEST(RenderState, DestroyingTheRendererReleasesSavedStencils) {
  RCPtr<LStencil> stencil = LStencil::Create(8, 8);
  {
    RCPtr<RecordingRenderer> r = RecordingRenderer::Create();
    r->PushClipAndTranslation(Rect{0, 0, 10, 10}, Rect{0, 0, 10, 10}, stencil, true);
    r->PushState();
    r->PushState();
    EXPECT_EQ(stencil->GetRefCount(), 4);  // the current one and two saved states
  }
  EXPECT_EQ(stencil->GetRefCount(), 1);
}

TEST(RenderState, BalancedPushesRestoreEveryField) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> whole(-50, 50);
  std::uniform_real_distribution<double> any(-50, 50);
  RCPtr<LStencil> stencils[] = {LStencil::Create(3, 4), LStencil::Create(5, 6)};
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    RCPtr<RecordingRenderer> r = RecordingRenderer::Create();
    r->Translate(Point{double(whole(random)), double(whole(random))});
    r->SetClipRect(Rect{any(random), any(random), any(random) + 50, any(random) + 50});
    r->SetOpacity(0.25f);
    if (trial % 2) {
      r->SetStencil(stencils[0]);
      r->SetStencilActive(true);
    }
    const Point origin = r->GetOrigin();
    const Rect clip = r->GetClipRect();
    const LStencil* stencil = r->GetStencil().Get();
    const bool active = r->IsStencilActive();

    int depth = 0;
    for (int step = 0; step < 30; ++step) {
      switch (std::uniform_int_distribution<int>(0, 4)(random)) {
        case 0:
          r->PushState();
          ++depth;
          break;
        case 1:
          // Whole-number frames, so the origin comes back exactly.
          r->PushClipAndTranslation(Rect{double(whole(random)), double(whole(random)), any(random), any(random)},
                                    Rect{any(random), any(random), any(random), any(random)},
                                    random() % 2 ? stencils[random() % 2] : nullptr, random() % 2);
          ++depth;
          break;
        case 2:
          if (r->GetStateCount() > 0) {
            r->PushTranslation(Point{double(whole(random)), double(whole(random))});
            ++depth;
          }
          break;
        case 3:
          if (depth > 0) r->SetOpacity(float(any(random)));  // inside a push, as drawing code does
          break;
        default:
          if (depth > 0) {
            r->PopState();
            --depth;
          }
      }
    }
    while (depth-- > 0) r->PopState();
    EXPECT_EQ(r->GetStateCount(), 0u);
    EXPECT_EQ(r->GetOrigin(), origin);
    EXPECT_EQ(r->GetClipRect(), clip);
    EXPECT_EQ(r->GetOpacity(), 0.25f);
    EXPECT_EQ(r->GetStencil().Get(), stencil);
    EXPECT_EQ(r->IsStencilActive(), active);
  }
}

TEST(RenderState, PopOnAnEmptyStackChangesNothing) {
  RCPtr<RecordingRenderer> r = RecordingRenderer::Create();
  r->PopState();
  EXPECT_TRUE(r->calls.empty());
  EXPECT_EQ(r->GetOrigin(), (Point{0, 0}));
}

TEST(RenderState, DrawFilledRectDrawsOnlyWhatIsVisible) {
  struct {
    float fillAlpha, borderAlpha;
    std::vector<std::string> calls;
  } rows[] = {
      {1, 1, {"fill 1.000000", "outline 1.000000 2.000000"}},
      {0, 1, {"outline 1.000000 2.000000"}},
      {0.5f, 0, {"fill 0.500000"}},
      {0, 0, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.fillAlpha);
    RCPtr<RecordingRenderer> r = RecordingRenderer::Create();
    Color fill{1, 0, 0, row.fillAlpha}, border{0, 0, 1, row.borderAlpha};
    // The common body of the base, which the inert renderer replaces by nothing.
    r->LRenderer::DrawFilledRect(RectT<LONG>{1, 2, 3, 4}, fill, border, 2.0f);
    EXPECT_EQ(r->calls, row.calls);
    r->calls.clear();
    r->DrawFilledRect(RectT<LONG>{1, 2, 3, 4}, fill, border, 2.0f);
    EXPECT_TRUE(r->calls.empty());
  }
}

TEST(RenderState, CreateMakesTheRendererOfTheType) {
  RCPtr<LRenderer> r = LRenderer::Create(LRenderer::kDirect3D9, RectT<LONG>{0, 0, 640, 480}, nullptr);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->GetRendererType(), 2);
  EXPECT_EQ(r->GetRefCount(), 1);
  for (int type : {3, -1, 1000}) {
    try {
      LRenderer::Create(type, RectT<LONG>{}, nullptr);
      ADD_FAILURE() << "type " << type << " made a renderer";
    } catch (const std::domain_error& error) {
      EXPECT_STREQ(error.what(), "Domain Error : VL::LRenderer::Create : Renderer\\Renderer : Line 62");
    }
  }
}

}  // namespace
