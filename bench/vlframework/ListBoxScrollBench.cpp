// What one step of scrolling a long list costs: the list box re-binds its visible rows to other items
// instead of making or moving controls, so a step should cost the visible rows' bindings whatever the
// length of the list. Scrolls by one row through lists of 1,000 and 100,000 items shown in 6 and 24 rows,
// beside its physical reference, the binding of one row (text, selection and state set on one item
// control): a step should come to about rows x that.
// Also what filling a list again costs beside filling it the first time: the refill empties the list
// first, which should cost about what the fill did, not a scan of the rest per removed item. And what a
// sorted list's fill costs beside an unsorted one's: the fill is one batch, which sorts once at its end.
#include <benchmark/benchmark.h>

#include <map>

#include "Application/FrameworkControlClasses.h"
#include "ControlTestSupport.h"
#include "Controls/ListBox.h"
#include "InterleavedRatio.h"

namespace {

using VL::RCPtr;
using String = VL::StringT<WCHAR, char>;

constexpr int kRowHeight = 14;

// `items` items "item number <i>", as a skin's string table would hold them.
VL::RCPtr<VL::LStringTable> NumberedItems(int items) {
  VL::LStringTable::StringMap strings;
  for (int i = 0; i < items; ++i) strings[String::Format(u"ITEM.%d", i)] = String::Format(u"item number %d", i);
  return VL::LStringTable::Create(strings);
}

// A headless application and window holding one list box of `items` items and `rows` visible rows.
class ListRig {
 public:
  // A list the table is refused for skips the benchmark that made it (before its timing loop).
  ListRig(benchmark::State& state, int items, int rows) : app_(test::TestApplication::Create()) {
    VL::RegisterFrameworkControlClasses(*app_->factory);
    RCPtr<VL::LControlDescriptor> descriptor = test::Describe(u"root", {test::OpaqueLook()});
    test::AddListBox(descriptor, u"list", 0, 0, 200, rows * kRowHeight, kRowHeight);
    root_ = test::Create(descriptor);
    window_ = VL::LRootWindow::Create(&services_);
    window_->SetRootControl(root_);
    test::Place(root_, 0, 0, 400, rows * kRowHeight + 20);
    list = RCPtr<VL::LListBox>(root_->FindChildByName(u"list"));
    // The string table fills the list in one batch, as a skin's items would.
    if (list->LoadItemsFromStringTable(NumberedItems(items)) < 0) state.SkipWithError("the list was not filled");
  }
  ~ListRig() {
    list = nullptr;
    window_->SetRootControl(nullptr);
    window_ = nullptr;
    root_ = nullptr;
    app_->Uninstall();
  }
  ListRig(const ListRig&) = delete;
  ListRig& operator=(const ListRig&) = delete;

  RCPtr<VL::LListBox> list;

 private:
  RCPtr<test::TestApplication> app_;
  test::TestWindowServices services_;
  RCPtr<test::TestControl> root_;
  RCPtr<VL::LRootWindow> window_;
};

void BM_ScrollOneRow(benchmark::State& state) {
  ListRig rig(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  VL::LListBox& list = *rig.list;
  const int rowControls = list.GetItemControlCount();
  const int lastTop = static_cast<int>(list.GetItemCount()) - rowControls;
  // Walks down the list and jumps back to the top at its end, so every step re-binds every row.
  int top = 0;
  for (auto _ : state) {
    top = top == lastTop ? 0 : top + 1;
    list.SetScrollOffset({0, static_cast<double>(top * kRowHeight)});
  }
  if (list.GetItemControlCount() != rowControls) state.SkipWithError("scrolling made row controls");
  state.counters["row_controls"] = rowControls;
  state.SetItemsProcessed(state.iterations() * rowControls);
}
BENCHMARK(BM_ScrollOneRow)
    ->ArgNames({"items", "rows"})
    ->Args({1000, 6})
    ->Args({100000, 6})
    ->Args({100000, 24});

// The reference: one row bound to an item and back, as a scroll step does for every visible row.
void BM_Reference_BindOneRow(benchmark::State& state) {
  ListRig rig(state, 2, 1);
  VL::LListBox& list = *rig.list;
  RCPtr<VL::LListBoxItem> row(list.GetItemControl(0));
  const String texts[2] = {u"item number 1", u"item number 2"};
  int flip = 0;
  for (auto _ : state) {
    flip ^= 1;
    row->SetText(texts[flip]);
    row->SetValue(flip);
    row->SetEnabled(true);
    row->SetBlank(false);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Reference_BindOneRow);

// Each pass fills the emptied list (the reference) and then loads the same items again (the subject), both
// timed in this thread's CPU time within the pass, so load on the machine falls on both alike.
void BM_RefillAgainstFirstFill(benchmark::State& state) {
  ListRig rig(state, 0, 24);
  VL::LListBox& list = *rig.list;
  const VL::RCPtr<VL::LStringTable> table = NumberedItems(static_cast<int>(state.range(0)));
  benchsupport::CpuLaps laps;
  double fill = 0, refill = 0;
  for (auto _ : state) {
    if (list.RemoveAllItems() < 0) {
      state.SkipWithError("the list was not emptied");
      break;
    }
    laps.Start();
    const int filled = list.LoadItemsFromStringTable(table);
    laps.Lap(fill);
    const int refilled = list.LoadItemsFromStringTable(table);
    state.SetIterationTime(laps.Lap(refill));
    if (filled < 0 || refilled < 0) {
      state.SkipWithError("the table was refused");
      break;
    }
  }
  if (list.GetItemCount() != static_cast<uint32_t>(state.range(0))) state.SkipWithError("the refill lost items");
  state.counters["first_fill_ms"] = 1e3 * fill / static_cast<double>(state.iterations());
  state.counters["refill_over_fill"] = benchsupport::Ratio(refill, fill);
}
BENCHMARK(BM_RefillAgainstFirstFill)
    ->ArgName("items")
    ->Arg(100)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Each pass fills the list unsorted (the reference) and then sorted (the subject) from one table of
// `items` items, both timed in this thread's CPU time within the pass.
void BM_SortedFillAgainstUnsorted(benchmark::State& state) {
  ListRig rig(state, 0, 24);
  VL::LListBox& list = *rig.list;
  const VL::RCPtr<VL::LStringTable> table = NumberedItems(static_cast<int>(state.range(0)));
  benchsupport::CpuLaps laps;
  double unsorted = 0, sorted = 0;
  for (auto _ : state) {
    list.sorted = false;
    laps.Start();
    const int plain = list.LoadItemsFromStringTable(table);
    laps.Lap(unsorted);
    list.sorted = true;
    const int ordered = list.LoadItemsFromStringTable(table);
    state.SetIterationTime(laps.Lap(sorted));
    if (plain < 0 || ordered < 0) {
      state.SkipWithError("the table was refused");
      break;
    }
  }
  if (list.GetItemCount() != static_cast<uint32_t>(state.range(0))) state.SkipWithError("the fill lost items");
  state.counters["unsorted_fill_ms"] = 1e3 * unsorted / static_cast<double>(state.iterations());
  state.counters["sorted_over_unsorted"] = benchsupport::Ratio(sorted, unsorted);
}
BENCHMARK(BM_SortedFillAgainstUnsorted)->ArgName("items")->Arg(4000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

