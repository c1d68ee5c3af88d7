// The 512-bit conversion pass: sixteen samples per vector, every form read into canonical values and written
// back with one byte permutation across the whole vector, and every run's end done by the same vector code
// under a byte mask (or, for a mix into a destination on 16 bytes, in plain 16- and 32-byte pieces, see
// DenseOnLines). Built for AVX-512 (foundation, byte and word, byte permutations) here alone and used only
// where the processor reports all three.
//
// Like the other passes, no access touches a byte outside the samples it converts: masked loads do not read
// the bytes their mask leaves out (nor fault on them), and masked stores write only their own samples, also
// into one channel of a stereo frame. A run therefore needs no portable tail, which is what a short batch
// (96 frames) would otherwise spend much of its time in.
#include <ntddk.h>
#include <string.h>

#include "ConvertFrames.h"

#if defined(__x86_64__)

#include <immintrin.h>

// Everything below, the shared codecs included, is compiled for AVX-512; it all has internal linkage, so no
// other file can end up calling these instructions on a processor without them.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vbmi"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vbmi")
// GCC 12's own 512-bit intrinsics start from a deliberately undefined vector, which its flow analysis then
// reports as possibly uninitialised wherever they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "SampleCodecs.h"
#include "WideConversion.h"

namespace {

constexpr SIZE_T kLanes = 16;
// Samples from which a dense run first brings its destination to a group's alignment (see Dense).
constexpr SIZE_T kAlignFrom = 256;

typedef INT32 Sixteen __attribute__((vector_size(64)));

// The low `bytes` bits set (64 and beyond: all).
inline __mmask64 FirstBytes(SIZE_T bytes) { return bytes >= 64 ? ~__mmask64{0} : (__mmask64{1} << bytes) - 1; }

inline SIZE_T Least(SIZE_T a, SIZE_T b) { return a < b ? a : b; }

// The vector steps are forced inline: a call passes its vector through the stack, and a 96-frame run is
// only a dozen steps.
#define WIDE_STEP __attribute__((always_inline)) static

// Where each byte of the canonical value (a left-justified 32-bit sample, as SampleCodecs.h reads every
// form) sits in a form's packed sample: kFromPacked[j] is the packed byte that canonical byte j comes
// from (-1: a zero byte), kToPacked[k] the canonical byte that packed byte k is written from (-1: the
// AM824 label).
template <LONG Form>
struct Bytes;
template <>
struct Bytes<SAMPLE_FORM_INT16> {
  static constexpr int kFromPacked[4] = {-1, -1, 0, 1};
  static constexpr int kToPacked[4] = {2, 3};
};
template <>
struct Bytes<SAMPLE_FORM_INT24> {
  static constexpr int kFromPacked[4] = {-1, 0, 1, 2};
  static constexpr int kToPacked[4] = {1, 2, 3};
};
template <>
struct Bytes<SAMPLE_FORM_INT32> {
  static constexpr int kFromPacked[4] = {0, 1, 2, 3};
  static constexpr int kToPacked[4] = {0, 1, 2, 3};
};
template <>
struct Bytes<SAMPLE_FORM_INT16_BE> {
  static constexpr int kFromPacked[4] = {-1, -1, 1, 0};
  static constexpr int kToPacked[4] = {3, 2};
};
template <>
struct Bytes<SAMPLE_FORM_INT24_BE> {
  static constexpr int kFromPacked[4] = {-1, 2, 1, 0};
  static constexpr int kToPacked[4] = {3, 2, 1};
};
template <>
struct Bytes<SAMPLE_FORM_AM824> {
  static constexpr int kFromPacked[4] = {-1, 3, 2, 1};
  static constexpr int kToPacked[4] = {-1, 3, 2, 1};
};

// The byte permutations and masks of one form, over the sixteen samples of a vector.
template <LONG Form>
struct Permutation {
  static constexpr SIZE_T b = Codec<Form>::kBytes;
  struct Table {
    alignas(64) BYTE unpack[64];  // canonical byte -> packed byte it comes from
    alignas(64) BYTE pack[64];    // packed byte -> canonical byte it is written from
    alignas(64) BYTE label[64];   // the AM824 label in each packed quadlet's first byte
    __mmask64 kept;               // canonical bytes taken from the packed sample (the rest are zero)
    __mmask64 written;            // packed bytes written from the canonical value (the rest: the label)
    __mmask64 evenSamples;        // the packed bytes of samples 0, 2, 4 .. 14
  };
  static constexpr Table Make() {
    Table t{};
    for (SIZE_T i = 0; i < kLanes; ++i) {
      for (SIZE_T j = 0; j < 4; ++j) {
        int from = Bytes<Form>::kFromPacked[j];
        t.unpack[4 * i + j] = static_cast<BYTE>(from < 0 ? 0 : i * b + from);
        if (from >= 0) t.kept |= __mmask64{1} << (4 * i + j);
      }
      for (SIZE_T k = 0; k < b; ++k) {
        int from = Bytes<Form>::kToPacked[k];
        t.pack[i * b + k] = static_cast<BYTE>(from < 0 ? 0 : 4 * i + from);
        if (from < 0) t.label[i * b + k] = static_cast<BYTE>(Codec<SAMPLE_FORM_AM824>::kAudioLabel);
        if (from >= 0) t.written |= __mmask64{1} << (i * b + k);
        if (i % 2 == 0) t.evenSamples |= __mmask64{1} << (i * b + k);
      }
    }
    return t;
  }
  static constexpr Table kTable = Make();
};

// Sixteen samples of a form to and from canonical values: all sixteen with plain loads and stores of their
// bytes, or those under a byte mask. A masked store costs several plain ones on some processors, so only a
// run's ends and the stores into one channel of a stereo frame are masked.
template <LONG Form>
struct Wide {
  typedef Permutation<Form> P;
  static constexpr SIZE_T b = P::b;
  WIDE_STEP __m512i Unpack(__m512i raw) {
    if constexpr (Form == SAMPLE_FORM_INT32) return raw;
    return _mm512_maskz_permutexvar_epi8(P::kTable.kept, _mm512_load_si512(P::kTable.unpack), raw);
  }
  WIDE_STEP __m512i Pack(__m512i v) {
    if constexpr (Form == SAMPLE_FORM_INT32) return v;
    // The label bytes come from the label vector, every other byte from the value.
    return _mm512_mask_permutexvar_epi8(_mm512_load_si512(P::kTable.label), P::kTable.written,
                                        _mm512_load_si512(P::kTable.pack), v);
  }
  WIDE_STEP __m512i Load(const BYTE* p, __mmask64 bytes) { return Unpack(_mm512_maskz_loadu_epi8(bytes, p)); }
  WIDE_STEP void Store(BYTE* p, __m512i v, __mmask64 bytes) { _mm512_mask_storeu_epi8(p, bytes, Pack(v)); }
  WIDE_STEP __m512i LoadAll(const BYTE* p) {
    if constexpr (b == 4) return Unpack(_mm512_loadu_si512(p));
    if constexpr (b == 2) {
      return Unpack(_mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))));
    }
    return Load(p, FirstBytes(kLanes * b));
  }
  WIDE_STEP void StoreAll(BYTE* p, __m512i v) {
    __m512i packed = Pack(v);
    if constexpr (b == 4) {
      _mm512_storeu_si512(p, packed);
    } else {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_castsi512_si256(packed));
      if constexpr (b == 3) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), _mm512_extracti32x4_epi32(packed, 2));
    }
  }
  // The first n samples (n up to sixteen).
  WIDE_STEP __m512i LoadFirst(const BYTE* p, SIZE_T n) { return n == kLanes ? LoadAll(p) : Load(p, FirstBytes(n * b)); }
  // All sixteen where the run holds at least kAhead samples from p on. A packed form's sixteen fill three
  // quarters of a vector, and one plain load of the whole vector costs less than a masked load of their own
  // bytes; the bytes after them are the run's next samples, which unpacking leaves out. For the other forms
  // kAhead is one group, so a loop of these leaves the loop of LoadFirst after it only a packed run's end.
  static constexpr SIZE_T kAhead = b == 3 ? (64 + b - 1) / b : kLanes;
  WIDE_STEP __m512i LoadAllAhead(const BYTE* p) {
    if constexpr (b == 3) return Unpack(_mm512_loadu_si512(p));
    return LoadAll(p);
  }
};

