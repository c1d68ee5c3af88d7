/*
 * Implements the plane ring. AllocatePlanes sizes each plane as (size + guard) × stride bytes,
 * rounded up to whole pages when contiguous, and keeps the existing planes when they are already
 * large enough. Writers fill from the write position, through WritePlanes or their own copy
 * followed by CommitWrite, which mirrors units written below the guard to just past the end.
 * Readers take regions from GetReadRegions or copy with ReadPlanes. Consume refills the played
 * units with the fill pattern or zeros before advancing, so the slots come back ready for the next
 * write.
 */
#include "SampleRing.h"

#include <string.h>

#include "PoolTags.h"

namespace {

// Contiguous planes are read by the bus; they stay below 4 GB and are whole pages.
constexpr LONGLONG kContiguousHighest = 0xFFFFFFFFLL;
// A power of two, so adding kPageSize - 1 and masking rounds a size up to whole pages.
constexpr SIZE_T kPageSize = 4096;

ULONG Min(ULONG a, ULONG b) { return a < b ? a : b; }

// (a + b) mod size for a below size and b up to size; 64-bit so that sizes near 2^32 cannot wrap, and a
// subtraction instead of a division, which would cost more than a short copy.
ULONG AddWrapped(ULONG a, ULONG b, ULONG size) {
  // Requires b <= size so one subtraction suffices: a = 90, b = 20, size = 100 gives 110 - 100 =
  // 10.
  ULONGLONG sum = static_cast<ULONGLONG>(a) + b;
  return static_cast<ULONG>(sum >= size ? sum - size : sum);
}

// Fills `bytes` bytes at `to` with `pattern` repeated, starting `phase` bytes into it.
void FillWithPattern(BYTE* to, SIZE_T bytes, const BYTE* pattern, SIZE_T length, SIZE_T phase) {
  // Lays down at most one period, shifted by the phase: with length 6 and phase 4 it starts
  // pattern[4], pattern[5], pattern[0].
  SIZE_T first = bytes < length ? bytes : length;
  for (SIZE_T i = 0; i < first; ++i) {
    to[i] = pattern[(phase + i) % length];
  }
  // Whole periods from here on: double the filled part until the run is full.
  for (SIZE_T filled = first; filled < bytes;) {
    // Every copy starts at a multiple of the period, so the phase carries on. With 20 bytes and
    // length 6, filled goes 6, 12, then the last chunk of 8 gives 20.
    SIZE_T chunk = filled < bytes - filled ? filled : bytes - filled;
    memcpy(to + filled, to, chunk);
    filled += chunk;
  }
}

}  // namespace

SampleRing::SampleRing()
    : writePosition_(0),
      readPosition_(0),
      planeCount_(0),
      planes_{},
      allStridesOne_(TRUE),
      strides_{},
      patterns_{},
      patternLength_(0),
      size_(0),
      allocated_{},
      contiguous_(FALSE),
      guard_(0) {
  // With planeCount_ still 0, every stride becomes 1 and allStridesOne_ stays TRUE.
  RecordStrides(nullptr);
}

HRESULT SampleRing::Allocate(ULONG size, ULONG planeCount, ULONG guard, BOOLEAN contiguous) {
  ULONG strides[kMaxPlanes];
  for (ULONG& stride : strides) {
    stride = 1;
  }
  return AllocatePlanes(size, planeCount, strides, guard, contiguous);
}

