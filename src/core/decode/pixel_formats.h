// SPDX-License-Identifier: GPL-3.0-or-later
// The pixel formats a decode knows: jxrlib's format table, what the
// full-precision path asks jxrlib for and how it converts the rows, and the
// narrow path's four 8-bit layouts.
#pragma once

#include <cstddef>

#include "core/decode/decode.h"
#include "core/jxr/jxrlib.h"

// jxrlib's description of `format`; its error for a format it does not know.
ERR lookup_pixel_info(const PKPixelFormatGUID& format, PKPixelInfo* info);

// How a row decoded in the file's own format becomes a row of the
// delivered layout.
enum class RowConversion {
    None,
    KeepFirst,        // the first channels of each pixel, samples as they are (pad dropped)
    SwapRedBlue,      // B G R A to R G B A, 8-bit
    Fixed16ToFloat,   // s2.13 fixed point to float
    Fixed32ToDouble,  // s7.24 fixed point to double
    RgbeToFloat,      // shared-exponent RGBE to float RGB
    Rgb101010ToU16,   // 10-bit samples packed in 32 bits to the full 16-bit range
};

// What the full-precision path does with one source format: jxrlib
// decodes it as it is, and the rows are converted here.
struct PrecisePlan {
    const PKPixelFormatGUID* source;
    RowConversion conversion;
    U32 in_channels;  // samples per pixel of the source format
    bool premultiplied;
    PixelLayout layout;
};

// The plan for a source format, or null when the narrow path's targets
// hold all its values.
const PrecisePlan* precise_plan_for(const PKPixelFormatGUID& source);

// The layout of one of the four narrow targets.
PixelLayout narrow_layout(const PKPixelFormatGUID& target);

// jxrlib's decoder steps from row to row in units of its sample words
// (stride / 2 for 16-bit samples, stride / 4 for 32-bit and 10-bit ones),
// so a stride that is not a multiple of the word puts every row after the
// first in the wrong place.
std::size_t sample_word_bytes(BITDEPTH_BITS depth);

// Whether jxrlib decodes a file of this format right at reduced sizes: it
// repeats rows of 1-bit pixels, saturates RGBE at 1/2 and garbles CMYK.
bool decodes_reduced(const PKPixelInfo& source);

// Whether `format` is one of the four 8-bit layouts the narrow path delivers.
bool is_narrow_target(const PKPixelFormatGUID& format);
