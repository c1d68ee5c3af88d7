// Value arrays: one table of operations run over Array (checked, InsertAt gives the index) and
// ArrayBuffer (unchecked, InsertAt gives the count), positions, growth of the pool lists, and the
// string array's searches.
#include "Utilities/Storage/Array.h"

#include <winerror.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HeapCounter.h"
#include "Utilities/Storage/ArrayBuffer.h"
#include "Utilities/Storage/StringArrayT.h"

namespace {

using Values = std::vector<unsigned>;
using IArray = VL::IArray<unsigned>;

constexpr int kThrows = 0x7FFFFFF0;  // the operation threw "invalid vector<T> subscript"

// Reads every element through GetAt by index, so each class is read through its own access path;
// GetCount is signed, hence the cast.
Values Contents(const IArray& array) {
  Values values;
  for (int i = 0; i < array.GetCount(); ++i) values.push_back(*array.GetAt(static_cast<uint32_t>(i)));
  return values;
}

// Empties the array with SetCount(0), then Adds each value in order, so the row's starting
// contents are exactly `start`.
void Fill(IArray& array, const Values& values) {
  array.SetCount(0);
  for (unsigned v : values) array.Add(v);
}

// One row drives both classes. The two result columns differ where Array's checked access throws
// or where ArrayBuffer skips a check. `after` is compared only when the result is not kThrows.
struct Row {
  const char* what;
  Values start;
  std::function<int(IArray&)> op;
  int arrayResult;   // VL::Array
  int bufferResult;  // VL::ArrayBuffer
  Values after;      // the same for both, unless the operation threw (then: unchanged)
};

// Turns the out_of_range thrown by Array's checked access into kThrows, after checking its
// message, so a throwing case compares as a plain int. Any other exception escapes and fails the
// test.
int Run(const std::function<int(IArray&)>& op, IArray& array) {
  try {
    return op(array);
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
    return kThrows;
  }
}

// The starting contents most rows share; the "unchanged" rows expect it back.
const Values k789 = {7, 8, 9};

// Each op answers an int, either an index or count or an HRESULT such as E_INVALIDARG or S_OK. The
// RemoveAt and RemoveLast lambdas return -99 when the removed value is not the one expected, so a
// wrong value shows up as a mismatched result.
const std::vector<Row> kRows = {
    // Add and InsertAt: Array answers the index, ArrayBuffer the count.
    {"Add", k789, [](IArray& a) { return a.Add(5); }, 3, 4, {7, 8, 9, 5}},
    {"InsertAt middle", k789, [](IArray& a) { return a.InsertAt(1, 5); }, 1, 4, {7, 5, 8, 9}},
    {"InsertAt past end", k789, [](IArray& a) { return a.InsertAt(4, 5); }, E_INVALIDARG, E_INVALIDARG, k789},
    // The value is an element that growing moves.
    {"Add own element", k789, [](IArray& a) { return a.Add(a[0]); }, 3, 4, {7, 8, 9, 7}},
    {"InsertAt own later element", k789, [](IArray& a) { return a.InsertAt(0, a[2]); }, 0, 4, {9, 7, 8, 9}},
    // InsertItems opens zeroed elements.
    {"InsertItems(1,2)", k789, [](IArray& a) { return a.InsertItems(1, 2); }, 5, 5, {7, 0, 0, 8, 9}},
    {"InsertItems at end", k789, [](IArray& a) { return a.InsertItems(3, 1); }, 4, 4, {7, 8, 9, 0}},
    {"InsertItems past end", k789, [](IArray& a) { return a.InsertItems(4, 1); }, E_INVALIDARG, E_INVALIDARG, k789},
    {"InsertItems none", k789, [](IArray& a) { return a.InsertItems(1, 0); }, 3, 3, k789},
    // RemoveItems: ArrayBuffer does not check an empty run.
    {"RemoveItems(1,2)", k789, [](IArray& a) { return a.RemoveItems(1, 2); }, 1, 1, {7}},
    {"RemoveItems(count,0)", k789, [](IArray& a) { return a.RemoveItems(3, 0); }, E_INVALIDARG, 3, k789},
    {"RemoveItems past end", k789, [](IArray& a) { return a.RemoveItems(2, 2); }, E_INVALIDARG, E_INVALIDARG, k789},
    // index + count wraps in 32 bits: 0xFFFFFFFF + 2 is 1.
    {"RemoveItems wrapping", k789, [](IArray& a) { return a.RemoveItems(0xFFFFFFFF, 2); }, E_INVALIDARG,
     E_INVALIDARG, k789},
    // RemoveAt and RemoveLast: Array's checked access throws, ArrayBuffer refuses.
    {"RemoveAt", k789, [](IArray& a) { unsigned out = 0; int r = a.RemoveAt(1, out); return out == 8 ? r : -99; }, 2, 2,
     {7, 9}},
    {"RemoveAt past end", k789, [](IArray& a) { unsigned out = 1; int r = a.RemoveAt(3, out); return out == 1 ? r : -99; },
     kThrows, E_INVALIDARG, k789},
    {"RemoveLast", k789, [](IArray& a) { unsigned out = 0; int r = a.RemoveLast(out); return out == 9 ? r : -99; }, 2, 2,
     {7, 8}},
    // GetCount() - 1 of an empty array is index 0xFFFFFFFF.
    {"RemoveLast empty", {}, [](IArray& a) { unsigned out = 0; return a.RemoveLast(out); }, kThrows, E_INVALIDARG, {}},
    {"SetCount up", k789, [](IArray& a) { return a.SetCount(5); }, 5, 5, {7, 8, 9, 0, 0}},
    {"SetCount down", k789, [](IArray& a) { return a.SetCount(1); }, 1, 1, {7}},
    {"Clear", k789, [](IArray& a) { return a.Clear(); }, S_OK, S_OK, {}},
    {"Swap", k789, [](IArray& a) { return a.Swap(0, 2); }, S_OK, S_OK, {9, 8, 7}},
    {"Swap same", k789, [](IArray& a) { return a.Swap(1, 1); }, S_OK, S_OK, k789},
    {"Swap(0,count)", k789, [](IArray& a) { return a.Swap(0, 3); }, E_INVALIDARG, E_INVALIDARG, k789},
    {"AppendArray self", k789, [](IArray& a) { return a.AppendArray(a); }, 6, 6, {7, 8, 9, 7, 8, 9}},
    {"AppendArray empty", k789, [](IArray& a) { return a.AppendArray(VL::Array<unsigned>()); }, 3, 3, k789},
    {"Assign self", k789, [](IArray& a) { return a.Assign(a); }, 3, 3, k789},
    {"Assign other", k789,
     [](IArray& a) {
       // Assign takes the IArray interface, so an ArrayBuffer can be assigned into either class.
       VL::ArrayBuffer<unsigned> other;
       other.Add(1);
       other.Add(2);
       return a.Assign(other);
     },
     2, 2, {1, 2}},
    {"Find", k789, [](IArray& a) { return a.Find(8); }, 1, 1, k789},
    {"Find absent", k789, [](IArray& a) { return a.Find(5); }, -1, -1, k789},
    {"Find empty", {}, [](IArray& a) { return a.Find(0); }, -1, -1, {}},
    {"GetMaxCount", {}, [](IArray& a) { return a.GetMaxCount(); }, 0x7FFFFFFF, 0x7FFFFFFF, {}},
};

// Builds a fresh A for each row, fills it, runs the op, and checks the result against the column
// chosen by `checked`.
template <class A>
void RunTable(const char* arrayName, bool checked) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(arrayName) + ": " + row.what);
    A array;
    Fill(array, row.start);
    int expected = checked ? row.arrayResult : row.bufferResult;
    EXPECT_EQ(Run(row.op, array), expected);
    // A throwing op leaves the array as it started, so those rows expect `start` rather than
    // `after`.
    EXPECT_EQ(Contents(array), expected == kThrows ? row.start : row.after);
  }
}