// Canonical sums saturate (see SampleCodecs.h): on overflow both operands have the sign the sum lacks, and
// the result is the limit on the side of that sign. The limit is taken from the converted value, so the
// destination is used twice only, each read of it from memory a read the previous store may still hold up.
inline __m512i MixInto(__m512i destination, __m512i v) {
  // Held in a register: the compiler would otherwise read the destination from memory once for the sum and
  // again for the test, a second load in a loop that is mostly loads.
  __asm__("" : "+v"(destination));
  __m512i sum = _mm512_add_epi32(destination, v);
  // (destination ^ sum) & (v ^ sum), as one three-input logic operation (0x42).
  __m512i overflow = _mm512_ternarylogic_epi32(destination, v, sum, 0x42);
  __mmask16 over = _mm512_cmplt_epi32_mask(overflow, _mm512_setzero_si512());
  __m512i limit = (__m512i)(((Sixteen)v >> 31) ^ 0x7FFFFFFF);
  return _mm512_mask_mov_epi32(sum, over, limit);
}

// Sample indices picking frames' samples out of two vectors (0-15 the first, 16-31 the second).
alignas(64) constexpr INT32 kEven[16] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
alignas(64) constexpr INT32 kOdd[16] = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31};
alignas(64) constexpr INT32 kInterleaveLow[16] = {0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23};
alignas(64) constexpr INT32 kInterleaveHigh[16] = {8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31};

