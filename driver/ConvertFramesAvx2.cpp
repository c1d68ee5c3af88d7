// The 256-bit conversion pass: eight samples per vector, packed 24-bit forms and byte orders moved with one
// byte shuffle per 128-bit half, 16-bit forms narrowed with one pack. Built for AVX2 here alone (the rest of
// the driver keeps the baseline instruction set) and used only where the processor reports AVX2.
//
// Like the portable pass, no access touches a byte outside the samples it converts: loads that would read
// past the run's last sample, and every tail shorter than a vector, go through the portable pass, and
// single-channel stores into a stereo frame write their own samples only (masked stores).
#include <ntddk.h>
#include <string.h>

#include "ConvertFrames.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

// Everything below, the shared codecs included, is compiled for AVX2; it all has internal linkage, so no
// other file can end up calling these instructions on a processor without them.
// clang has no target pragma of its own and takes the target as an attribute on each function.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "SampleCodecs.h"
#include "WideConversion.h"

namespace {

typedef INT32 Oct __attribute__((vector_size(32)));
typedef UINT32 UOct __attribute__((vector_size(32)));

// Byte-shuffle patterns, the same in both 128-bit halves; -1 (0x80) writes a zero byte.
#define SHUFFLE(...) _mm256_setr_epi8(__VA_ARGS__, __VA_ARGS__)
// Packed 3-byte samples (12 bytes in a half) into the upper three bytes of four 32-bit samples, kept or
// reversed in order; and the way back, the twelve bytes low in the half.
#define UNPACK_24 SHUFFLE(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11)
#define UNPACK_24_REVERSED SHUFFLE(-1, 2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9)
#define PACK_24 SHUFFLE(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1)
#define PACK_24_REVERSED SHUFFLE(3, 2, 1, 7, 6, 5, 11, 10, 9, 15, 14, 13, -1, -1, -1, -1)
// AM824 <-> canonical: the three audio bytes trade ends, the label byte becomes zero (both ways).
#define SWAP_AM824 SHUFFLE(-1, 3, 2, 1, -1, 7, 6, 5, -1, 11, 10, 9, -1, 15, 14, 13)

// Two 16-byte loads into one vector, the second into the upper half.
inline __m256i LoadHalves(const BYTE* low, const BYTE* high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// Writes the low twelve bytes of each half as 24 contiguous bytes.
inline void StorePacked24(BYTE* p, __m256i halves) {
  __m256i joined = _mm256_permutevar8x32_epi32(halves, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(joined));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm256_extracti128_si256(joined, 1));
}

// Eight samples of a form to and from canonical values. `kLoadSlack` is how many bytes past the eighth
// sample Load8 reads; a run uses it only where those bytes are still its own.
template <LONG Form>
struct Wide {
  // Forms without a shuffle of their own: two portable loads and stores.
  static constexpr SIZE_T kLoadSlack = 0;
  static __m256i Load8(const BYTE* p) {
    constexpr SIZE_T b = Codec<Form>::kBytes;
    return _mm256_setr_m128i((__m128i)Codec<Form>::Load4(p), (__m128i)Codec<Form>::Load4(p + 4 * b));
  }
  static void Store8(BYTE* p, __m256i v) {
    constexpr SIZE_T b = Codec<Form>::kBytes;
    Codec<Form>::Store4(p, (Quad)_mm256_castsi256_si128(v));
    Codec<Form>::Store4(p + 4 * b, (Quad)_mm256_extracti128_si256(v, 1));
  }
};

template <>
struct Wide<SAMPLE_FORM_INT16> {
  static constexpr SIZE_T kLoadSlack = 0;
  static __m256i Load8(const BYTE* p) {
    return _mm256_slli_epi32(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), 16);
  }
  // The shifted values fit 16 bits, so the saturating pack is exact; the pack works per half, so the two
  // halves' results are joined from quadwords 0 and 2.
  static void Store8(BYTE* p, __m256i v) {
    __m256i high = _mm256_srai_epi32(v, 16);
    __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(high, high), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
  }
};

template <>
struct Wide<SAMPLE_FORM_INT24> {
  static constexpr SIZE_T kLoadSlack = 4;  // 16-byte loads at 0 and 12 read up to byte 27 of 24
  static __m256i Load8(const BYTE* p) { return _mm256_shuffle_epi8(LoadHalves(p, p + 12), UNPACK_24); }
  static void Store8(BYTE* p, __m256i v) { StorePacked24(p, _mm256_shuffle_epi8(v, PACK_24)); }
};

