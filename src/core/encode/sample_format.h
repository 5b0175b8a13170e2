// SPDX-License-Identifier: GPL-3.0-or-later
// The pixel formats "file-jxr-save-full-precision" writes, and which one an
// image gets.
#pragma once

#include <cstdint>
#include <string>

#include "core/jxr/jxrlib.h"
#include "core/jxr/sample_type.h"

// jxrlib has no grey with alpha: such images are written as RGBA.
enum class ExportLayout { kGrey, kRgb, kRgba };

struct ExportFormat {
    const PKPixelFormatGUID* guid;
    // The babl format the pixels are read in: the file's own layout, except
    // 128bppRGBFloat, whose pad float is read as an alpha of 1.
    const char* babl_format;
    U32 bytes_per_pixel;
    SampleType depth;
    ExportLayout layout;
};

// "sample-format" 0 (as the image) to 4 for an image of `component`; false
// for a value out of range.
bool choose_sample_depth(int32_t sample_format, SampleType component, SampleType* depth);

ExportLayout export_layout(bool colour, bool alpha);

const ExportFormat& export_format(SampleType depth, ExportLayout layout);

// "file-jxr-save"'s format for a two-colour indexed image: read as one
// colour index (0 or 1) a byte, packed eight to a byte before coding.
const ExportFormat& black_white_format();

// Half and float files hold linear scRGB; 8 and 16-bit ones the image's own space.
inline bool is_scrgb(SampleType depth) {
    return depth == SampleType::Half || depth == SampleType::Float;
}

// jxrlib's encoder refuses 4:2:0 and 4:2:2 for half and float samples
// (grey is coded Y only, whatever is asked): the subsampling ("subsampling"
// 0 to 3) that `depth` in `layout` takes for `subsampling`, 4:4:4 when it
// cannot have that one.
int32_t coded_subsampling(SampleType depth, ExportLayout layout, int32_t subsampling);

// Why `subsampling` cannot be had ("half-float samples take 4:4:4 chroma
// subsampling only, not 4:2:0"), or "" when it can.
std::string subsampling_refusal(SampleType depth, ExportLayout layout, int32_t subsampling);