TEST(Array, OperationTable) { RunTable<VL::Array<unsigned>>("Array", true); }
TEST(ArrayBuffer, OperationTable) { RunTable<VL::ArrayBuffer<unsigned>>("ArrayBuffer", false); }

// Positions are raw element pointers. An empty array gives null for every position, and Advance
// from null stays null.
template <class A>
void CheckPositions() {
  A empty;
  EXPECT_EQ(empty.Begin().position, nullptr);
  EXPECT_EQ(empty.End().position, nullptr);
  EXPECT_EQ(empty.FirstPosition(), nullptr);
  EXPECT_EQ(empty.Advance(nullptr, 1), nullptr);

  A array;
  Fill(array, {7, 8, 9});
  const unsigned* first = array.FirstPosition();
  EXPECT_EQ(array.Begin().container, &array);
  // Advance clamps both ways: stepping back from the first element stays there.
  EXPECT_EQ(array.Advance(first, -1), first);
  EXPECT_EQ(array.Advance(first, 2), first + 2);
  // From element 1, ten steps would reach index 11; the step stops at End, which for three
  // elements is first + 3.
  EXPECT_EQ(array.Advance(first + 1, 10), array.End().position);
  Values walked;
  // A full walk: Begin to End in steps of one, reading each element through ElementAt.
  for (const unsigned* p = array.Begin().position; p != array.End().position; p = array.Advance(p, 1)) {
    walked.push_back(*array.ElementAt(p));
  }
  EXPECT_EQ(walked, (Values{7, 8, 9}));
  *array.ElementAt(first) = 1;  // the changing form writes through
  EXPECT_EQ(array[0], 1u);
}