inline __m512i Indices(const INT32* table) { return _mm512_load_si512(table); }

template <LONG S, LONG D, bool Mix>
struct Avx512Run {
  typedef Wide<S> From;
  typedef Wide<D> To;
  static constexpr SIZE_T sb = From::b;
  static constexpr SIZE_T db = To::b;

  // A dense run (both sides whole frames) goes on here; the other layouts in a call of their own, so the
  // dense run, a 96-frame batch's few groups, keeps its values in registers that need no saving.
  static void Convert(BYTE* destination, const BYTE* source, const Layout& layout) {
    if (layout.sourceStep == layout.channels * sb && layout.destinationStep == layout.channels * db) {
      Dense(destination, source, static_cast<SIZE_T>(layout.frames) * layout.channels);
    } else {
      Strided(destination, source, layout.sourceStep, layout.destinationStep, layout.channels, layout.frames);
    }
  }

  __attribute__((noinline)) static void Strided(BYTE* destination, const BYTE* source, SIZE_T sourceStep,
                                                SIZE_T destinationStep, ULONG channels, ULONG frames) {
    if (channels == 1 && sourceStep == 2 * sb && destinationStep == db) {
      FromStereo(destination, source, frames);
    } else if (channels == 1 && sourceStep == sb && destinationStep == 2 * db) {
      IntoStereo(destination, source, frames);
    } else {
      PortableRun<S, D, Mix>::Convert(destination, source, Layout{sourceStep, destinationStep, channels, frames});
    }
  }

  // Writes v over (or, mixing, into) the destination bytes `bytes` at d.
  WIDE_STEP void Put(BYTE* d, __m512i v, __mmask64 bytes) {
    if constexpr (Mix) v = MixInto(To::Load(d, bytes), v);
    To::Store(d, v, bytes);
  }

