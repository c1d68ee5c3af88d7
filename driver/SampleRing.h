// A byte ring of up to 32 planes that share one read and one write position: the engine's render ring and
// the backlog of every buffered stream-hub client.
//
// Positions count units of each plane's stride (bytes for byte rings, the only kind that can be read back).
// The first `guard` units of every plane are mirrored just after the plane's end, so a reader may read up
// to guard units past the end as if the ring did not wrap. One unit always stays free, so a full ring and
// an empty one differ.
//
// Allocation happens only in AllocatePlanes (configuration time); every other operation runs at any IRQL
// up to DISPATCH_LEVEL and only copies. The ring takes no lock: its owner serialises access.
#pragma once

#include <ntddk.h>
#include <winerror.h>

class SampleRing {
 public:
  static constexpr ULONG kMaxPlanes = 32;
  // FreeSpace's stand-in for "from the write position".
  static constexpr ULONG kWritePosition = 0xFFFFFFFF;

  // No planes, positions 0, size 0, guard 0, strides 1, pool memory.
  SampleRing();
  ~SampleRing() { FreePlanes(); }
  SampleRing(const SampleRing&) = delete;
  SampleRing& operator=(const SampleRing&) = delete;

  HRESULT Allocate(ULONG size, ULONG planeCount, ULONG guard, BOOLEAN contiguous);
  // (Re)sizes the ring; returns S_OK, E_FAIL (more than 32 planes or no stride table: the rest still runs
  // with 32 planes and unit strides) or E_OUTOFMEMORY (the ring is left empty). Passive or dispatch level,
  // except that replacing contiguous planes frees them, which only passive level may.
  HRESULT AllocatePlanes(ULONG size, ULONG planeCount, const ULONG* strides, ULONG guard, BOOLEAN contiguous);
  // Frees every plane and leaves an empty ring. Contiguous planes are freed at passive level only.
  void FreePlanes();

  // Positions 0; planes zero-filled or, when the first plane has a fill pattern, filled with it.
  void Clear();
  // The pattern that Clear and Consume refill with. The length applies to plane 0's pattern only; with a
  // zero length each plane refills with its own one-unit pattern. The ring does not own the pattern.
  void SetFillPattern(ULONG plane, const BYTE* pattern, ULONG length);

  // Units that can be written from `position` (or kWritePosition) without reaching the read position.
  // Inline: every write into the ring asks it.
  ULONG FreeSpace(ULONG position) const {
    if (position == kWritePosition) {
      position = writePosition_;
    }
    if (size_ == 0 || position >= size_) {
      return 0;
    }
    ULONGLONG free = static_cast<ULONGLONG>(readPosition_) + (size_ - position - 1);
    return static_cast<ULONG>(free >= size_ ? free - size_ : free);
  }
  // Units readable from the read position (both regions of GetReadRegions without the guard).
  ULONG Readable() const {
    if (size_ == 0) {
      return 0;
    }
    ULONGLONG readable = static_cast<ULONGLONG>(writePosition_) + (size_ - readPosition_);
    return static_cast<ULONG>(readable >= size_ ? readable - size_ : readable);
  }
  // Makes `count` units from `start` readable: write position = start + count (wrapped) and the written
  // units that fall into the first guard units are mirrored. E_INVALIDARG when count exceeds the free space.
  HRESULT CommitWrite(ULONG start, ULONG count);
  // Copies `count` units from each non-null source (from unit `sourceOffset`) to the write position and
  // commits them. E_INVALIDARG when count exceeds the free space.
  HRESULT WritePlanes(const void* const* sources, ULONG sourceOffset, ULONG count);
  // Copies `count` bytes into each non-null destination and advances the read position. E_NOTIMPL unless
  // every stride is 1; E_INVALIDARG when count is not below the size or exceeds what is readable.
  HRESULT ReadPlanes(void* const* destinations, ULONG count);
  // Readable units from the read position: the first region up to the write position or the ring's end,
  // the second from the start. Unless `withoutGuard`, the first region takes up to guard units of the
  // second, readable through the mirror.
  void GetReadRegions(ULONG* position, ULONG* first, ULONG* second, BOOLEAN withoutGuard) const;
  // Refills `count` bytes from the read position with the fill pattern (or zeros) and advances the read
  // position. E_NOTIMPL unless every stride is 1; E_FAIL unless `readPosition` is the read position.
  HRESULT Consume(ULONG readPosition, ULONG count);

  ULONG WritePosition() const { return writePosition_; }
  ULONG ReadPosition() const { return readPosition_; }
  // Writers that place data at a position of their own (the render ring's clients) move the write
  // position there first. Positions at or beyond the size are refused.
  HRESULT SetWritePosition(ULONG position);
  ULONG Size() const { return size_; }
  ULONG Guard() const { return guard_; }
  ULONG PlaneCount() const { return planeCount_; }
  BYTE* Plane(ULONG plane) const { return plane < planeCount_ ? planes_[plane] : nullptr; }
  ULONG Stride(ULONG plane) const { return plane < kMaxPlanes ? strides_[plane] : 1; }
  BOOLEAN AllStridesOne() const { return allStridesOne_; }
  BOOLEAN IsContiguous() const { return contiguous_; }

 private:
  BYTE* AllocatePlane(SIZE_T bytes, BOOLEAN contiguous);
  void FreePlane(ULONG plane);
  void ResetEmpty();
  void RecordStrides(const ULONG* strides);
  SIZE_T PlaneBytes(ULONG plane) const;
  // Fills `count` units of every plane from `position` (wrapping at the end) with the fill pattern.
  void Refill(ULONG position, ULONG count);
  void FillPlaneRange(ULONG plane, ULONG position, ULONG count);
  // Copies the part of units [position, position + count) that lies below the guard to the mirror.
  void MirrorRange(ULONG position, ULONG count);

  ULONG writePosition_;
  ULONG readPosition_;
  ULONG planeCount_;
  BYTE* planes_[kMaxPlanes];
  BOOLEAN allStridesOne_;
  ULONG strides_[kMaxPlanes];
  const BYTE* patterns_[kMaxPlanes];
  ULONG patternLength_;
  ULONG size_;
  SIZE_T allocated_[kMaxPlanes];
  BOOLEAN contiguous_;
  ULONG guard_;
};