template <>
struct Wide<SAMPLE_FORM_INT24_BE> {
  static constexpr SIZE_T kLoadSlack = 4;
  static __m256i Load8(const BYTE* p) { return _mm256_shuffle_epi8(LoadHalves(p, p + 12), UNPACK_24_REVERSED); }
  static void Store8(BYTE* p, __m256i v) { StorePacked24(p, _mm256_shuffle_epi8(v, PACK_24_REVERSED)); }
};

template <>
struct Wide<SAMPLE_FORM_INT32> {
  static constexpr SIZE_T kLoadSlack = 0;
  static __m256i Decode(__m256i raw) { return raw; }
  static __m256i Encode(__m256i v) { return v; }
  static __m256i Load8(const BYTE* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void Store8(BYTE* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
};

template <>
struct Wide<SAMPLE_FORM_AM824> {
  static constexpr SIZE_T kLoadSlack = 0;
  static __m256i Decode(__m256i raw) { return _mm256_shuffle_epi8(raw, SWAP_AM824); }
  static __m256i Encode(__m256i v) {
    return _mm256_or_si256(_mm256_shuffle_epi8(v, SWAP_AM824),
                           _mm256_set1_epi32(static_cast<int>(Codec<SAMPLE_FORM_AM824>::kAudioLabel)));
  }
  static __m256i Load8(const BYTE* p) { return Decode(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))); }
  static void Store8(BYTE* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), Encode(v)); }
};

// Mixes rarely reach full scale: the plain sum serves unless one of the eight overflowed.
inline __m256i MixInto(__m256i destination, __m256i v) {
  __m256i sum = _mm256_add_epi32(destination, v);
  __m256i overflow = _mm256_and_si256(_mm256_xor_si256(destination, sum), _mm256_xor_si256(v, sum));
  if (_mm256_testz_si256(overflow, _mm256_set1_epi32(INT32_MIN))) return sum;
  return (__m256i)SaturatingAdd<Oct, UOct>((Oct)destination, (Oct)v);
}

// Samples 0, 2, 4 .. 14 of sixteen held in two vectors.
inline __m256i EvenSamples(__m256i first, __m256i second) {
  __m256 picked = _mm256_shuffle_ps(_mm256_castsi256_ps(first), _mm256_castsi256_ps(second), _MM_SHUFFLE(2, 0, 2, 0));
  return _mm256_permute4x64_epi64(_mm256_castps_si256(picked), _MM_SHUFFLE(3, 1, 2, 0));
}

// Samples 1, 3, 5 .. 15 of sixteen held in two vectors.
inline __m256i OddSamples(__m256i first, __m256i second) {
  __m256 picked = _mm256_shuffle_ps(_mm256_castsi256_ps(first), _mm256_castsi256_ps(second), _MM_SHUFFLE(3, 1, 3, 1));
  return _mm256_permute4x64_epi64(_mm256_castps_si256(picked), _MM_SHUFFLE(3, 1, 2, 0));
}

// Groups of `group` samples that fit `samples` samples of `bytes` bytes when each group reads `slack`
// bytes more than its own.
inline SIZE_T WholeGroups(SIZE_T samples, SIZE_T group, SIZE_T bytes, SIZE_T slack) {
  SIZE_T available = samples * bytes;
  SIZE_T groupBytes = group * bytes;
  return available < groupBytes + slack ? 0 : (available - slack) / groupBytes;
}

inline SIZE_T Least(SIZE_T a, SIZE_T b) { return a < b ? a : b; }

template <LONG S, LONG D, bool Mix>
struct Avx2Run {
  static constexpr SIZE_T sb = Codec<S>::kBytes;
  static constexpr SIZE_T db = Codec<D>::kBytes;

  static void Convert(BYTE* destination, const BYTE* source, const Layout& layout) {
    if (layout.sourceStep == layout.channels * sb && layout.destinationStep == layout.channels * db) {
      Dense(destination, source, static_cast<SIZE_T>(layout.frames) * layout.channels);
    } else if (layout.channels == 1 && layout.sourceStep == 2 * sb && layout.destinationStep == db) {
      FromStereo(destination, source, layout);
    } else if constexpr (db == 4) {
      if (layout.channels == 1 && layout.sourceStep == sb && layout.destinationStep == 2 * db) {
        IntoStereo(destination, source, layout);
      } else {
        PortableRun<S, D, Mix>::Convert(destination, source, layout);
      }
    } else {
      PortableRun<S, D, Mix>::Convert(destination, source, layout);
    }
  }

