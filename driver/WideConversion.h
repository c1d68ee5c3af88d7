// The wider conversion passes, each in a source file of its own built for its instruction set. Internal
// to ConvertFrames.cpp.
#pragma once

#include "SampleCodecs.h"

namespace conversion {

// The 256-bit pass's table, or null where this processor (or this build's target) lacks the instructions.
const ConverterTable* Avx2Table();
// Its splits and joins of channel pairs, null with Avx2Table.
const PairTable* Avx2Splits();
const PairTable* Avx2Joins();

// The 512-bit pass's, likewise.
const ConverterTable* Avx512Table();
const PairTable* Avx512Splits();
const PairTable* Avx512Joins();

}  // namespace conversion
