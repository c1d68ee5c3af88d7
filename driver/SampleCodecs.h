// The per-form readers and writers that every conversion pass is built from, and the table that maps a
// pair of forms to a pass's run. Internal to ConvertFrames.cpp and the wider passes beside it: each includes
// this inside its own instruction-set setting, and everything here but the plain records has internal
// linkage, so no pass ever runs another's instructions.
#pragma once

#include <ntddk.h>
#include <string.h>

#include "ConvertFrames.h"

namespace conversion {

struct Layout {
  SIZE_T sourceStep;       // bytes from one source frame to the next
  SIZE_T destinationStep;  // bytes from one destination frame to the next
  ULONG channels;
  ULONG frames;
};

// A run's fields go as arguments, each in a register: a 96-frame call is short enough that passing them
// through memory shows. It returns S_OK, so ConvertFrames can end in a jump to it.
typedef HRESULT (*Converter)(BYTE* destination, const BYTE* source, SIZE_T sourceStep, SIZE_T destinationStep,
                             ULONG channels, ULONG frames);

// The tables are indexed by the two form codes plus four as a call gives them, one load with no mapping
// first; the codes that are no form (-1, 0, 1) have null rows and columns.
constexpr int kFormCodes = 9;

struct ConverterTable {
  Converter copy[kFormCodes][kFormCodes];
  Converter mix[kFormCodes][kFormCodes];
};

// Two one-channel runs against one two-channel run of `frames` frames: a split reads the stereo run at
// sources[0] into destinations[0] and [1], a join writes sources[0] and [1] into the stereo run at
// destinations[0]. The two sides are dense (one or two samples a frame).
typedef void (*PairConverter)(BYTE* const* destinations, const BYTE* const* sources, ULONG frames);

struct PairTable {
  PairConverter copy[kFormCodes][kFormCodes];
  PairConverter mix[kFormCodes][kFormCodes];
};

// A form code's index into the tables; only valid forms are ever looked up.
constexpr int CodeIndex(LONG form) { return form + 4; }

}  // namespace conversion

