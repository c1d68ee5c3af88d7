// Arrays of references: who holds what after each operation, the order in which removals release
// objects, the exact range errors of both views, and the list that is itself an object.
#include "Utilities/Storage/RCPtrArray.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Utilities/Storage/LRCPtrArray.h"

namespace {

using VL::ConstRCPtr;
using VL::RCPtr;

// Records its id in a log when destroyed, and what count the array it belongs to had at that moment.
struct Tracked : virtual VL::LRefCountedObject {
  Tracked(int id, std::vector<int>* log) : id(id), log(log) {}
  ~Tracked() override {
    log->push_back(id);
    if (watched) seenCounts.push_back(watched->GetCount());
  }
  int id;
  std::vector<int>* log;
  // The destructor reads the owning array through its const iterable view, so each release can log
  // the count the array had at that moment; it stays null when no array is watched.
  static inline const VL::IIterable<ConstRCPtr<Tracked>>* watched = nullptr;
  static inline std::vector<int> seenCounts;
};

// Copies itself when attached while someone else holds it.
struct Private : virtual VL::LRefCountedObject {
  // The new object is what the array stores when the object being added is marked unshareable.
  RCPtr<VL::LRefCountedObject> CreateCopy() const override { return RCPtr<VL::LRefCountedObject>(new Private); }
};

// A class that lists objects of its own kind, as a control lists its children.
struct TreeNode : virtual VL::LRefCountedObject {
  explicit TreeNode(int* alive) : alive(alive) { ++*alive; }
  ~TreeNode() override { --*alive; }
  // Each node holds its children by reference, so releasing a parent releases the nodes below it.
  VL::RCPtrArray<TreeNode> children;
  int* alive;
};

}  // namespace

VL_CLASS_NAME(Tracked);
VL_CLASS_NAME(TreeNode);
VL_CLASS_NAME(Private);
VL_TYPE_NAME(VL::LRCPtrArray<Tracked>, "class VL::LRCPtrArray<class Tracked,1,0>");

namespace {

using Array = VL::RCPtrArray<Tracked, 1, 0>;
using ConstArray = VL::ConstRCPtrArray<Tracked, 1, 0>;

struct Fixture : ::testing::Test {
  // The returned holder is the only reference; after Fill's temporary goes, the array's slot holds
  // the only one.
  RCPtr<Tracked> Make(int id) { return RCPtr<Tracked>(new Tracked(id, &log)); }
  void Fill(Array& array, int count) {
    for (int id = 0; id < count; ++id) array.Add(Make(id));
  }
  std::vector<int> log;
};

using RCPtrArrayTest = Fixture;

TEST_F(RCPtrArrayTest, SetCountAddsNullsAndReleasesInIndexOrder) {
  Array array;
  EXPECT_EQ(array.SetCount(3), 3);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_FALSE(array[i]);
  for (uint32_t i = 0; i < 3; ++i) array[i] = Make(static_cast<int>(i));
  EXPECT_EQ(array.SetCount(1), 1);
  // Shrinking from 3 to 1 releases index 1, then index 2.
  EXPECT_EQ(log, (std::vector<int>{1, 2}));
}

TEST_F(RCPtrArrayTest, AddReturnsTheIndexAndTakesAReference) {
  Array array;
  RCPtr<Tracked> a = Make(0);
  EXPECT_EQ(array.Add(a), 0);
  EXPECT_EQ(array.Add(a), 1);
  // The local holder plus two array slots make 3.
  EXPECT_EQ(a->GetRefCount(), 3);
  // Insertion is allowed up to the count, here 2, so index 3 is refused with a return code, not an
  // exception.
  EXPECT_EQ(array.InsertAt(3, a), E_INVALIDARG);
  EXPECT_EQ(array.InsertAt(0, array[1]), 0);  // from its own slot, which the insertion moves
  // The inserted slot holds the same object, raising its count to 4.
  EXPECT_EQ(a->GetRefCount(), 4);
  EXPECT_EQ(array.Find(a), 0);
  EXPECT_EQ(array.Find(RCPtr<Tracked>()), -1);
}

TEST_F(RCPtrArrayTest, RangeErrorsNameTheViewUsed) {
  Array array;
  Fill(array, 2);
  RCPtr<Tracked> out = Make(9);
  try {
    array.RemoveItem(2, out);
    FAIL();
  } catch (const std::out_of_range& e) {
    // The message names the template with its arguments, the method and the source path, so the
    // mutable view and the const view throw different texts.
    EXPECT_STREQ(e.what(),
                 "Out of Range : VL::RCPtrArray<class Tracked,1,0>::RemoveItem : "
                 "vlframework\\utilities\\Storage/RCPtrArray : Line 177");
  }
  ConstRCPtr<Tracked> constOut = out;
  ConstArray& reading = array;
  try {
    reading.RemoveItem(2, constOut);
    FAIL();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(),
                 "Out of Range : VL::ConstRCPtrArray<class Tracked,1,0>::RemoveItem : "
                 "vlframework\\utilities\\Storage/ConstRCPtrArray : Line 218");
  }
  // A failed removal leaves the output holder, the count and the release log as they were.
  EXPECT_EQ(out->id, 9);  // untouched
  EXPECT_EQ(array.GetCount(), 2);
  EXPECT_TRUE(log.empty());
}

