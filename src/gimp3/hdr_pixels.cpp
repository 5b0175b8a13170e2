#include "gimp3/hdr_pixels.h"

#include <babl/babl.h>
#include <gegl.h>

#include <cstddef>

#include "shell/image_layout.h"

namespace {

struct RowConversion {
    const Babl* fish;
    const U8* from;
    std::size_t from_row;
    U8* to;
    std::size_t to_row;
    long width;
};

void convert_rows(gsize offset, gsize rows, gpointer data) {
    const auto* c = static_cast<const RowConversion*>(data);
    // Rows without gaps: one call per band.
    babl_process(c->fish, c->from + offset * c->from_row, c->to + offset * c->to_row,
                 c->width * static_cast<long>(rows));
}

ToneOutput in_place_output(ToneInput input) {
    switch (input) {
        case ToneInput::Half: return ToneOutput::Half;
        case ToneInput::Float: return ToneOutput::Float;
        case ToneInput::Double: return ToneOutput::Double;
        case ToneInput::PqU16: return ToneOutput::U16;
    }
    return ToneOutput::Float;
}

}  // namespace

bool find_hdr(const DecodedImage& image, GamutMode gamut, HdrFinding* out) {
    *out = HdrFinding{};
    ToneSource source;
    if (!tone_source_of(image, &source)) return true;
    if (!analyse_hdr(source, gamut, &out->summary)) return false;
    out->pq = source.sample == ToneInput::PqU16;
    out->hdr = out->pq || out->summary.above_one;
    return true;
}

bool tone_map_in_place(DecodedImage* image, const ToneMapSettings& settings,
                       const HdrSummary* summary) {
    ToneSource source;
    if (!tone_source_of(*image, &source)) return false;
    const ToneTarget target{image->pixels.get(), source.stride, in_place_output(source.sample)};
    if (!tone_map(source, target, settings, summary)) return false;
    // Linear Rec. 709 light now, whatever the file held (PQ on Rec. 2020 too).
    image->layout.linear = true;
    return true;
}

PixelLayout srgb8_layout(const PixelLayout& layout) {
    PixelLayout narrow = layout;
    narrow.sample = SampleType::U8;
    narrow.linear = false;
    return narrow;
}

bool tone_map_to_srgb8(DecodedImage* image, const ToneMapSettings& settings,
                       const HdrSummary* summary) {
    return tone_map_in_place(image, settings, summary) && narrow_to_srgb8(image);
}

bool narrow_to_srgb8(DecodedImage* image) {
    PixelLayout& layout = image->layout;
    if (layout.sample == SampleType::U8 || layout.bilevel || layout.cmyk) return true;
    const PixelLayout narrow = srgb8_layout(layout);
    const std::size_t width = static_cast<std::size_t>(image->width);
    const std::size_t height = static_cast<std::size_t>(image->height);
    jxr::AlignedBuffer eight;
    if (Failed(jxr::alloc_aligned(width * height * pixel_bytes(narrow), &eight))) return false;
    RowConversion c{babl_fish(babl_format(babl_format_name(layout).c_str()),
                                    babl_format(babl_format_name(narrow).c_str())),
                          image->pixels.get(), width * pixel_bytes(layout), eight.get(),
                          width * pixel_bytes(narrow), static_cast<long>(width)};
    // A row costs far more than a thread's start.
    gegl_parallel_distribute_range(height, 0.01, convert_rows, &c);
    image->pixels = jxr::pixels_from(std::move(eight));
    layout = narrow;
    return true;
}
