// SPDX-License-Identifier: GPL-3.0-or-later
// The sample type of every precision either libgimp names.
#include "shell/image_component.h"

// The curved precisions of a sample type: 2.10's "gamma", GIMP 3's
// "non-linear" (the same values) and "perceptual".
#if GIMP_CHECK_VERSION(2, 99, 0)
#define JXR_CURVED_CASES(type)               \
    case GIMP_PRECISION_##type##_NON_LINEAR: \
    case GIMP_PRECISION_##type##_PERCEPTUAL
#else
#define JXR_CURVED_CASES(type) case GIMP_PRECISION_##type##_GAMMA
#endif

SampleType component_of(GimpPrecision precision) {
    switch (precision) {
        case GIMP_PRECISION_U8_LINEAR:
        JXR_CURVED_CASES(U8) : return SampleType::U8;
        case GIMP_PRECISION_U16_LINEAR:
        JXR_CURVED_CASES(U16) : return SampleType::U16;
        case GIMP_PRECISION_U32_LINEAR:
        JXR_CURVED_CASES(U32) : return SampleType::U32;
        case GIMP_PRECISION_HALF_LINEAR:
        JXR_CURVED_CASES(HALF) : return SampleType::Half;
        case GIMP_PRECISION_FLOAT_LINEAR:
        JXR_CURVED_CASES(FLOAT) : return SampleType::Float;
        case GIMP_PRECISION_DOUBLE_LINEAR:
        JXR_CURVED_CASES(DOUBLE) : return SampleType::Double;
    }
    return SampleType::Float;
}
