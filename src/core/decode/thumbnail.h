// SPDX-License-Identifier: GPL-3.0-or-later
// Previews: the reduction a thumbnail is decoded at, and shrinking what
// jxrlib could only decode at full size.
#pragma once

#include "core/jxr/jxrlib.h"
#include "core/decode/decode.h"

// The reduced sizes jxrlib decodes to divide each side by one of these.
constexpr U32 kLargestReduction = 16;

// The largest power of two up to kLargestReduction by which both sides can
// be divided (rounding up) leaving the longer one at least `size`; 1 when
// there is none. Neither side may be shorter than the divisor: jxrlib
// derives its scale from the reduced sizes and would pick another.
U32 thumbnail_reduction(I32 width, I32 height, U32 size);

// Box-filters an 8-bit `image` decoded for a preview of `size` (see
// DecodeOptions::thumbnail_size) down to the reduction jxrlib would have
// decoded it at, when it came at a larger size. ErrorCode::OutOfMemory when
// the smaller buffer cannot be had.
Error shrink_to_thumbnail(U32 size, DecodedImage* image);