  // The same for the first n samples at d, all sixteen with plain accesses.
  WIDE_STEP void PutFirst(BYTE* d, __m512i v, SIZE_T n) {
    if (n != kLanes) {
      Put(d, v, FirstBytes(n * db));
      return;
    }
    if constexpr (Mix) v = MixInto(To::LoadAll(d), v);
    To::StoreAll(d, v);
  }

  // The first `bytes` (16 or 32) of v's packed samples over (or, mixing, into) the destination at d, which
  // is on a multiple of that size: one plain access of that size each way.
  WIDE_STEP void PutPiece(BYTE* d, __m512i v, SIZE_T bytes) {
    if (bytes == 32) {
      __m256i* at = reinterpret_cast<__m256i*>(d);
      if constexpr (Mix) v = MixInto(To::Unpack(_mm512_zextsi256_si512(_mm256_load_si256(at))), v);
      _mm256_store_si256(at, _mm512_castsi512_si256(To::Pack(v)));
    } else {
      __m128i* at = reinterpret_cast<__m128i*>(d);
      if constexpr (Mix) v = MixInto(To::Unpack(_mm512_zextsi128_si512(_mm_load_si128(at))), v);
      _mm_store_si128(at, _mm512_castsi512_si128(To::Pack(v)));
    }
  }

  // A mix reads back what the call before it may have written a moment earlier (the same ring again, a
  // client's next buffer). A read of bytes still on their way from a store waits for them unless it
  // matches one plain store exactly, so every access here is one that never straddles a cache line: a
  // destination on 16 bytes is brought to a line with a 16- and a 32-byte piece, whole lines follow, and
  // the end is pieces again where it falls on 16 bytes (masked otherwise).
  static void DenseOnLines(BYTE* destination, const BYTE* source, SIZE_T n) {
    constexpr SIZE_T kLine = kLanes * db;
    const SIZE_T bytes = n * db;
    SIZE_T done = (kLine - reinterpret_cast<UINT_PTR>(destination) % kLine) % kLine;  // the head's bytes
    if (done & 16) PutPiece(destination, From::LoadFirst(source, 16 / db), 16);
    if (done & 32) PutPiece(destination + (done & 16), From::LoadFirst(source + (done & 16) / db * sb, 32 / db), 32);
    for (; done / db + From::kAhead <= n; done += kLine) {
      PutFirst(destination + done, From::LoadAllAhead(source + done / db * sb), kLanes);
    }
    for (; done + kLine <= bytes; done += kLine) {
      PutFirst(destination + done, From::LoadFirst(source + done / db * sb, kLanes), kLanes);
    }
    const SIZE_T rest = bytes - done;
    if (rest % 16 != 0) {
      PutFirst(destination + done, From::LoadFirst(source + done / db * sb, rest / db), rest / db);
      return;
    }
    if (rest & 32) {
      PutPiece(destination + done, From::LoadFirst(source + done / db * sb, 32 / db), 32);
      done += 32;
    }
    if (rest & 16) PutPiece(destination + done, From::LoadFirst(source + done / db * sb, 16 / db), 16);
  }

