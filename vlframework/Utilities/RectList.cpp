/*
 * Implements the region's operations on one singly linked list of pool nodes. Adding and
 * subtracting both go through Cut, which walks the list through a pointer to the current link so
 * it can unlink nodes in place. Cut trims each overlapping node to its overlap and keeps the
 * leftover strips apart until the walk ends. Normalize chains sorting, band cutting, merging
 * within bands and joining across bands, each step leaving the order the next expects. Edge
 * arithmetic runs in 64 bits and saturates back to 32.
 */
#include "Utilities/RectList.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "Utilities/Rounding.h"

namespace VL {
namespace {

constexpr double kDoubleEpsilon = 2.220446049250313e-16;  // 2^-52

LONG Saturate(int64_t value) {
  return static_cast<LONG>(std::clamp<int64_t>(value, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

// Truncation toward zero, saturated to the 32-bit range (NaN gives 0).
int64_t TruncateSaturated(double value) {
  // NaN is the only value unequal to itself.
  if (!(value == value)) return 0;
  // Clamping before the cast keeps it defined: 3e9 becomes 2147483647 and -1.7 truncates to -1.
  return Saturate(static_cast<int64_t>(std::clamp(value, -2147483648.0, 2147483647.0)));
}

// Strict comparisons, so rectangles that only share an edge do not overlap.
bool Overlaps(const RectListNode& node, const RectList::Rect& rect) {
  return rect.left < node.right && node.left < rect.right && rect.top < node.bottom && node.top < rect.bottom;
}

bool Before(const RectListNode& a, const RectListNode& b) {
  return a.top != b.top ? a.top < b.top : a.left < b.left;
}

// Stable merge sort of a linked list; no allocation.
RectListNode* MergeSort(RectListNode* head) {
  if (head == nullptr || head->next == nullptr) return head;
  RectListNode* slow = head;
  // fast moves two nodes per step, so slow stops at the end of the first half: with 5 nodes, 3
  // stay in head and 2 go to second.
  for (RectListNode* fast = head->next; fast != nullptr && fast->next != nullptr; fast = fast->next->next) slow = slow->next;
  RectListNode* second = slow->next;
  slow->next = nullptr;
  RectListNode* a = MergeSort(head);
  RectListNode* b = MergeSort(second);
  RectListNode* merged = nullptr;
  RectListNode** tail = &merged;
  while (a != nullptr && b != nullptr) {
    RectListNode*& taken = Before(*b, *a) ? b : a;  // equal keys take a first: stable
    *tail = taken;
    tail = &taken->next;
    // taken is a reference to a or b, so this advances whichever half the node came from.
    taken = taken->next;
  }
  *tail = a != nullptr ? a : b;
  return merged;
}

}  // namespace

// No overlap check here; callers only push pieces that are already disjoint from the list.
void RectList::PushFront(LONG left, LONG top, LONG right, LONG bottom) {
  RectListNode* node = RectListNodePool::Allocate();
  *node = RectListNode{left, top, right, bottom, first_};
  first_ = node;
}

void RectList::AddRect(const Rect& rect) {
  if (rect.IsEmpty()) return;
  // Overlapping parts go back to the pool, so the list covers the old area plus rect with no
  // overlap.
  Cut(rect, nullptr);
  PushFront(rect.left, rect.top, rect.right, rect.bottom);
}

void RectList::AddRectRounded(double x, double y, double width, double height) {
  // Adding 0.5 then truncating toward zero: 1.5 gives 2, -0.7 gives 0, -1.5 gives -1; a width of
  // 3.4 gives 3, added to left.
  int64_t left = TruncateSaturated(x + 0.5);
  int64_t top = TruncateSaturated(y + 0.5);
  AddRect(Rect{LONG(left), LONG(top), Saturate(left + TruncateSaturated(width + 0.5)),
               Saturate(top + TruncateSaturated(height + 0.5))});
}

void RectList::FreeAll() {
  while (RectListNode* node = first_) {
    first_ = node->next;
    RectListNodePool::Release(node);
  }
}

bool RectList::GetBounds(Rect& out) const {
  // Preset, so an empty list leaves zeros in out.
  out = Rect{0, 0, 0, 0};
  if (first_ == nullptr) return false;
  out = Rect{first_->left, first_->top, first_->right, first_->bottom};
  for (const RectListNode* node = first_->next; node != nullptr; node = node->next) {
    out.left = std::min(out.left, node->left);
    out.top = std::min(out.top, node->top);
    out.right = std::max(out.right, node->right);
    out.bottom = std::max(out.bottom, node->bottom);
  }
  return true;
}

void RectList::Enumerate(IArray<RectT<LONG>>& out) const {
  out.Clear();
  for (const RectListNode* node = first_; node != nullptr; node = node->next) {
    // Extents are computed in 64 bits and saturated: left -2147483648 with right 2147483647 gives
    // width 2147483647.
    out.Add(RectT<LONG>{node->left, node->top, Saturate(int64_t{node->right} - node->left),
                        Saturate(int64_t{node->bottom} - node->top)});
  }
}

int RectList::Count() const {
  int count = 0;
  for (const RectListNode* node = first_; node != nullptr; node = node->next) ++count;
  return count;
}

void RectList::Cut(const Rect& rect, RectList* removed) {
  // Pieces are gathered apart and put at the front at the end, so the walk never visits them.
  RectList pieces;
  // link points at the pointer that leads to node, so unlinking is one store and link stays put
  // after a removal.
  RectListNode** link = &first_;
  while (RectListNode* node = *link) {
    if (!Overlaps(*node, rect)) {
      link = &node->next;
      continue;
    }
    // Top and bottom strips take the node's full width, then the side pieces only the trimmed
    // height, so the four pieces never overlap: node (0,0,10,10) cut by (5,5,20,20) leaves
    // (0,0,10,5) and (0,5,5,10), and the node becomes the overlap (5,5,10,10).
    if (node->top < rect.top) {
      pieces.PushFront(node->left, node->top, node->right, rect.top);
      node->top = rect.top;
    }
    if (rect.bottom < node->bottom) {
      pieces.PushFront(node->left, rect.bottom, node->right, node->bottom);
      node->bottom = rect.bottom;
    }
    if (node->left < rect.left) {
      pieces.PushFront(node->left, node->top, rect.left, node->bottom);
      node->left = rect.left;
    }
    if (rect.right < node->right) {
      pieces.PushFront(rect.right, node->top, node->right, node->bottom);
      node->right = rect.right;
    }
    *link = node->next;
    // The trimmed node, now exactly the overlap, is unlinked and prepended to removed.
    if (removed != nullptr) {
      node->next = removed->first_;
      removed->first_ = node;
    } else {
      RectListNodePool::Release(node);
    }
  }
  if (pieces.first_ == nullptr) return;
  RectListNode* tail = pieces.first_;
  while (tail->next != nullptr) tail = tail->next;
  // The pieces lie outside rect and outside each other, so splicing them in front keeps the list
  // free of overlap; exchange empties pieces so its destructor frees nothing.
  tail->next = first_;
  first_ = std::exchange(pieces.first_, nullptr);
}

void RectList::ComputeDifference(const RectList& other, RectList* removed) {
  if (&other == this) {
    // Cutting a list out of itself would free the nodes being walked: everything is removed.
    if (removed == nullptr) {
      FreeAll();
      return;
    }
    // Swap moves every node into all and empties this list; removed receives copies, and all frees
    // the originals when it leaves scope.
    RectList all;
    Swap(all);
    removed->AppendCopy(all);
    return;
  }
  for (const RectListNode* node = other.first_; node != nullptr; node = node->next)
    Cut(Rect{node->left, node->top, node->right, node->bottom}, removed);
}

void RectList::Intersect(const RectList& other) {
  if (&other == this) return;
  // ComputeDifference sends the overlaps into inside and leaves the difference in this list.
  RectList inside;
  ComputeDifference(other, &inside);
  Swap(inside);  // the difference leaves with `inside`
}

void RectList::Offset(LONG dx, LONG dy) {
  for (RectListNode* node = first_; node != nullptr; node = node->next) {
    // Saturating can collapse a rectangle: if right and left both pass 2147483647, they become
    // equal and the rectangle is empty.
    node->left = Saturate(int64_t{node->left} + dx);
    node->right = Saturate(int64_t{node->right} + dx);
    node->top = Saturate(int64_t{node->top} + dy);
    node->bottom = Saturate(int64_t{node->bottom} + dy);
  }
}

void RectList::AppendCopy(const RectList& other) {
  // The union with itself is itself, and adding while walking the same list would cut the nodes
  // being walked.
  if (&other == this) return;
  for (const RectListNode* node = other.first_; node != nullptr; node = node->next)
    AddRect(Rect{node->left, node->top, node->right, node->bottom});
}

void RectList::SortByTopThenLeft() { first_ = MergeSort(first_); }

void RectList::CutIntoBands() {
  // Every rectangle is cut at each top or bottom edge of the list that lies strictly inside it; the lower
  // piece follows it and is cut in turn. Cuts make no new edge values, so one pass does it.
  for (RectListNode* node = first_; node != nullptr; node = node->next) {
    // cut ends as the smallest top or bottom edge strictly between this node's top and bottom; the
    // node itself never qualifies.
    LONG cut = node->bottom;
    for (const RectListNode* other = first_; other != nullptr; other = other->next) {
      if (other->top > node->top && other->top < cut) cut = other->top;
      if (other->bottom > node->top && other->bottom < cut) cut = other->bottom;
    }
    if (cut == node->bottom) continue;
    // The lower piece goes straight after the node, so the walk visits it next: node (0,0,10,10)
    // with another top at 4 becomes (0,0,10,4) followed by (0,4,10,10).
    RectListNode* lower = RectListNodePool::Allocate();
    *lower = RectListNode{node->left, cut, node->right, node->bottom, node->next};
    node->bottom = cut;
    node->next = lower;
  }
}

void RectList::MergeWithinBands() {
  // Sorted by top then left, and every band has one bottom: touching neighbours of a band are adjacent.
  for (RectListNode* node = first_; node != nullptr; node = node->next) {
    while (RectListNode* next = node->next) {
      // Only same-band neighbours that touch are merged: (0,0,5,4) and (5,0,9,4) become (0,0,9,4),
      // and the loop then tries the new next.
      if (next->top != node->top || next->bottom != node->bottom || next->left != node->right) break;
      node->right = next->right;
      node->next = next->next;
      RectListNodePool::Release(next);
    }
  }
}

void RectList::JoinBands() {
  // In top order, so a rectangle joined downwards is met again, with its new top, when its turn comes.
  RectListNode** link = &first_;
  while (RectListNode* upper = *link) {
    RectListNode* lower = upper->next;
    // The match may lie anywhere later in the list, not only next: it must start at upper's bottom
    // with the same left and right.
    while (lower != nullptr && !(lower->top == upper->bottom && lower->left == upper->left && lower->right == upper->right))
      lower = lower->next;
    if (lower == nullptr) {
      link = &upper->next;
      continue;
    }
    // The lower one takes over upper's top, so (0,0,10,4) over (0,4,10,8) becomes (0,0,10,8); link
    // does not advance, so the node that replaces upper is checked.
    lower->top = upper->top;
    *link = upper->next;
    RectListNodePool::Release(upper);
  }
}

// Cutting inserts lower pieces out of top order, so the list is sorted again before merging, which
// needs band neighbours to be adjacent; joining changes tops, hence the last sort.
void RectList::Normalize() {
  SortByTopThenLeft();
  CutIntoBands();
  SortByTopThenLeft();
  MergeWithinBands();
  JoinBands();
  SortByTopThenLeft();
}

bool RectList::Intersects(const Rect& rect) const {
  if (rect.IsEmpty()) return false;
  for (const RectListNode* node = first_; node != nullptr; node = node->next) {
    if (Overlaps(*node, rect)) return true;
  }
  return false;
}

bool RectList::IntersectsRect(const RectT<double>& rect, double dx, double dy) const {
  double x = rect.x + dx;
  double y = rect.y + dy;
  double left = x >= 0 ? x : 0;
  double top = y >= 0 ? y : 0;
  double right = std::min(x + rect.width, 2147483647.0);
  double bottom = std::min(y + rect.height, 2147483647.0);
  // Negated comparisons also reject NaN extents, which fail every comparison: a rect at x -3 of
  // width 5 is clipped to 0..2 and tested.
  if (!(right - left > kDoubleEpsilon) || !(bottom - top > kDoubleEpsilon)) return false;
  return Intersects(Rect{RoundToInt32Saturated(left), RoundToInt32Saturated(top), RoundToInt32Saturated(right),
                         RoundToInt32Saturated(bottom)});
}

bool RectList::EqualsRect(LONG x, LONG y, LONG width, LONG height) const {
  // Exactly one node; the width and height checks run in 64 bits so the subtraction cannot
  // overflow.
  if (first_ == nullptr || first_->next != nullptr) return false;
  return first_->left == x && first_->top == y && int64_t{first_->right} - first_->left == width &&
         int64_t{first_->bottom} - first_->top == height;
}

void RectList::Swap(RectList& other) noexcept { std::swap(first_, other.first_); }

}  // namespace VL
