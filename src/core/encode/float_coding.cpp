// SPDX-License-Identifier: GPL-3.0-or-later
// Clamping float samples to what the float coding can carry.
#include "core/encode/float_coding.h"

void limit_float_samples(float* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const float v = samples[i];
        // Only NaN differs from itself; the range comparisons below would let it through.
        if (v != v || (v < kFloatSampleFloor && v > -kFloatSampleFloor)) {
            samples[i] = 0.0f;
        } else if (v > kFloatSampleLimit) {
            samples[i] = kFloatSampleLimit;
        } else if (v < -kFloatSampleLimit) {
            samples[i] = -kFloatSampleLimit;
        }
    }
}