  // Groups of eight that a dense destination of `samples` samples takes: a mix reads it too.
  static SIZE_T DestinationGroups(SIZE_T samples) {
    return Mix ? WholeGroups(samples, 8, db, Wide<D>::kLoadSlack) : samples / 8;
  }

  static __m256i Converted(BYTE* d, __m256i v) {
    if constexpr (Mix) v = MixInto(Wide<D>::Load8(d), v);
    return v;
  }

  // Then the tail as a one-channel dense run of the portable pass.
  static void Dense(BYTE* destination, const BYTE* source, SIZE_T n) {
    SIZE_T groups = Least(WholeGroups(n, 8, sb, Wide<S>::kLoadSlack), DestinationGroups(n));
    for (SIZE_T g = 0; g < groups; ++g) {
      BYTE* d = destination + g * 8 * db;
      Wide<D>::Store8(d, Converted(d, Wide<S>::Load8(source + g * 8 * sb)));
    }
    Tail(destination, source, groups * 8, n, sb, db);
  }

  // One channel of a stereo source: sixteen samples read, the eight of this channel kept. The source's
  // last sample here is the last frame's first, so a group must end one sample short of the full frames.
  static void FromStereo(BYTE* destination, const BYTE* source, const Layout& layout) {
    SIZE_T samples = 2 * static_cast<SIZE_T>(layout.frames) - 1;
    SIZE_T groups = Least(WholeGroups(samples, 16, sb, Wide<S>::kLoadSlack), DestinationGroups(layout.frames));
    for (SIZE_T g = 0; g < groups; ++g) {
      const BYTE* s = source + g * 16 * sb;
      BYTE* d = destination + g * 8 * db;
      Wide<D>::Store8(d, Converted(d, EvenSamples(Wide<S>::Load8(s), Wide<S>::Load8(s + 8 * sb))));
    }
    Tail(destination, source, groups * 8, layout.frames, 2 * sb, db);
  }

  // A mono source into one channel of a stereo destination of 4-byte samples: the other channel's samples
  // are neither read nor written.
  static void IntoStereo(BYTE* destination, const BYTE* source, const Layout& layout) {
    const __m256i mine = _mm256_setr_epi32(-1, 0, -1, 0, -1, 0, -1, 0);
    const __m256i lowFrames = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    const __m256i highFrames = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
    SIZE_T groups = WholeGroups(layout.frames, 8, sb, Wide<S>::kLoadSlack);
    for (SIZE_T g = 0; g < groups; ++g) {
      __m256i v = Wide<S>::Load8(source + g * 8 * sb);
      auto* d = reinterpret_cast<int*>(destination + g * 16 * db);
      __m256i low = _mm256_permutevar8x32_epi32(v, lowFrames);
      __m256i high = _mm256_permutevar8x32_epi32(v, highFrames);
      if constexpr (Mix) {
        low = MixInto(Wide<D>::Decode(_mm256_maskload_epi32(d, mine)), low);
        high = MixInto(Wide<D>::Decode(_mm256_maskload_epi32(d + 8, mine)), high);
      }
      _mm256_maskstore_epi32(d, mine, Wide<D>::Encode(low));
      _mm256_maskstore_epi32(d + 8, mine, Wide<D>::Encode(high));
    }
    Tail(destination, source, groups * 8, layout.frames, sb, 2 * db);
  }

  // Samples `done` to `count` (with the given steps) as a one-channel run of the portable pass.
  static void Tail(BYTE* destination, const BYTE* source, SIZE_T done, SIZE_T count, SIZE_T sourceStep,
                   SIZE_T destinationStep) {
    if (done == count) return;
    Layout tail = {sourceStep, destinationStep, 1, static_cast<ULONG>(count - done)};
    PortableRun<S, D, Mix>::Convert(destination + done * destinationStep, source + done * sourceStep, tail);
  }
};

