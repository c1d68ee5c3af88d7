// What a string table's texts cost the controls that read them, beside a reference of the same size that
// costs what it reads: both should grow with the text, whatever it holds.
// A label's text word-wrapped at ten pixels a character, in a label 4 pixels wide (less than a character: a
// line a blank) and 150: blank-only texts of 10,000 to 200,000 blanks and a title followed by 100,000
// blanks, each beside words of the same length wrapped alike.
// The same texts in a real label (a "Framework.Label" that wraps its text) measured by a real renderer as the
// application's measurement renderer: the GDI+ one (the panel's default) for every length, the OpenGL one
// for 100,000 blanks.
// A menu built from (ID, text) pairs: 256 titles opening a group of 100,000 pairs that make no entry (titles
// of a group never named), beside the same table with one title.
// Each pass times the reference and then the subject in this thread's CPU time, so load on the machine falls
// on both alike.
#include <windows.h>

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "Application/FrameworkControlClasses.h"
#include "ControlBase/FontText.h"
#include "ControlBase/LayoutDescriptor.h"
#include "ControlBase/Look.h"
#include "ControlTestSupport.h"
#include "Controls/MenuDescriptor.h"
#include "InterleavedRatio.h"
#include "MeasuringRenderer.h"
#include "Renderer/Font.h"
#include "Renderer/Renderer.h"