HRESULT SampleRing::AllocatePlanes(ULONG size, ULONG planeCount, const ULONG* strides, ULONG guard,
                                   BOOLEAN contiguous) {
  HRESULT result = S_OK;
  // Positions restart at 0 on every call, failing ones included.
  writePosition_ = 0;
  readPosition_ = 0;
  if (planeCount == 0) {
    planeCount = 1;
  }
  if (planeCount > kMaxPlanes) {
    planeCount = kMaxPlanes;
    result = E_FAIL;
  }
  if (strides == nullptr) {
    result = E_FAIL;
  }
  // Fill patterns are dropped on every allocation; an owner that wants one sets it again
  // afterwards.
  for (const BYTE*& pattern : patterns_) {
    pattern = nullptr;
  }
  patternLength_ = 0;
  // A ring of size 1 could hold nothing, since one unit always stays free, so it is left with no
  // planes.
  if (size <= 1) {
    FreePlanes();
    return result;
  }
  // Surplus planes are freed here; the planes that are kept may still be reused below.
  for (ULONG k = planeCount; k < planeCount_; ++k) {
    FreePlane(k);
  }

  ULONG newStrides[kMaxPlanes];
  for (ULONG k = 0; k < kMaxPlanes; ++k) {
    newStrides[k] = strides != nullptr && k < planeCount && strides[k] != 0 ? strides[k] : 1;
  }
  // A guard of 0 or 1 becomes 0, and larger guards are capped at the size: guard 500 with size 256
  // gives 256.
  guard = guard >= 2 ? Min(size, guard) : 0;
  SIZE_T need[kMaxPlanes];
  // Any one reason (more planes, a different memory kind, or one plane too small) frees and
  // reallocates every plane, so all planes share the memory kind in contiguous_.
  bool renew = planeCount > planeCount_ || contiguous != contiguous_;
  for (ULONG k = 0; k < planeCount; ++k) {
    // An overflowing size leaves the ring empty rather than under-allocated.
    if (__builtin_mul_overflow(static_cast<SIZE_T>(size) + guard, newStrides[k], &need[k])) {
      FreePlanes();
      return E_OUTOFMEMORY;
    }
    if (contiguous) {
      need[k] = (need[k] + kPageSize - 1) & ~(kPageSize - 1);
    }
    if (need[k] > allocated_[k]) {
      renew = true;
    }
  }
  if (renew) {
    FreePlanes();
    contiguous_ = contiguous;
    for (ULONG k = 0; k < planeCount; ++k) {
      planes_[k] = AllocatePlane(need[k], contiguous);
      if (planes_[k] == nullptr) {
        // Only planes 0..k-1 were allocated, so FreePlanes releases just those.
        planeCount_ = k;
        FreePlanes();
        return E_OUTOFMEMORY;
      }
      allocated_[k] = need[k];
    }
  }
  planeCount_ = planeCount;
  size_ = size;
  guard_ = guard;
  RecordStrides(newStrides);
  for (ULONG k = 0; k < planeCount_; ++k) {
    // Zeroes the whole allocation, including the guard mirror and any page padding.
    memset(planes_[k], 0, allocated_[k]);
  }
  return result;
}

void SampleRing::FreePlanes() {
  for (ULONG k = 0; k < planeCount_; ++k) {
    FreePlane(k);
  }
  ResetEmpty();
}

void SampleRing::Clear() {
  writePosition_ = 0;
  readPosition_ = 0;
  // A pattern goes through Refill so the guard mirror is rewritten as well; otherwise (size +
  // guard) × stride bytes per plane are zeroed.
  if (patterns_[0] != nullptr && patternLength_ != 0) {
    Refill(0, size_);
    return;
  }
  for (ULONG k = 0; k < planeCount_; ++k) {
    memset(planes_[k], 0, PlaneBytes(k));
  }
}

void SampleRing::SetFillPattern(ULONG plane, const BYTE* pattern, ULONG length) {
  if (plane >= kMaxPlanes) {
    return;
  }
  patterns_[plane] = pattern;
  if (plane == 0) {
    patternLength_ = length;
  }
}

HRESULT SampleRing::CommitWrite(ULONG start, ULONG count) {
  if (size_ == 0) {
    return start == 0 && count == 0 ? S_OK : E_INVALIDARG;
  }
  // The count is checked against free space from start, not from the current write position.
  if (start >= size_ || count > FreeSpace(start)) {
    return E_INVALIDARG;
  }
  // The mirror is filled before the write position moves, so a reader never sees a committed unit
  // whose mirror is stale.
  MirrorRange(start, count);
  writePosition_ = AddWrapped(start, count, size_);
  return S_OK;
}