// A device's stereo plane and a client's two per-channel buffers, both channels in one pass: each side is
// read and written once, where two one-channel runs read the stereo side twice and write it masked.
template <LONG S, LONG D, bool Mix>
struct SplitRun {
  typedef Avx2Run<S, D, Mix> Run;

  static void Convert(BYTE* const* destinations, const BYTE* const* sources, ULONG frames) {
    // Taken out of the tables once: the stores could alias them, so the compiler would read them again.
    const BYTE* const source = sources[0];
    BYTE* const leftPlane = destinations[0];
    BYTE* const rightPlane = destinations[1];
    SIZE_T groups = Least(WholeGroups(2 * static_cast<SIZE_T>(frames), 16, Run::sb, Wide<S>::kLoadSlack),
                          Run::DestinationGroups(frames));
    for (SIZE_T g = 0; g < groups; ++g) {
      const BYTE* s = source + g * 16 * Run::sb;
      __m256i first = Wide<S>::Load8(s);
      __m256i second = Wide<S>::Load8(s + 8 * Run::sb);
      BYTE* left = leftPlane + g * 8 * Run::db;
      BYTE* right = rightPlane + g * 8 * Run::db;
      Wide<D>::Store8(left, Run::Converted(left, EvenSamples(first, second)));
      Wide<D>::Store8(right, Run::Converted(right, OddSamples(first, second)));
    }
    for (SIZE_T c = 0; c < 2; ++c) {
      Run::Tail(destinations[c], source + c * Run::sb, groups * 8, frames, 2 * Run::sb, Run::db);
    }
  }
};

template <LONG S, LONG D, bool Mix>
struct JoinRun {
  typedef Avx2Run<S, D, Mix> Run;

  static void Convert(BYTE* const* destinations, const BYTE* const* sources, ULONG frames) {
    // Taken out of the tables once (see SplitRun).
    BYTE* const destination = destinations[0];
    const BYTE* const leftPlane = sources[0];
    const BYTE* const rightPlane = sources[1];
    SIZE_T samples = 2 * static_cast<SIZE_T>(frames);
    SIZE_T groups = Least(WholeGroups(frames, 8, Run::sb, Wide<S>::kLoadSlack),
                          Mix ? WholeGroups(samples, 16, Run::db, Wide<D>::kLoadSlack) : samples / 16);
    for (SIZE_T g = 0; g < groups; ++g) {
      __m256i left = Wide<S>::Load8(leftPlane + g * 8 * Run::sb);
      __m256i right = Wide<S>::Load8(rightPlane + g * 8 * Run::sb);
      // Frames 0, 1, 4, 5 and 2, 3, 6, 7 of the eight; the lanes' halves put them in order.
      __m256i low = _mm256_unpacklo_epi32(left, right);
      __m256i high = _mm256_unpackhi_epi32(left, right);
      BYTE* d = destination + g * 16 * Run::db;
      Wide<D>::Store8(d, Run::Converted(d, _mm256_permute2x128_si256(low, high, 0x20)));
      Wide<D>::Store8(d + 8 * Run::db, Run::Converted(d + 8 * Run::db, _mm256_permute2x128_si256(low, high, 0x31)));
    }
    for (SIZE_T c = 0; c < 2; ++c) {
      Run::Tail(destination + c * Run::db, sources[c], groups * 8, frames, Run::sb, 2 * Run::db);
    }
  }
};

constexpr conversion::ConverterTable kAvx2 = MakeConverterTable<Avx2Run>();
constexpr conversion::PairTable kAvx2Splits = MakeConverterTable<SplitRun, conversion::PairTable>();
constexpr conversion::PairTable kAvx2Joins = MakeConverterTable<JoinRun, conversion::PairTable>();

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace conversion {

const ConverterTable* Avx2Table() {
  // May run before the run-time library's own constructors have looked at the processor.
  static const bool offered = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return offered ? &kAvx2 : nullptr;
}

const PairTable* Avx2Splits() { return Avx2Table() != nullptr ? &kAvx2Splits : nullptr; }

const PairTable* Avx2Joins() { return Avx2Table() != nullptr ? &kAvx2Joins : nullptr; }

}  // namespace conversion

#else

#include "WideConversion.h"

namespace conversion {

const ConverterTable* Avx2Table() { return nullptr; }
const PairTable* Avx2Splits() { return nullptr; }
const PairTable* Avx2Joins() { return nullptr; }

}  // namespace conversion

#endif
