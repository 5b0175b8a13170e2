// SPDX-License-Identifier: GPL-3.0-or-later
// The table of formats the full-precision export writes, and the choice among them.
#include "core/encode/sample_format.h"

namespace {

const ExportFormat kFormats[] = {
    {&GUID_PKPixelFormat8bppGray, "Y' u8", 1, SampleDepth::k8Bit, ExportLayout::kGrey},
    {&GUID_PKPixelFormat24bppRGB, "R'G'B' u8", 3, SampleDepth::k8Bit, ExportLayout::kRgb},
    {&GUID_PKPixelFormat32bppRGBA, "R'G'B'A u8", 4, SampleDepth::k8Bit, ExportLayout::kRgba},
    {&GUID_PKPixelFormat16bppGray, "Y' u16", 2, SampleDepth::k16Bit, ExportLayout::kGrey},
    {&GUID_PKPixelFormat48bppRGB, "R'G'B' u16", 6, SampleDepth::k16Bit, ExportLayout::kRgb},
    {&GUID_PKPixelFormat64bppRGBA, "R'G'B'A u16", 8, SampleDepth::k16Bit, ExportLayout::kRgba},
    {&GUID_PKPixelFormat16bppGrayHalf, "Y half", 2, SampleDepth::kHalf, ExportLayout::kGrey},
    {&GUID_PKPixelFormat48bppRGBHalf, "RGB half", 6, SampleDepth::kHalf, ExportLayout::kRgb},
    {&GUID_PKPixelFormat64bppRGBAHalf, "RGBA half", 8, SampleDepth::kHalf, ExportLayout::kRgba},
    {&GUID_PKPixelFormat32bppGrayFloat, "Y float", 4, SampleDepth::kFloat, ExportLayout::kGrey},
    {&GUID_PKPixelFormat128bppRGBFloat, "RGBA float", 16, SampleDepth::kFloat, ExportLayout::kRgb},
    {&GUID_PKPixelFormat128bppRGBAFloat, "RGBA float", 16, SampleDepth::kFloat,
     ExportLayout::kRgba},
};

SampleDepth depth_of(ImageComponent component) {
    switch (component) {
        case ImageComponent::kU8: return SampleDepth::k8Bit;
        case ImageComponent::kU16:
        case ImageComponent::kU32: return SampleDepth::k16Bit;
        case ImageComponent::kHalf: return SampleDepth::kHalf;
        case ImageComponent::kFloat:
        case ImageComponent::kDouble: break;
    }
    return SampleDepth::kFloat;
}

}  // namespace

bool choose_sample_depth(int32_t sample_format, ImageComponent component, SampleDepth* depth) {
    switch (sample_format) {
        case 0: *depth = depth_of(component); return true;
        case 1: *depth = SampleDepth::k8Bit; return true;
        case 2: *depth = SampleDepth::k16Bit; return true;
        case 3: *depth = SampleDepth::kHalf; return true;
        case 4: *depth = SampleDepth::kFloat; return true;
        default: return false;
    }
}

ExportLayout export_layout(bool colour, bool alpha) {
    if (alpha) return ExportLayout::kRgba;
    return colour ? ExportLayout::kRgb : ExportLayout::kGrey;
}

const ExportFormat& export_format(SampleDepth depth, ExportLayout layout) {
    for (const ExportFormat& f : kFormats) {
        if (f.depth == depth && f.layout == layout) return f;
    }
    return kFormats[1];  // unreachable: the table covers every pair
}

const ExportFormat& black_white_format() {
    static const ExportFormat f = {&GUID_PKPixelFormatBlackWhite, "Y' u8", 1, SampleDepth::k8Bit,
                                   ExportLayout::kGrey};
    return f;
}

int32_t coded_subsampling(SampleDepth depth, ExportLayout layout, int32_t subsampling) {
    const bool chroma_halved = subsampling == 1 || subsampling == 2;
    return chroma_halved && is_scrgb(depth) && layout != ExportLayout::kGrey ? 3 : subsampling;
}

std::string subsampling_refusal(SampleDepth depth, ExportLayout layout, int32_t subsampling) {
    if (coded_subsampling(depth, layout, subsampling) == subsampling) return "";
    return std::string(depth == SampleDepth::kHalf ? "half-float" : "float") +
           " samples take 4:4:4 chroma subsampling only, not " +
           (subsampling == 1 ? "4:2:0" : "4:2:2");
}