TEST_F(RCPtrArrayTest, RemoveItemMovesTheReference) {
  Array array;
  Fill(array, 2);  // B is element 0
  const Tracked* b = array[0].Get();
  RCPtr<Tracked> out = Make(7);  // A
  // RemoveItem returns the new count; the output holder's old object, id 7, is released when it
  // takes the element.
  EXPECT_EQ(array.RemoveItem(0, out), 1);
  EXPECT_EQ(log, (std::vector<int>{7}));  // A released
  EXPECT_EQ(out.Get(), b);
  EXPECT_EQ(out->GetRefCount(), 1);  // moved, not copied
  EXPECT_EQ(array[0]->id, 1);
}

TEST_F(RCPtrArrayTest, RemoveItemsPastTheEndRemovesToTheEndThenThrows) {
  Array array;
  Fill(array, 3);
  // Removing 5 from index 1 of 3 first removes elements 1 and 2, then throws for the rest.
  EXPECT_THROW(array.RemoveItems(1, 5), std::out_of_range);
  EXPECT_EQ(array.GetCount(), 1);
  EXPECT_EQ(log, (std::vector<int>{1, 2}));
}

TEST_F(RCPtrArrayTest, RemoveLastAndSwap) {
  Array array;
  RCPtr<Tracked> out = Make(5);
  // On an empty array RemoveLast fails yet still clears the output holder, releasing object 5.
  EXPECT_EQ(array.RemoveLast(out), E_FAIL);
  EXPECT_FALSE(out);
  EXPECT_EQ(log, (std::vector<int>{5}));

  Fill(array, 3);
  EXPECT_EQ(array.Swap(0, 2), S_OK);
  // Swapping an index with itself succeeds; index 3 equals the count and is refused.
  EXPECT_EQ(array.Swap(1, 1), S_OK);
  EXPECT_EQ(array.Swap(0, 3), E_INVALIDARG);
  EXPECT_EQ(array[0]->id, 2);
  EXPECT_EQ(array[2]->id, 0);
  EXPECT_EQ(array[0]->GetRefCount(), 1);
  // As with RemoveItem, the return value is the count left, 2.
  EXPECT_EQ(array.RemoveLast(out), 2);
  EXPECT_EQ(out->id, 0);
  EXPECT_EQ(out->GetRefCount(), 1);
}

TEST_F(RCPtrArrayTest, InsertingAnUnshareableObjectStoresACopy) {
  ConstRCPtr<Private> original(new Private);
  // The first holder attached before the flag was set, so it keeps the original; the holder passed
  // to Add is the next attach and takes the copy.
  const_cast<Private*>(original.Get())->SetUnshareable(true);
  VL::RCPtrArray<Private> array;
  array.Add(RCPtr<Private>(const_cast<Private*>(original.Get())));
  EXPECT_NE(array[0].Get(), original.Get());
  // The temporary holder is gone again, leaving the original at its own holder's count.
  EXPECT_EQ(original->GetRefCount(), 1);
  EXPECT_EQ(array[0]->GetRefCount(), 1);
}

// Destruction takes elements out from the front; each object is released once the array no longer
// holds it, in index order.
TEST_F(RCPtrArrayTest, DestructionReleasesInIndexOrderAfterEachRemoval) {
  Tracked::seenCounts.clear();
  {
    Array array;
    Fill(array, 3);
    // Set after Fill so only the array's destruction is logged; counts 2, 1, 0 show each element
    // leaves the array before its object is released.
    Tracked::watched = static_cast<const ConstArray*>(&array);
  }
  Tracked::watched = nullptr;
  EXPECT_EQ(log, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(Tracked::seenCounts, (std::vector<int>{2, 1, 0}));
}

TEST_F(RCPtrArrayTest, CopiesAndAppendsHoldTheirOwnReferences) {
  Array array;
  Fill(array, 2);
  Array copy = array;
  EXPECT_EQ(copy.GetCount(), 2);
  EXPECT_EQ(array[0]->GetRefCount(), 2);
  // AppendArray returns the new count, 2 + 2; element 1 is then held once by the original array
  // and twice by the copy.
  EXPECT_EQ(copy.AppendArray(array), 4);
  EXPECT_EQ(array[1]->GetRefCount(), 3);
  copy.Clear();
  array.SetCount(0);
  // Nothing is released until both arrays have dropped every reference.
  EXPECT_EQ(log, (std::vector<int>{0, 1}));
}

TEST_F(RCPtrArrayTest, ObjectsListingTheirOwnKind) {
  int alive = 0;
  {
    RCPtr<TreeNode> root(new TreeNode(&alive));
    RCPtr<TreeNode> child(new TreeNode(&alive));
    root->children.Add(child);
    child->children.Add(RCPtr<TreeNode>(new TreeNode(&alive)));
    EXPECT_EQ(alive, 3);
  }
  // Dropping the root and child holders releases the grandchild through its parent's array.
  EXPECT_EQ(alive, 0);
}

TEST_F(RCPtrArrayTest, ListAsAnObject) {
  using List = VL::LRCPtrArray<Tracked>;
  ConstRCPtr<List> list(new List(0, 4));
  // Both holders point at one list, so additions through the writable one are seen through the
  // read-only one.
  RCPtr<List> writable(const_cast<List*>(list.Get()));
  writable->Add(Make(1));
  // The tag is held by the list and goes with it, after the elements: the log reads 1, then 2.
  writable->SetTag(ConstRCPtr<VL::LRefCountedObject>(new Tracked(2, &log)));
  EXPECT_EQ(list->GetCount(), 1);
  writable = nullptr;
  // The list is destroyed only when its last holder is cleared.
  list = nullptr;
  EXPECT_EQ(log, (std::vector<int>{1, 2}));
}

}  // namespace