namespace {

using String = VL::StringT<WCHAR, char>;

constexpr int kMenuTitles = 256;  // LMenuDescriptor::kMaxEntries: each title makes one entry

// Words of `length` characters: the reference text, wrapped at the blanks between them.
std::u16string Words(size_t length) {
  std::u16string out;
  while (out.size() < length) out += u"Sample rate and buffer size ";
  out.resize(length);
  return out;
}

int WrappedLines(const std::u16string& text, int width) {
  VL::RCPtr<VL::LFontText> label = VL::LFontText::Create(String(text.c_str()), VL::LFont::GetFont(u"Fixed", 9, 0));
  label->SetWrap(true);
  label->SetAvailableSize(width, 60);
  return label->GetLineCount();
}

// The text wrapped at the width (the subject) beside words of its length (the reference).
void WrapAgainstWords(benchmark::State& state, const std::u16string& text, int width) {
  test::FixedTextMeasurer measurer;
  const std::u16string words = Words(text.size());
  benchsupport::CpuLaps laps;
  double reference = 0, subject = 0;
  int lines = 0;
  for (auto _ : state) {
    laps.Start();
    benchmark::DoNotOptimize(WrappedLines(words, width));
    laps.Lap(reference);
    lines = WrappedLines(text, width);
    state.SetIterationTime(laps.Lap(subject));
  }
  state.counters["lines"] = lines;
  state.counters["ms"] = 1e3 * subject / static_cast<double>(state.iterations());
  state.counters["words_ms"] = 1e3 * reference / static_cast<double>(state.iterations());
  state.counters["over_words"] = benchsupport::Ratio(subject, reference);
}

void BM_WrapBlankOnlyLabel(benchmark::State& state) {
  WrapAgainstWords(state, std::u16string(static_cast<size_t>(state.range(0)), u' '), static_cast<int>(state.range(1)));
}
BENCHMARK(BM_WrapBlankOnlyLabel)
    ->ArgNames({"blanks", "width"})
    ->ArgsProduct({{10000, 50000, 100000, 200000}, {4, 150}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_WrapTitleThenBlanks(benchmark::State& state) {
  WrapAgainstWords(state, u"Sample rate and buffer size" + std::u16string(static_cast<size_t>(state.range(0)), u' '),
                   static_cast<int>(state.range(1)));
}
BENCHMARK(BM_WrapTitleThenBlanks)
    ->ArgNames({"blanks", "width"})
    ->Args({100000, 4})
    ->Args({100000, 150})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A headless application whose measurement renderer is a real one of the type, drawing into a window of its
// own, and a "Framework.Label" that wraps its text in the application's default font.
class RealLabelRig {
 public:
  explicit RealLabelRig(int type) : app_(test::TestApplication::Create()), measuring_(std::in_place, type, 320, 240) {
    VL::RegisterFrameworkControlClasses(*app_->factory);
    VL::RCPtr<VL::LControlDescriptor> descriptor = test::Describe(u"root", {test::OpaqueLook()});
    test::AddPart(descriptor, u"label", u"Framework.Label", 0, 0, 150, 60, {test::TextLook(0xFFFFFFFF)})
        ->layout->textOverflowX = VL::kOverflowWrap;
    root_ = test::Create(descriptor);
    test::Place(root_, 0, 0, 320, 240);
    label = VL::RCPtr<VL::LControl>(root_->FindChildByName(u"label"));
  }
  ~RealLabelRig() {
    label = nullptr;
    root_ = nullptr;
    measuring_.reset();
    app_->Uninstall();
  }
  RealLabelRig(const RealLabelRig&) = delete;
  RealLabelRig& operator=(const RealLabelRig&) = delete;

  // The label given the text and its lines asked for, as a look asks before drawing them; their count.
  int Wrap(const std::u16string& text) {
    label->SetText(String(text.c_str()));
    const VL::RCPtr<VL::LLook>& look = label->GetLook(label->GetActiveLookIndex());
    return look && look->GetLabel() ? look->GetLabel()->GetLineCount() : 0;
  }

  VL::RCPtr<VL::LControl> label;

 private:
  VL::RCPtr<test::TestApplication> app_;
  // Gone before the application is uninstalled.
  std::optional<benchvl::MeasuringRenderer> measuring_;
  VL::RCPtr<test::TestControl> root_;
};

// Passes of a real label benchmark, fixed: a text the label wraps in a millisecond would otherwise be wrapped for
// many passes, each beside words that a real renderer measures in a tenth of a second.
constexpr int kRealLabelPasses = 10;

// The text in a real label `width` pixels wide (the subject) beside words of its length (the reference), each
// set after an empty text so that each is wrapped anew. Arguments: renderer type, blanks, width.
void RealLabelAgainstWords(benchmark::State& state, const std::u16string& text) {
  const int type = static_cast<int>(state.range(0));
  state.SetLabel(type == VL::LRenderer::kOpenGL ? "OpenGL" : "GDI+");
  RealLabelRig rig(type);
  test::Place(rig.label, 0, 0, static_cast<double>(state.range(2)), 60);
  const std::u16string words = Words(text.size());
  benchsupport::CpuLaps laps;
  double reference = 0, subject = 0;
  int lines = 0;
  for (auto _ : state) {
    rig.Wrap(u"");
    laps.Start();
    benchmark::DoNotOptimize(rig.Wrap(words));
    laps.Lap(reference);
    rig.Wrap(u"");
    laps.Start();
    lines = rig.Wrap(text);
    state.SetIterationTime(laps.Lap(subject));
  }
  if (lines < 1) state.SkipWithError("the label laid out no line");
  state.counters["lines"] = lines;
  state.counters["ms"] = 1e3 * subject / static_cast<double>(state.iterations());
  state.counters["words_ms"] = 1e3 * reference / static_cast<double>(state.iterations());
  state.counters["over_words"] = benchsupport::Ratio(subject, reference);
}

void BM_RealLabelBlankOnly(benchmark::State& state) {
  RealLabelAgainstWords(state, std::u16string(static_cast<size_t>(state.range(1)), u' '));
}
BENCHMARK(BM_RealLabelBlankOnly)
    ->ArgNames({"renderer", "blanks", "width"})
    ->ArgsProduct({{VL::LRenderer::kGDIPlus}, {10000, 50000, 100000, 200000}, {4, 150}})
    ->Args({VL::LRenderer::kOpenGL, 100000, 4})
    ->Args({VL::LRenderer::kOpenGL, 100000, 150})
    ->Iterations(kRealLabelPasses)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_RealLabelTitleThenBlanks(benchmark::State& state) {
  RealLabelAgainstWords(state,
                        u"Sample rate and buffer size" + std::u16string(static_cast<size_t>(state.range(1)), u' '));
}
BENCHMARK(BM_RealLabelTitleThenBlanks)
    ->ArgNames({"renderer", "blanks", "width"})
    ->Args({VL::LRenderer::kGDIPlus, 100000, 4})
    ->Args({VL::LRenderer::kGDIPlus, 100000, 150})
    ->Args({VL::LRenderer::kOpenGL, 100000, 4})
    ->Args({VL::LRenderer::kOpenGL, 100000, 150})
    ->Iterations(kRealLabelPasses)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

String Number(int n) { return String::Format(u"%d", n); }

// `titles` top-level titles of the group G, which holds `skipped` titles of the group Nowhere, never named.
VL::LMenuDescriptor::PairList TitlesOverSkippedPairs(int titles, int skipped) {
  VL::LMenuDescriptor::PairList pairs;
  for (int i = 0; i < titles; ++i) pairs.emplace_back(Number(i) + String(u".G."), String(u"G"));
  for (int i = 0; i < skipped; ++i) pairs.emplace_back(String(u"G.") + Number(i) + String(u".Nowhere."), String(u"-"));
  return pairs;
}

void BM_MenuTitlesOverSkippedPairs(benchmark::State& state) {
  const int skipped = static_cast<int>(state.range(0));
  const VL::LMenuDescriptor::PairList one = TitlesOverSkippedPairs(1, skipped);
  const VL::LMenuDescriptor::PairList many = TitlesOverSkippedPairs(kMenuTitles, skipped);
  benchsupport::CpuLaps laps;
  double reference = 0, subject = 0;
  int entries = 0;
  for (auto _ : state) {
    laps.Start();
    benchmark::DoNotOptimize(VL::LMenuDescriptor::CreateFromStrings(one));
    laps.Lap(reference);
    VL::RCPtr<VL::LMenuDescriptor> menu = VL::LMenuDescriptor::CreateFromStrings(many);
    state.SetIterationTime(laps.Lap(subject));
    entries = menu ? menu->GetItemCount() : -1;
  }
  if (entries != kMenuTitles) state.SkipWithError("the titles did not make their entries");
  state.counters["ms"] = 1e3 * subject / static_cast<double>(state.iterations());
  state.counters["over_one_title"] = benchsupport::Ratio(subject, reference);
}
BENCHMARK(BM_MenuTitlesOverSkippedPairs)
    ->ArgName("skipped")
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
