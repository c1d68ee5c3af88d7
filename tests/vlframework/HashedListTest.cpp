// Hash lists: bucket selection, replace-or-append, removal, and the map of objects by identity.
#include "Utilities/Storage/HashedList.h"

#include <gtest/gtest.h>

#include "Utilities/Storage/RCPtrMap.h"

namespace {

struct Node : virtual VL::LRefCountedObject {};

}  // namespace

VL_CLASS_NAME(Node);

namespace {

// GetBits<8, 4> keeps 8 bits starting at bit 4. For example, 0x1234 >> 4 is 0x123, and masking
// with 0xFF gives 0x23.
TEST(GetBits, SelectsTheBits) {
  EXPECT_EQ((VL::GetBits<8, 4, int>(0x1234)), 0x23u);
  EXPECT_EQ((VL::GetBits<8, 4, int>(-16)), 0xFFu);  // bits 4..11 of 0xFFFFFFF0
  EXPECT_EQ((VL::GetBits<8, 0, LONG>(0x1FF)), 0xFFu);
  int object;
  // A pointer is hashed by the bits of its address.
  EXPECT_EQ((VL::GetBits<8, 4, int*>(&object)), (reinterpret_cast<uintptr_t>(&object) >> 4) & 0xFF);
}

using List = VL::HashedList<int, int, 8, &VL::GetBits<8, 4, int>>;

TEST(HashedList, AddFindRemove) {
  List list;
  // 0x10 and 0x1010 share bucket 1.
  EXPECT_TRUE(list.Add(0x10, 1));
  EXPECT_TRUE(list.Add(0x1010, 2));
  // Add answers true for a new key and false when it replaces the value of an existing key, so the
  // count stays 2.
  EXPECT_FALSE(list.Add(0x10, 3));  // replaced
  EXPECT_EQ(list.GetCount(), 2u);
  EXPECT_EQ(list.Find(0x10, -1), 3);
  EXPECT_EQ(list.Find(0x1010, -1), 2);
  // Find returns the given default, here -1, for a missing key. Lookup returns null for one.
  EXPECT_EQ(list.Find(0x20, -1), -1);
  EXPECT_TRUE(list.Remove(0x10));
  EXPECT_FALSE(list.Remove(0x10));
  EXPECT_EQ(list.Find(0x1010, -1), 2);
  EXPECT_EQ(list.GetCount(), 1u);
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0u);
  EXPECT_EQ(list.Lookup(0x1010), nullptr);
}

// The map holds a reference on both key and value. Replacing a value releases the old one, and
// Clear releases everything. Lookup matches by object address, so a value that is not a key is not
// found.
TEST(RCPtrMap, HoldsBothOfEachPair) {
  VL::ConstRCPtr<Node> key(new Node), value(new Node), other(new Node);
  VL::RCPtrMap<Node, Node, 8> map;
  EXPECT_TRUE(map.Insert(key, value));
  EXPECT_EQ(key->GetRefCount(), 2);
  EXPECT_EQ(map.Lookup(key.Get()), value);
  EXPECT_FALSE(map.Insert(key, other));  // replaces the value
  EXPECT_EQ(value->GetRefCount(), 1);
  EXPECT_EQ(map.Lookup(key.Get()), other);
  EXPECT_FALSE(map.Lookup(value.Get()));
  map.Clear();
  EXPECT_EQ(key->GetRefCount(), 1);
  EXPECT_EQ(other->GetRefCount(), 1);
  EXPECT_EQ(map.GetCount(), 0u);
}

}  // namespace
