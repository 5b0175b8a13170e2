// SPDX-License-Identifier: GPL-3.0-or-later
// The table of formats the full-precision export writes, and the choice among them.
#include "core/encode/sample_format.h"

namespace {

// Turns an image's component type, colour and alpha into one row of a fixed table, which pairs a
// jxrlib pixel format with the babl format to read. choose_sample_depth and export_layout give the
// two keys that export_format looks up. The subsampling functions take the same keys, and the
// refusal text is derived from coded_subsampling, so the two cannot disagree.
const ExportFormat kFormats[] = {
    {&GUID_PKPixelFormat8bppGray, "Y' u8", 1, SampleType::U8, ExportLayout::kGrey},
    {&GUID_PKPixelFormat24bppRGB, "R'G'B' u8", 3, SampleType::U8, ExportLayout::kRgb},
    {&GUID_PKPixelFormat32bppRGBA, "R'G'B'A u8", 4, SampleType::U8, ExportLayout::kRgba},
    {&GUID_PKPixelFormat16bppGray, "Y' u16", 2, SampleType::U16, ExportLayout::kGrey},
    {&GUID_PKPixelFormat48bppRGB, "R'G'B' u16", 6, SampleType::U16, ExportLayout::kRgb},
    {&GUID_PKPixelFormat64bppRGBA, "R'G'B'A u16", 8, SampleType::U16, ExportLayout::kRgba},
    {&GUID_PKPixelFormat16bppGrayHalf, "Y half", 2, SampleType::Half, ExportLayout::kGrey},
    {&GUID_PKPixelFormat48bppRGBHalf, "RGB half", 6, SampleType::Half, ExportLayout::kRgb},
    {&GUID_PKPixelFormat64bppRGBAHalf, "RGBA half", 8, SampleType::Half, ExportLayout::kRgba},
    {&GUID_PKPixelFormat32bppGrayFloat, "Y float", 4, SampleType::Float, ExportLayout::kGrey},
    {&GUID_PKPixelFormat128bppRGBFloat, "RGBA float", 16, SampleType::Float, ExportLayout::kRgb},
    {&GUID_PKPixelFormat128bppRGBAFloat, "RGBA float", 16, SampleType::Float,
     ExportLayout::kRgba},
};

// Types without a row in kFormats go to one that has: U32 narrows to U16, Double to Float.
SampleType depth_of(SampleType component) {
    switch (component) {
        case SampleType::U8: return SampleType::U8;
        case SampleType::U16:
        case SampleType::U32: return SampleType::U16;
        case SampleType::Half: return SampleType::Half;
        case SampleType::Float:
        case SampleType::Double: break;
    }
    return SampleType::Float;
}

}  // namespace

// On false, *depth keeps the value it had.
bool choose_sample_depth(int32_t sample_format, SampleType component, SampleType* depth) {
    switch (sample_format) {
        case 0: *depth = depth_of(component); return true;
        case 1: *depth = SampleType::U8; return true;
        case 2: *depth = SampleType::U16; return true;
        case 3: *depth = SampleType::Half; return true;
        case 4: *depth = SampleType::Float; return true;
        default: return false;
    }
}

ExportLayout export_layout(bool colour, bool alpha) {
    if (alpha) return ExportLayout::kRgba;
    return colour ? ExportLayout::kRgb : ExportLayout::kGrey;
}

// `depth` must be one that choose_sample_depth gives, since U32 and Double have no row.
const ExportFormat& export_format(SampleType depth, ExportLayout layout) {
    for (const ExportFormat& f : kFormats) {
        if (f.depth == depth && f.layout == layout) return f;
    }
    return kFormats[1];  // unreachable: the table covers every pair
}

// Shares depth and layout with the 8-bit grey row, so a lookup in kFormats could not tell the two
// apart.
const ExportFormat& black_white_format() {
    static const ExportFormat f = {&GUID_PKPixelFormatBlackWhite, "Y' u8", 1, SampleType::U8,
                                   ExportLayout::kGrey};
    return f;
}

int32_t coded_subsampling(SampleType depth, ExportLayout layout, int32_t subsampling) {
    const bool chroma_halved = subsampling == 1 || subsampling == 2;
    // Half with kRgb turns 1 into 3, while half with kGrey keeps 1 and U8 with kRgb keeps 2.
    return chroma_halved && is_scrgb(depth) && layout != ExportLayout::kGrey ? 3 : subsampling;
}

std::string subsampling_refusal(SampleType depth, ExportLayout layout, int32_t subsampling) {
    // Past this line the depth is half or float and the subsampling 1 or 2, so the two-way choices
    // below cover every case.
    if (coded_subsampling(depth, layout, subsampling) == subsampling) return "";
    return std::string(depth == SampleType::Half ? "half-float" : "float") +
           " samples take 4:4:4 chroma subsampling only, not " +
           (subsampling == 1 ? "4:2:0" : "4:2:2");
}
