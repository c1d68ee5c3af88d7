// The costs the framework's design rests on: holding an object is one atomic increment, copying or
// assigning a shared string is the same, and appending reallocates in place. Each figure runs beside its
// physical reference: a bare atomic increment and decrement, and a standard string doing the same work.
#include <atomic>
#include <string>

#include <benchmark/benchmark.h>

#include "ObjectBase/ConstRCPtr.h"
#include "Utilities/Storage/StringT.h"

namespace {

void BM_Reference_AtomicIncrementDecrement(benchmark::State& state) {
  std::atomic<int32_t> count{1};
  for (auto _ : state) {
    count.fetch_add(1, std::memory_order_relaxed);
    benchmark::DoNotOptimize(count.fetch_sub(1, std::memory_order_acq_rel));
  }
}
BENCHMARK(BM_Reference_AtomicIncrementDecrement);

void BM_AddRefRelease(benchmark::State& state) {
  VL::ConstRCPtr<VL::LRefCountedObject> held(new VL::LRefCountedObject);
  auto* object = const_cast<VL::LRefCountedObject*>(held.Get());
  for (auto _ : state) {
    object->AddRef();
    benchmark::DoNotOptimize(object->Release());
  }
}
BENCHMARK(BM_AddRefRelease);

void BM_StringCopyShared(benchmark::State& state) {
  VL::WideString source(u"Framework.Button");
  for (auto _ : state) {
    VL::WideString copy(source);
    benchmark::DoNotOptimize(copy.GetText());
  }
}
BENCHMARK(BM_StringCopyShared);

void BM_Reference_StdStringCopy(benchmark::State& state) {
  std::u16string source(u"Framework.Button");
  for (auto _ : state) {
    std::u16string copy(source);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_Reference_StdStringCopy);

void BM_StringAssignShared(benchmark::State& state) {
  VL::WideString a(u"NID_SELECTION_CHANGE"), b(u"NID_BUFFER_SIZE_CHANGE");
  for (auto _ : state) {
    VL::WideString target;
    target = a;
    target = b;
    benchmark::DoNotOptimize(target.GetText());
  }
}
BENCHMARK(BM_StringAssignShared);

// Appends `range` pieces of two characters to an empty string.
void BM_StringAppendLoop(benchmark::State& state) {
  VL::WideString piece(u"ab");
  for (auto _ : state) {
    VL::WideString text;
    for (int64_t i = 0; i < state.range(0); ++i) text += piece;
    benchmark::DoNotOptimize(text.GetText());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StringAppendLoop)->Arg(16)->Arg(256);

void BM_Reference_StdStringAppendLoop(benchmark::State& state) {
  std::u16string piece(u"ab");
  for (auto _ : state) {
    std::u16string text;
    for (int64_t i = 0; i < state.range(0); ++i) text += piece;
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Reference_StdStringAppendLoop)->Arg(16)->Arg(256);

}  // namespace
