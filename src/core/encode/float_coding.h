// SPDX-License-Identifier: GPL-3.0-or-later
// How float samples are coded. jxrlib turns each float into an integer of
// an exponent (with a bias) and a shortened mantissa; its defaults (13 bits,
// bias 4) lose everything below about 1e-5. The integer's size is bounded by
// an assert in the entropy coder (a constant 16 x 16 block of opposite-signed
// channels is the worst case found), so mantissa length, bias and the largest
// value trade against each other.
#pragma once

#include <cstddef>

#include "core/jxr/jxrlib.h"

struct FloatCoding {
    U8 mantissa_bits;   // nLenMantissaOrShift
    int exponent_bias;  // 1..127; jxrlib stores it offset by 128
};

// 18 mantissa bits (relative error at most 2^-19) for magnitudes from 2^-31
// up to the limit; smaller ones keep an absolute error below 2^-50. With
// this bias and limit the coder's integers stay a factor of 2 below its bound.
inline constexpr FloatCoding kFullPrecisionFloat{18, 32};
// The largest float below 2^32.
inline constexpr float kFloatSampleLimit = 4294967040.0f;

// Below this magnitude jxrlib's conversion shifts by 32 bits or more (which
// x86 wraps around) and writes garbage; such values code as 0 anyway.
inline constexpr float kFloatSampleFloor = 0x1p-62f;

// Clamps samples to [-limit, limit], turns NaN and magnitudes below the floor
// into 0, so that no input reaches jxrlib's assert or its wrapped shift.
void limit_float_samples(float* samples, std::size_t count);