namespace {

using conversion::Layout;

// Every form is read into one canonical value: a signed 32-bit sample, left-justified (16-bit audio in the
// upper 16 bits, 24-bit audio in the upper 24). Narrowing keeps the upper bits, widening fills zeros, so
// each pair's rule follows from one reader and one writer per form. Mixing adds canonical values with
// saturation; since the narrower destination's unused low bits are zero, saturating the 32-bit sum and then
// narrowing equals saturating in the destination's own width.
//
// The portable pass takes dense runs four samples at a time as one 128-bit vector (the compiler's vector
// extension: SSE2 here, the native vector unit elsewhere). Every access touches exactly the samples' own
// bytes, so a run never reads or writes past either buffer.

typedef INT32 Quad __attribute__((vector_size(16)));
typedef UINT32 UQuad __attribute__((vector_size(16)));
typedef UINT64 Pair64 __attribute__((vector_size(16)));
typedef UINT16 Quad16 __attribute__((vector_size(8)));

template <typename T>
inline T LoadAs(const BYTE* p) {
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
inline void StoreAs(BYTE* p, T v) {
  memcpy(p, &v, sizeof v);
}

// For forms without a vector reader: four single reads gathered into one vector.
template <typename Codec>
struct ByFour {
  static Quad Load4(const BYTE* p) {
    constexpr SIZE_T b = Codec::kBytes;
    return Quad{Codec::Load(p), Codec::Load(p + b), Codec::Load(p + 2 * b), Codec::Load(p + 3 * b)};
  }
  static void Store4(BYTE* p, Quad v) {
    for (int k = 0; k < 4; ++k) {
      Codec::Store(p + k * Codec::kBytes, v[k]);
    }
  }
};

template <LONG Form>
struct Codec;

template <>
struct Codec<SAMPLE_FORM_INT16> {
  static constexpr SIZE_T kBytes = 2;
  static INT32 Load(const BYTE* p) { return static_cast<INT32>(static_cast<UINT32>(LoadAs<UINT16>(p)) << 16); }
  static void Store(BYTE* p, INT32 v) { StoreAs(p, static_cast<UINT16>(static_cast<UINT32>(v) >> 16)); }
  static Quad Load4(const BYTE* p) { return __builtin_convertvector(LoadAs<Quad16>(p), Quad) << 16; }
  static void Store4(BYTE* p, Quad v) { StoreAs(p, __builtin_convertvector((UQuad)v >> 16, Quad16)); }
};

// One packed 24-bit sample is read as a 2-byte and a 1-byte access, so reading the last sample of a buffer
// never touches the byte after it. Four samples are twelve bytes: two overlapping 8-byte reads give bytes
// 0..7 and 6..11 (the second shifted down), and within each 64-bit lane the two samples move to the upper
// three bytes of their 32-bit halves.
template <>
struct Codec<SAMPLE_FORM_INT24> {
  static constexpr SIZE_T kBytes = 3;
  static constexpr Pair64 kLowSample = {0x00000000FFFFFF00ull, 0x00000000FFFFFF00ull};
  static constexpr Pair64 kHighSample = {0xFFFFFF0000000000ull, 0xFFFFFF0000000000ull};
  static INT32 Load(const BYTE* p) {
    return static_cast<INT32>((static_cast<UINT32>(LoadAs<UINT16>(p)) << 8) | (static_cast<UINT32>(p[2]) << 24));
  }
  static void Store(BYTE* p, INT32 v) {
    UINT32 u = static_cast<UINT32>(v);
    StoreAs(p, static_cast<UINT16>(u >> 8));
    p[2] = static_cast<BYTE>(u >> 24);
  }
  static Quad Load4(const BYTE* p) {
    Pair64 x = {LoadAs<UINT64>(p), LoadAs<UINT64>(p + 4) >> 16};
    return (Quad)(((x << 8) & kLowSample) | ((x << 16) & kHighSample));
  }
  static void Store4(BYTE* p, Quad v) {
    Pair64 x = (Pair64)v;
    Pair64 packed = ((x & kLowSample) >> 8) | ((x & kHighSample) >> 16);
    StoreAs(p, packed[0] | (packed[1] << 48));
    StoreAs(p + 8, static_cast<UINT32>(packed[1] >> 16));
  }
};

template <>
struct Codec<SAMPLE_FORM_INT32> {
  static constexpr SIZE_T kBytes = 4;
  static INT32 Load(const BYTE* p) { return LoadAs<INT32>(p); }
  static void Store(BYTE* p, INT32 v) { StoreAs(p, v); }
  static Quad Load4(const BYTE* p) { return LoadAs<Quad>(p); }
  static void Store4(BYTE* p, Quad v) { StoreAs(p, v); }
};

template <>
struct Codec<SAMPLE_FORM_INT16_BE> : ByFour<Codec<SAMPLE_FORM_INT16_BE>> {
  static constexpr SIZE_T kBytes = 2;
  static INT32 Load(const BYTE* p) {
    return static_cast<INT32>((static_cast<UINT32>(p[0]) << 24) | (static_cast<UINT32>(p[1]) << 16));
  }
  static void Store(BYTE* p, INT32 v) {
    UINT32 u = static_cast<UINT32>(v);
    p[0] = static_cast<BYTE>(u >> 24);
    p[1] = static_cast<BYTE>(u >> 16);
  }
};

template <>
struct Codec<SAMPLE_FORM_INT24_BE> : ByFour<Codec<SAMPLE_FORM_INT24_BE>> {
  static constexpr SIZE_T kBytes = 3;
  static INT32 Load(const BYTE* p) {
    return static_cast<INT32>((static_cast<UINT32>(p[0]) << 24) | (static_cast<UINT32>(p[1]) << 16) |
                              (static_cast<UINT32>(p[2]) << 8));
  }
  static void Store(BYTE* p, INT32 v) {
    UINT32 u = static_cast<UINT32>(v);
    p[0] = static_cast<BYTE>(u >> 24);
    p[1] = static_cast<BYTE>(u >> 16);
    p[2] = static_cast<BYTE>(u >> 8);
  }
};

// AM824: the label byte is dropped when reading; every written quadlet carries the audio label. As a
// little-endian word the quadlet is {label, bits 31..24, bits 23..16, bits 15..8} of the canonical value:
// bits 23..16 stay in place and two bytes trade places, plain shifts and masks on scalars and vectors alike.
template <>
struct Codec<SAMPLE_FORM_AM824> {
  static constexpr SIZE_T kBytes = 4;
  static constexpr UINT32 kAudioLabel = 0x40;
  template <typename W>
  static W ToCanonical(W w) {
    return ((w << 16) & 0xFF000000u) | (w & 0x00FF0000u) | ((w >> 16) & 0x0000FF00u);
  }
  template <typename W>
  static W ToQuadlet(W u) {
    return kAudioLabel | ((u >> 16) & 0x0000FF00u) | (u & 0x00FF0000u) | ((u << 16) & 0xFF000000u);
  }
  static INT32 Load(const BYTE* p) { return static_cast<INT32>(ToCanonical(LoadAs<UINT32>(p))); }
  static void Store(BYTE* p, INT32 v) { StoreAs(p, ToQuadlet(static_cast<UINT32>(v))); }
  static Quad Load4(const BYTE* p) { return (Quad)ToCanonical(LoadAs<UQuad>(p)); }
  static void Store4(BYTE* p, Quad v) { StoreAs(p, ToQuadlet((UQuad)v)); }
};

// Branch-free, one body for a sample and for a vector of four: on overflow both operands have the sign the
// sum lacks, and the result is the limit on the side of the first operand's sign.
template <typename S, typename U>
inline S SaturatingAdd(S a, S b) {
  U ua = (U)a, ub = (U)b;
  U sum = ua + ub;
  U overflow = (U)((S)((ua ^ sum) & (ub ^ sum)) >> 31);
  U limit = (ua >> 31) + 0x7FFFFFFFu;
  return (S)((sum & ~overflow) | (limit & overflow));
}

template <LONG S, LONG D, bool Mix>
inline void ConvertSample(BYTE* d, const BYTE* s) {
  INT32 v = Codec<S>::Load(s);
  if constexpr (Mix) {
    v = SaturatingAdd<INT32, UINT32>(Codec<D>::Load(d), v);
  }
  Codec<D>::Store(d, v);
}

template <LONG S, LONG D, bool Mix>
inline void ConvertQuad(BYTE* d, const BYTE* s) {
  Quad v = Codec<S>::Load4(s);
  if constexpr (Mix) {
    v = SaturatingAdd<Quad, UQuad>(Codec<D>::Load4(d), v);
  }
  Codec<D>::Store4(d, v);
}

template <LONG S, LONG D, bool Mix, SIZE_T SourceStep, SIZE_T DestinationStep>
void SingleChannelRun(BYTE* destination, const BYTE* source, SIZE_T frames) {
  for (SIZE_T f = 0; f < frames; ++f) {
    ConvertSample<S, D, Mix>(destination + f * DestinationStep, source + f * SourceStep);
  }
}

template <LONG S, LONG D, bool Mix>
void SingleChannelRun(BYTE* destination, const BYTE* source, SIZE_T frames, SIZE_T sourceStep,
                      SIZE_T destinationStep) {
  for (SIZE_T f = 0; f < frames; ++f) {
    ConvertSample<S, D, Mix>(destination + f * destinationStep, source + f * sourceStep);
  }
}

// The portable pass: dense runs four samples at a time, single channels as the compiler vectorises them,
// anything else sample by sample. The wider passes finish their runs' tails with it.
template <LONG S, LONG D, bool Mix>
struct PortableRun {
  static void Convert(BYTE* destination, const BYTE* source, const Layout& layout);
};

template <LONG S, LONG D, bool Mix>
void PortableRun<S, D, Mix>::Convert(BYTE* destination, const BYTE* source, const Layout& layout) {
  constexpr SIZE_T sb = Codec<S>::kBytes;
  constexpr SIZE_T db = Codec<D>::kBytes;
  if (layout.sourceStep == layout.channels * sb && layout.destinationStep == layout.channels * db) {
    // Both sides dense: one straight run of samples.
    SIZE_T n = static_cast<SIZE_T>(layout.frames) * layout.channels;
    SIZE_T groups = n / 4;
    for (SIZE_T g = 0; g < groups; ++g) {
      ConvertQuad<S, D, Mix>(destination + g * 4 * db, source + g * 4 * sb);
    }
    for (SIZE_T i = groups * 4; i < n; ++i) {
      ConvertSample<S, D, Mix>(destination + i * db, source + i * sb);
    }
    return;
  }
  if (layout.channels == 1) {
    // One channel out of or into a stereo frame is how per-channel buffers meet the device's stereo
    // stream; with the steps known the compiler can vectorise those two.
    if (layout.sourceStep == 2 * sb && layout.destinationStep == db) {
      SingleChannelRun<S, D, Mix, 2 * sb, db>(destination, source, layout.frames);
    } else if (layout.sourceStep == sb && layout.destinationStep == 2 * db) {
      SingleChannelRun<S, D, Mix, sb, 2 * db>(destination, source, layout.frames);
    } else {
      SingleChannelRun<S, D, Mix>(destination, source, layout.frames, layout.sourceStep, layout.destinationStep);
    }
    return;
  }
  for (SIZE_T f = 0; f < layout.frames; ++f) {
    const BYTE* s = source + f * layout.sourceStep;
    BYTE* d = destination + f * layout.destinationStep;
    for (ULONG k = 0; k < layout.channels; ++k) {
      ConvertSample<S, D, Mix>(d + k * db, s + k * sb);
    }
  }
}

constexpr LONG I16 = SAMPLE_FORM_INT16, I24 = SAMPLE_FORM_INT24, I32 = SAMPLE_FORM_INT32;
constexpr LONG B16 = SAMPLE_FORM_INT16_BE, B24 = SAMPLE_FORM_INT24_BE, AM = SAMPLE_FORM_AM824;

// A table's entry for a run: the run's own Convert for a pair table; for a converter table, a call that
// gathers the arguments back into a Layout for it.
template <class Table>
struct EntryOf;

template <>
struct EntryOf<conversion::ConverterTable> {
  template <class Run>
  static HRESULT Call(BYTE* destination, const BYTE* source, SIZE_T sourceStep, SIZE_T destinationStep,
                      ULONG channels, ULONG frames) {
    Run::Convert(destination, source, Layout{sourceStep, destinationStep, channels, frames});
    return S_OK;
  }
  template <class Run>
  static constexpr conversion::Converter Of() {
    return &Call<Run>;
  }
};

template <>
struct EntryOf<conversion::PairTable> {
  template <class Run>
  static constexpr conversion::PairConverter Of() {
    return &Run::Convert;
  }
};

// One pass's table: `Run<S, D, Mix>::Convert` for every pair. Rows: source form, columns: destination form,
// both in the order 2, 3, 4, -2, -3, -4 here and placed by form code in the table. Null: no conversion
// (E_NOTIMPL). A copy between equal big-endian forms moves the bytes as the little-endian form of the same
// size (the AM824 label is kept as it stands); mixing them decodes each form. `Table` is a ConverterTable,
// or a PairTable of runs of pairs.
template <template <LONG, LONG, bool> class Run, class Table = conversion::ConverterTable>
constexpr Table MakeConverterTable() {
  typedef __typeof__(Table{}.copy[0][0]) Entry;
#define COPY(S, D) EntryOf<Table>::template Of<Run<S, D, false>>()
#define MIX(S, D) EntryOf<Table>::template Of<Run<S, D, true>>()
  constexpr LONG kForms[6] = {I16, I24, I32, B16, B24, AM};
  const Entry byForm[2][6][6] = {
      {
          /* 2  */ {COPY(I16, I16), COPY(I16, I24), COPY(I16, I32), nullptr, COPY(I16, B24), COPY(I16, AM)},
          /* 3  */ {COPY(I24, I16), COPY(I24, I24), COPY(I24, I32), nullptr, COPY(I24, B24), COPY(I24, AM)},
          /* 4  */ {COPY(I32, I16), COPY(I32, I24), COPY(I32, I32), nullptr, COPY(I32, B24), COPY(I32, AM)},
          /* -2 */ {nullptr, nullptr, nullptr, COPY(I16, I16), nullptr, nullptr},
          /* -3 */ {COPY(B24, I16), COPY(B24, I24), COPY(B24, I32), nullptr, COPY(I24, I24), nullptr},
          /* -4 */ {COPY(AM, I16), COPY(AM, I24), COPY(AM, I32), nullptr, nullptr, COPY(I32, I32)},
      },
      {
          /* 2  */ {MIX(I16, I16), MIX(I16, I24), MIX(I16, I32), nullptr, MIX(I16, B24), MIX(I16, AM)},
          /* 3  */ {MIX(I24, I16), MIX(I24, I24), MIX(I24, I32), nullptr, MIX(I24, B24), MIX(I24, AM)},
          /* 4  */ {MIX(I32, I16), MIX(I32, I24), MIX(I32, I32), nullptr, MIX(I32, B24), MIX(I32, AM)},
          /* -2 */ {nullptr, nullptr, nullptr, MIX(B16, B16), nullptr, nullptr},
          /* -3 */ {MIX(B24, I16), MIX(B24, I24), MIX(B24, I32), nullptr, MIX(B24, B24), nullptr},
          /* -4 */ {MIX(AM, I16), MIX(AM, I24), MIX(AM, I32), nullptr, nullptr, MIX(AM, AM)},
      },
  };
#undef COPY
#undef MIX
  Table table{};
  for (int s = 0; s < 6; ++s) {
    for (int d = 0; d < 6; ++d) {
      table.copy[conversion::CodeIndex(kForms[s])][conversion::CodeIndex(kForms[d])] = byForm[0][s][d];
      table.mix[conversion::CodeIndex(kForms[s])][conversion::CodeIndex(kForms[d])] = byForm[1][s][d];
    }
  }
  return table;
}

}  // namespace