HRESULT SampleRing::WritePlanes(const void* const* sources, ULONG sourceOffset, ULONG count) {
  if (count > FreeSpace(kWritePosition)) {
    return E_INVALIDARG;
  }
  ULONG start = writePosition_;
  // When the write does not wrap, count - first is 0 and the second copy moves nothing.
  ULONG first = Min(count, size_ - start);
  for (ULONG k = 0; sources != nullptr && k < planeCount_; ++k) {
    if (sources[k] == nullptr) {
      continue;
    }
    SIZE_T stride = strides_[k];
    const BYTE* from = static_cast<const BYTE*>(sources[k]) + sourceOffset * stride;
    memcpy(planes_[k] + start * stride, from, first * stride);
    memcpy(planes_[k], from + first * stride, (count - first) * stride);
  }
  return CommitWrite(start, count);
}

HRESULT SampleRing::ReadPlanes(void* const* destinations, ULONG count) {
  if (!allStridesOne_) {
    return E_NOTIMPL;
  }
  ULONG position, first, second;
  GetReadRegions(&position, &first, &second, TRUE);
  // A count equal to the size is refused even if that many units seemed readable.
  if (count >= size_ || count > first + second) {
    return E_INVALIDARG;
  }
  ULONG head = Min(count, size_ - position);
  for (ULONG k = 0; destinations != nullptr && k < planeCount_; ++k) {
    if (destinations[k] == nullptr) {
      continue;
    }
    BYTE* to = static_cast<BYTE*>(destinations[k]);
    memcpy(to, planes_[k] + position, head);
    memcpy(to + head, planes_[k], count - head);
  }
  readPosition_ = AddWrapped(position, count, size_);
  return S_OK;
}

void SampleRing::GetReadRegions(ULONG* position, ULONG* first, ULONG* second, BOOLEAN withoutGuard) const {
  // Example: size 100, read 90, write 10 gives 20 readable, split 10 and 10; with guard 8 and the
  // guard allowed, 18 and 2.
  ULONG readable = size_ == 0 ? 0 : AddWrapped(writePosition_, size_ - readPosition_, size_);
  ULONG head = Min(readable, size_ - readPosition_);
  ULONG tail = readable - head;
  if (!withoutGuard) {
    ULONG through = Min(tail, guard_);
    head += through;
    tail -= through;
  }
  *position = readPosition_;
  *first = head;
  *second = tail;
}

HRESULT SampleRing::Consume(ULONG readPosition, ULONG count) {
  if (!allStridesOne_) {
    return E_NOTIMPL;
  }
  // A reader holding an old position is refused, so the same frames cannot be consumed twice.
  if (readPosition != readPosition_) {
    return E_FAIL;
  }
  if (size_ == 0) {
    return S_OK;
  }
  // At most one ring's worth is refilled; a count equal to the size leaves the read position where
  // it was.
  Refill(readPosition_, Min(count, size_));
  readPosition_ = AddWrapped(readPosition_, count % size_, size_);
  return S_OK;
}

HRESULT SampleRing::SetWritePosition(ULONG position) {
  // An empty ring accepts only position 0.
  if (position >= size_ && !(size_ == 0 && position == 0)) {
    return E_INVALIDARG;
  }
  writePosition_ = position;
  return S_OK;
}

BYTE* SampleRing::AllocatePlane(SIZE_T bytes, BOOLEAN contiguous) {
  if (contiguous) {
    PHYSICAL_ADDRESS highest;
    highest.QuadPart = kContiguousHighest;
    return static_cast<BYTE*>(MmAllocateContiguousMemory(bytes, highest));
  }
  return static_cast<BYTE*>(ExAllocatePoolWithTag(NonPagedPool, bytes, POOL_TAG_SAMPLE_PLANE));
}

