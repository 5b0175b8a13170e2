// SPDX-License-Identifier: GPL-3.0-or-later
// Row conversions of the decode, in place in the decoder's buffer: the
// full-precision plans' conversions, un-premultiplying, narrowing to 8 bits
// and unpacking black/white pixels.
#pragma once

#include <cstddef>

#include "core/decode/pixel_formats.h"

// Converts one row decoded in `plan.source` into `plan.layout`.
void convert_row(const PrecisePlan& plan, U8* row, std::size_t width);

// Straight alpha from premultiplied samples; a zero alpha gives zero colour.
void unpremultiply_row(const PixelLayout& layout, U8* row, std::size_t width);

// One row of `layout` (wider than 8 bits) narrowed in place to 8-bit
// samples the way jxrlib's converters narrow: 16-bit integers shifted, linear
// values through the sRGB curve, alpha scaled.
void narrow_row(const PixelLayout& layout, U8* row, std::size_t width);

// Expands rows of (width + 7) / 8 packed bytes at the start of `buffer`
// (width * height bytes) to one byte of 0 or 1 per pixel, in place.
void unpack_bilevel_in_place(U8* buffer, U32 width, U32 height);
