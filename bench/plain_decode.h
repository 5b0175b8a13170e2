// SPDX-License-Identifier: GPL-3.0-or-later
// The least jxrlib needs to turn a file into pixels of its own format,
// alpha included: the baseline the benchmarks set the plug-in's work beside.
#pragma once

#include "core/jxr/jxr_holders.h"
#include "core/jxr/jxrlib.h"

struct PlainPixels {
    PKPixelFormatGUID format{};
    I32 width = 0;
    I32 height = 0;
    U32 stride = 0;  // packed rows
    jxr::AlignedBuffer data;
};

// Codec factory, CreateDecoderFromFile, one Copy of the whole image into a
// PKAllocAligned buffer of packed rows.
ERR plain_decode(const char* path, PlainPixels* out);