void SampleRing::FreePlane(ULONG plane) {
  if (planes_[plane] != nullptr) {
    if (contiguous_) {
      MmFreeContiguousMemory(planes_[plane]);
    } else {
      ExFreePoolWithTag(planes_[plane], POOL_TAG_SAMPLE_PLANE);
    }
  }
  planes_[plane] = nullptr;
  allocated_[plane] = 0;
}

void SampleRing::ResetEmpty() {
  writePosition_ = 0;
  readPosition_ = 0;
  planeCount_ = 0;
  size_ = 0;
  guard_ = 0;
  contiguous_ = FALSE;
  RecordStrides(nullptr);
}

void SampleRing::RecordStrides(const ULONG* strides) {
  allStridesOne_ = TRUE;
  for (ULONG k = 0; k < kMaxPlanes; ++k) {
    strides_[k] = strides != nullptr ? strides[k] : 1;
    // Only planes in use decide allStridesOne_, so planeCount_ must be set before this runs.
    if (k < planeCount_ && strides_[k] != 1) {
      allStridesOne_ = FALSE;
    }
  }
}

SIZE_T SampleRing::PlaneBytes(ULONG plane) const {
  return (static_cast<SIZE_T>(size_) + guard_) * strides_[plane];
}

void SampleRing::Refill(ULONG position, ULONG count) {
  // Requires position < size and count <= size; the wrapped part starts again at unit 0.
  ULONG head = Min(count, size_ - position);
  for (ULONG k = 0; k < planeCount_; ++k) {
    FillPlaneRange(k, position, head);
    FillPlaneRange(k, 0, count - head);
  }
  // With a pattern, the mirror is copied from the freshly filled units.
  if (patterns_[0] != nullptr) {
    MirrorRange(position, count);
    return;
  }
  // Silence: the mirror of what falls into the guard is zeroed as the ring was, not copied from it (the
  // refill of every batch's played frames would otherwise move those bytes twice).
  for (ULONG piece : {position, 0u}) {
    // Each piece is clipped to the guard: the first ends at position + head, the wrapped one at
    // count - head.
    ULONG end = Min(piece == position ? position + head : count - head, guard_);
    if (piece >= end) {
      continue;
    }
    for (ULONG k = 0; k < planeCount_; ++k) {
      FillPlaneRange(k, size_ + piece, end - piece);
    }
  }
}

void SampleRing::FillPlaneRange(ULONG plane, ULONG position, ULONG count) {
  SIZE_T stride = strides_[plane];
  BYTE* to = planes_[plane] + position * stride;
  SIZE_T bytes = count * stride;
  // A plane-0 pattern with a length spans every plane, phased by byte offset. A per-plane one-unit
  // pattern applies only when plane 0 also has one; otherwise the range becomes zeros.
  if (patterns_[0] != nullptr && patternLength_ != 0) {
    FillWithPattern(to, bytes, patterns_[0], patternLength_, (position * stride) % patternLength_);
  } else if (patterns_[0] != nullptr && patterns_[plane] != nullptr) {
    FillWithPattern(to, bytes, patterns_[plane], stride, 0);
  } else {
    memset(to, 0, bytes);
  }
}

void SampleRing::MirrorRange(ULONG position, ULONG count) {
  // Example: size 100, guard 8, position 95, count 10. The piece [95, 100) lies past the guard,
  // and [0, 5) is copied to units 100..104.
  if (position >= guard_ && count <= size_ - position) {
    return;  // past the guard and not wrapping: nothing of it is mirrored
  }
  ULONG head = Min(count, size_ - position);
  ULONG pieces[2][2] = {{position, position + head}, {0, count - head}};
  for (const auto& piece : pieces) {
    ULONG end = Min(piece[1], guard_);
    if (piece[0] >= end) {
      continue;
    }
    for (ULONG k = 0; k < planeCount_; ++k) {
      SIZE_T stride = strides_[k];
      memcpy(planes_[k] + (static_cast<SIZE_T>(size_) + piece[0]) * stride, planes_[k] + piece[0] * stride,
             (end - piece[0]) * stride);
    }
  }
}
