// What a string table's texts cost the controls that read them, beside a reference of the same size that
// costs what it reads: both should grow with the text, whatever it holds.
// A label's text word-wrapped at ten pixels a character, in a label 4 pixels wide (less than a character: a
// line a blank) and 150: blank-only texts of 10,000 to 200,000 blanks and a title followed by 100,000
// blanks, each beside words of the same length wrapped alike.
// A menu built from (ID, text) pairs: 256 titles opening a group of 100,000 pairs that make no entry (titles
// of a group never named), beside the same table with one title.
// Each pass times the reference and then the subject in this thread's CPU time, so load on the machine falls
// on both alike.
#include <benchmark/benchmark.h>

#include <string>

#include "ControlBase/FontText.h"
#include "ControlTestSupport.h"
#include "Controls/MenuDescriptor.h"
#include "InterleavedRatio.h"
#include "Renderer/Font.h"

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
  state.counters["over_words"] = benchsupport::Ratio(subject, reference);
}

void BM_WrapBlankOnlyLabel(benchmark::State& state) {
  WrapAgainstWords(state, std::u16string(static_cast<size_t>(state.range(0)), u' '), static_cast<int>(state.range(1)));
}
BENCHMARK(BM_WrapBlankOnlyLabel)
    ->ArgNames({"blanks", "width"})
    ->Args({10000, 4})
    ->Args({50000, 4})
    ->Args({100000, 4})
    ->Args({200000, 4})
    ->Args({100000, 150})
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