  static void Dense(BYTE* destination, const BYTE* source, SIZE_T n) {
    if constexpr (Mix && (db == 2 || db == 4)) {
      // From two lines on: a shorter run is one or two masked groups whatever it does.
      if (reinterpret_cast<UINT_PTR>(destination) % 16 == 0 && n >= 2 * kLanes) {
        DenseOnLines(destination, source, n);
        return;
      }
    }
    SIZE_T i = 0;
    // A store across two cache lines costs two: a short first group brings the destination to a multiple
    // of a group's bytes, which never straddle a line, where its samples can (2 and 4 bytes, on their own
    // alignment). A short run (a 96-frame batch) goes without: there the masked first group costs more
    // than the few split stores it saves.
    if constexpr (db != 3) {
      constexpr SIZE_T kGroupBytes = kLanes * db;
      const UINT_PTR address = reinterpret_cast<UINT_PTR>(destination);
      if (n >= kAlignFrom && address % db == 0 && address % kGroupBytes != 0) {
        SIZE_T head = Least((kGroupBytes - address % kGroupBytes) / db, n);
        PutFirst(destination, From::LoadFirst(source, head), head);
        i = head;
      }
    }
    for (; i + From::kAhead <= n; i += kLanes) {
      PutFirst(destination + i * db, From::LoadAllAhead(source + i * sb), kLanes);
    }
    for (; i + kLanes <= n; i += kLanes) {
      PutFirst(destination + i * db, From::LoadFirst(source + i * sb, kLanes), kLanes);
    }
    if (i < n) PutFirst(destination + i * db, From::LoadFirst(source + i * sb, n - i), n - i);
  }

  // One channel of a stereo source: frame f's sample is the source's sample 2f. A group reads the sample
  // after its last frame's too, where that is the next frame's; the run's last frame is read alone.
  static void FromStereo(BYTE* destination, const BYTE* source, SIZE_T frames) {
    SIZE_T f = 0;
    for (; f + kLanes < frames; f += kLanes) {
      const BYTE* s = source + 2 * f * sb;
      PutFirst(destination + f * db,
               _mm512_permutex2var_epi32(From::LoadAll(s), Indices(kEven), From::LoadAll(s + kLanes * sb)), kLanes);
    }
    SIZE_T n = frames - f;  // 1 to 16
    const BYTE* s = source + 2 * f * sb;
    __m512i first = From::LoadFirst(s, Least(2 * n - 1, kLanes));
    __m512i second = n > kLanes / 2 ? From::LoadFirst(s + kLanes * sb, 2 * n - 1 - kLanes) : _mm512_setzero_si512();
    PutFirst(destination + f * db, _mm512_permutex2var_epi32(first, Indices(kEven), second), n);
  }

  // A mono source into one channel of a stereo destination: only the even samples' bytes are read and
  // written, the other channel's are left alone.
  static void IntoStereo(BYTE* destination, const BYTE* source, SIZE_T frames) {
    const __mmask64 mine = To::P::kTable.evenSamples;
    for (SIZE_T f = 0; f < frames; f += kLanes) {
      SIZE_T n = Least(frames - f, kLanes);
      __m512i v = From::LoadFirst(source + f * sb, n);
      BYTE* d = destination + 2 * f * db;
      // Frame k's sample goes to lane 2k of the first or second sixteen.
      Put(d, _mm512_permutexvar_epi32(Indices(kInterleaveLow), v), mine & FirstBytes(Least(2 * n - 1, kLanes) * db));
      if (n > kLanes / 2) {
        Put(d + kLanes * db, _mm512_permutexvar_epi32(Indices(kInterleaveHigh), v),
            mine & FirstBytes((2 * (n - kLanes / 2) - 1) * db));
      }
    }
  }
};

// A device's stereo plane and a client's two per-channel buffers, both channels in one pass: each side is
// read and written once.
template <LONG S, LONG D, bool Mix>
struct SplitRun {
  typedef Avx512Run<S, D, Mix> Run;

  // n frames (1 to 16) from the stereo samples at s.
  static void Group(BYTE* left, BYTE* right, const BYTE* s, SIZE_T n) {
    __m512i first = Run::From::LoadFirst(s, Least(2 * n, kLanes));
    __m512i second =
        n > kLanes / 2 ? Run::From::LoadFirst(s + kLanes * Run::sb, 2 * n - kLanes) : _mm512_setzero_si512();
    Run::PutFirst(left, _mm512_permutex2var_epi32(first, Indices(kEven), second), n);
    Run::PutFirst(right, _mm512_permutex2var_epi32(first, Indices(kOdd), second), n);
  }

