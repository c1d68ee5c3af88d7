// The framework's region: a singly linked list of integer rectangles describing an area of a window (what
// a root window must repaint, what a look must redraw). Adding keeps the rectangles free of overlap, so the
// list is always a partition of its area; Normalize rewrites it into horizontal bands with neighbours
// merged. Nodes come from the process's node pool (RectListNodePool), so steady painting allocates nothing.
//
// Edges are 32-bit; a rectangle covers left <= x < right, top <= y < bottom and is empty when
// left >= right or top >= bottom. Arithmetic that could pass the 32-bit range saturates.
//
// Threads: the UI thread only.
#pragma once

#include "Utilities/RectListNodePool.h"
#include "Utilities/RectT.h"
#include "Utilities/Storage/IArray.h"

namespace VL {

class RectList {
 public:
  struct Rect {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;

    bool operator==(const Rect&) const = default;
    bool IsEmpty() const { return left >= right || top >= bottom; }
  };

  RectList() = default;
  ~RectList() { FreeAll(); }
  RectList(const RectList&) = delete;
  RectList& operator=(const RectList&) = delete;

  // Nothing for an empty rectangle; otherwise the parts of the list under it are cut away and it goes
  // first.
  void AddRect(const Rect& rect);
  // x and y rounded half up and truncated toward zero; the extents likewise, added to them.
  void AddRectRounded(double x, double y, double width, double height);
  void FreeAll();

  // False and (0, 0, 0, 0) for an empty list, else true and the bounding box.
  bool GetBounds(Rect& out) const;
  // Clears out, then appends every rectangle as (x, y, width, height) in list order.
  void Enumerate(IArray<RectT<LONG>>& out) const;
  int Count() const;

  // Keeps only the parts of this list inside other.
  void Intersect(const RectList& other);
  // Removes every part inside other; those parts go to removed, when given, else back to the pool.
  void ComputeDifference(const RectList& other, RectList* removed);
  void Offset(LONG dx, LONG dy);
  // Adds every rectangle of other (through AddRect, so the list stays free of overlap).
  void AppendCopy(const RectList& other);
  // Rewrites the list into horizontal bands: rectangles of one band share top and bottom, touching
  // rectangles of a band are merged, and a rectangle that continues one of the band above exactly is
  // joined to it. The result is ordered by top, then left.
  void Normalize();

  // True when some rectangle overlaps rect with positive area.
  bool Intersects(const Rect& rect) const;
  // The rectangle moved by (dx, dy), clipped at 0 on the left and top, rounded half away from zero; false
  // when it is empty after clipping.
  bool IntersectsRect(const RectT<double>& rect, double dx, double dy) const;
  // True when the list holds exactly this one rectangle.
  bool EqualsRect(LONG x, LONG y, LONG width, LONG height) const;

  // The list's first node, for walking it in order.
  const RectListNode* GetFirst() const { return first_; }
  void Swap(RectList& other) noexcept;

 private:
  void PushFront(LONG left, LONG top, LONG right, LONG bottom);
  // Cuts rect out of the list: the overlap of each node goes to removed (when given) or back to the pool,
  // the rest of the node stays as up to four pieces at the front.
  void Cut(const Rect& rect, RectList* removed);
  void SortByTopThenLeft();
  void CutIntoBands();
  void MergeWithinBands();
  void JoinBands();

  RectListNode* first_ = nullptr;
};

}  // namespace VL