TEST(Array, Positions) { CheckPositions<VL::Array<unsigned>>(); }
TEST(ArrayBuffer, Positions) { CheckPositions<VL::ArrayBuffer<unsigned>>(); }

// On an empty Array, GetData and GetAt throw out_of_range while FirstPosition does not. An empty
// ArrayBuffer's GetData answers null instead.
TEST(Array, EmptyAccessThrowsButPositionsDoNot) {
  VL::Array<double> empty;
  EXPECT_NO_THROW(empty.FirstPosition());
  EXPECT_THROW(empty.GetData(), std::out_of_range);
  EXPECT_THROW(empty.GetAt(0), std::out_of_range);
  VL::ArrayBuffer<double> buffer;
  EXPECT_EQ(buffer.GetData(), nullptr);
}

// A copy has its own storage: writing the copy's element leaves the source's as it was, for string
// elements in Array and floats in ArrayBuffer.
TEST(Array, CopiesAreIndependent) {
  VL::Array<VL::WideString> names;
  names.Add(u"a");
  VL::Array<VL::WideString> copy = names;
  copy[0] = u"b";
  EXPECT_TRUE(names[0] == u"a");

  VL::ArrayBuffer<float> floats;
  floats.Add(1.5f);
  VL::ArrayBuffer<float> floatCopy(floats);
  floatCopy[0] = 2;
  EXPECT_EQ(floats[0], 1.5f);
  EXPECT_EQ(floatCopy.GetCount(), 1);
}

// The pool lists grow 4 elements at a time and keep up to 1600 unused: pushes and pops inside that
// reach the heap only when the capacity steps.
TEST(ArrayBuffer, PoolListGrowthAndSlack) {
  // With a step of 4, adds 1, 5 and 9 cross a capacity of 0, 4 and 8, giving the counts
  // {1,0,0,0,1,0,0,0,1}.
  VL::ArrayBuffer<unsigned, 4, 1600> list;
  std::vector<int> heapCalls;
  for (unsigned i = 0; i < 9; ++i) {
    // A new counter for each Add, so each entry counts only that call's allocations.
    test::HeapCounter counter;
    list.Add(i);
    heapCalls.push_back(counter.Allocations());
  }
  EXPECT_EQ(heapCalls, (std::vector<int>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  // Popping all nine leaves fewer than 1600 spare, so the capacity is kept and the next Add needs
  // no allocation.
  test::HeapCounter counter;
  while (list.GetCount() > 0) {
    unsigned out;
    list.RemoveLast(out);
  }
  list.Add(1);
  EXPECT_EQ(counter.Allocations(), 0);

  // A list that keeps nothing spare reallocates on every change of count.
  VL::ArrayBuffer<bool> flags;
  flags.SetCount(3);
  test::HeapCounter exact;
  flags.SetCount(2);
  flags.SetCount(3);
  EXPECT_EQ(exact.Allocations(), 2);
  EXPECT_FALSE(flags[2]);  // grown elements are zero
}

// Find's second argument turns case matching on: with false, "abc" finds "ABC" at index 1; with
// true it does not. An empty array answers -1.
TEST(StringArrayT, FindByTextOrBuffer) {
  VL::StringArrayT<WCHAR, char> names;
  names.Add(u"x");
  names.Add(u"ABC");
  EXPECT_EQ((names.Find(VL::WideString(u"abc"), false)), 1);
  EXPECT_EQ(names.Find(VL::WideString(u"abc"), true), -1);
  EXPECT_EQ(names.Find(VL::WideString(u"ABC"), true), 1);
  EXPECT_EQ(names.Find(names[1], true), 1);  // the same buffer
  EXPECT_EQ((VL::StringArrayT<WCHAR, char>().Find(VL::WideString(u"x"), true)), -1);
}

// FindPointer matches buffer addresses, not text. `interned` sits at indices 0 and 2 with one
// buffer, and the answer is 2, the later one. Equal text in another buffer is not found.
TEST(StringArrayT, FindPointerComparesAddresses) {
  VL::StringArrayT<WCHAR, char> names;
  VL::WideString interned(u"name");
  names.Add(interned);
  names.Add(VL::WideString(u"other"));
  names.Add(interned);  // shares the buffer with element 0
  EXPECT_EQ(names.FindPointer(interned.GetText()), 2);
  VL::WideString equalText(u"name");
  EXPECT_EQ(names.FindPointer(equalText.GetText()), -1);
  EXPECT_EQ((VL::StringArrayT<WCHAR, char>().FindPointer(interned.GetText())), -1);
}

}  // namespace