  static void Convert(BYTE* const* destinations, const BYTE* const* sources, ULONG frames) {
    // Taken out of the tables once: the stores could alias them, so the compiler would read them again.
    BYTE* const left = destinations[0];
    BYTE* const right = destinations[1];
    const BYTE* const source = sources[0];
    SIZE_T f = 0;
    for (; f + kLanes <= frames; f += kLanes) {
      Group(left + f * Run::db, right + f * Run::db, source + 2 * f * Run::sb, kLanes);
    }
    if (f < frames) {
      Group(left + f * Run::db, right + f * Run::db, source + 2 * f * Run::sb, frames - f);
    }
  }
};

template <LONG S, LONG D, bool Mix>
struct JoinRun {
  typedef Avx512Run<S, D, Mix> Run;

  // n frames (1 to 16) into the stereo samples at d.
  static void Group(BYTE* d, const BYTE* left, const BYTE* right, SIZE_T n) {
    __m512i l = Run::From::LoadFirst(left, n);
    __m512i r = Run::From::LoadFirst(right, n);
    Run::PutFirst(d, _mm512_permutex2var_epi32(l, Indices(kInterleaveLow), r), Least(2 * n, kLanes));
    if (n > kLanes / 2) {
      Run::PutFirst(d + kLanes * Run::db, _mm512_permutex2var_epi32(l, Indices(kInterleaveHigh), r), 2 * n - kLanes);
    }
  }

  static void Convert(BYTE* const* destinations, const BYTE* const* sources, ULONG frames) {
    // Taken out of the tables once (see SplitRun).
    BYTE* const destination = destinations[0];
    const BYTE* const left = sources[0];
    const BYTE* const right = sources[1];
    SIZE_T f = 0;
    // The stereo destination brought to a group's alignment first, as a dense run's (the render ring's
    // frames start on their own size).
    if constexpr (Run::db != 3) {
      constexpr SIZE_T kGroupBytes = kLanes * Run::db;
      const UINT_PTR address = reinterpret_cast<UINT_PTR>(destination);
      if (address % (2 * Run::db) == 0 && address % kGroupBytes != 0) {
        f = Least((kGroupBytes - address % kGroupBytes) / (2 * Run::db), frames);
        Group(destination, left, right, f);
      }
    }
    for (; f + kLanes <= frames; f += kLanes) {
      Group(destination + 2 * f * Run::db, left + f * Run::sb, right + f * Run::sb, kLanes);
    }
    if (f < frames) {
      Group(destination + 2 * f * Run::db, left + f * Run::sb, right + f * Run::sb, frames - f);
    }
  }
};

constexpr conversion::ConverterTable kAvx512 = MakeConverterTable<Avx512Run>();
constexpr conversion::PairTable kAvx512Splits = MakeConverterTable<SplitRun, conversion::PairTable>();
constexpr conversion::PairTable kAvx512Joins = MakeConverterTable<JoinRun, conversion::PairTable>();

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

namespace conversion {

const ConverterTable* Avx512Table() {
  // May run before the run-time library's own constructors have looked at the processor.
  static const bool offered = (__builtin_cpu_init(), __builtin_cpu_supports("avx512f") &&
                                                         __builtin_cpu_supports("avx512bw") &&
                                                         __builtin_cpu_supports("avx512vbmi"));
  return offered ? &kAvx512 : nullptr;
}

const PairTable* Avx512Splits() { return Avx512Table() != nullptr ? &kAvx512Splits : nullptr; }

const PairTable* Avx512Joins() { return Avx512Table() != nullptr ? &kAvx512Joins : nullptr; }

}  // namespace conversion

#else

#include "WideConversion.h"

namespace conversion {

const ConverterTable* Avx512Table() { return nullptr; }
const PairTable* Avx512Splits() { return nullptr; }
const PairTable* Avx512Joins() { return nullptr; }

}  // namespace conversion

#endif
