// SPDX-License-Identifier: GPL-3.0-or-later
// Whether pixels are HDR, and narrowing or tone-mapping them to 8-bit sRGB, in place if it can.
#include "gimp3/hdr_pixels.h"

#include <babl/babl.h>
#include <gegl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "shell/image_layout.h"

namespace {

// Narrowing to 8 bits: babl's conversion, or for 16-bit samples (half,
// u16) a table of it for every sample value, far faster than babl's own
// path from half floats.
struct Narrowing {
    const Babl* fish = nullptr;
    std::vector<std::uint8_t> colour, alpha;  // by sample bits; empty: the fish converts
    std::size_t channels = 0;
    bool has_alpha = false;
    std::size_t width = 0;
    std::size_t in_row = 0, out_row = 0;
    std::uint8_t* pixels = nullptr;
    std::size_t first_row = 0;  // of the rows a parallel call converts
};

void narrow_pixels(const Narrowing& n, const std::uint8_t* in, std::uint8_t* out,
                   std::size_t count) {
    if (n.colour.empty()) {
        babl_process(n.fish, in, out, static_cast<long>(count));
        return;
    }
    const std::size_t colours = n.has_alpha ? n.channels - 1 : n.channels;
    for (std::size_t p = 0; p < count; ++p, out += n.channels, in += 2 * n.channels) {
        for (std::size_t c = 0; c < colours; ++c) {
            std::uint16_t v;
            std::memcpy(&v, in + 2 * c, 2);
            out[c] = n.colour[v];
        }
        if (n.has_alpha) {
            std::uint16_t v;
            std::memcpy(&v, in + 2 * colours, 2);
            out[colours] = n.alpha[v];
        }
    }
}

void narrow_rows(gsize offset, gsize rows, gpointer data) {
    const auto* n = static_cast<const Narrowing*>(data);
    const std::size_t row = n->first_row + offset;
    narrow_pixels(*n, n->pixels + row * n->in_row, n->pixels + row * n->out_row, n->width * rows);
}

// The table of babl's conversion of every 16-bit sample value of `from`
// (its RGBA form) to 8 bits: colour through the curve, alpha as it is.
void make_tables(const PixelLayout& from, Narrowing* n) {
    PixelLayout rgba = from;
    rgba.grey = false;
    rgba.alpha = true;
    rgba.channels = 4;
    std::vector<std::uint16_t> all(4 * 65536);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint16_t>(i / 4);
    std::vector<std::uint8_t> out(all.size());
    babl_process(babl_fish(babl_format(babl_format_name(rgba).c_str()),
                           babl_format(babl_format_name(srgb8_layout(rgba)).c_str())),
                 all.data(), out.data(), 65536);
    n->colour.resize(65536);
    n->alpha.resize(65536);
    for (std::size_t v = 0; v < 65536; ++v) {
        n->colour[v] = out[4 * v];
        n->alpha[v] = out[4 * v + 3];
    }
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

// The rows of `pixels` from `layout` to `narrow`, in place.
void narrow_in_place(std::int32_t width, std::int32_t height, const PixelLayout& layout,
                     const PixelLayout& narrow, std::uint8_t* pixels);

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
    try {
        narrow_in_place(image->width, image->height, layout, narrow, image->pixels.get());
    } catch (const std::bad_alloc&) {
        return false;
    }
    layout = narrow;
    return true;
}

namespace {

void narrow_in_place(std::int32_t width, std::int32_t height, const PixelLayout& layout,
                     const PixelLayout& narrow, std::uint8_t* pixels) {
    Narrowing n;
    n.channels = layout.channels;
    n.has_alpha = layout.alpha;
    n.width = static_cast<std::size_t>(width);
    n.in_row = n.width * pixel_bytes(layout);
    n.out_row = n.width * pixel_bytes(narrow);
    n.pixels = pixels;
    if (sample_bytes(layout.sample) == 2)
        make_tables(layout, &n);
    else
        n.fish = babl_fish(babl_format(babl_format_name(layout).c_str()),
                           babl_format(babl_format_name(narrow).c_str()));
    // In place, no second buffer: an 8-bit row r lands where rows before r
    // were (the samples are at least twice as wide), so the first row goes
    // through a copy and then rows [2^j, 2^(j+1)) at once, each of those
    // waves writing over rows the waves before it have read.
    const std::size_t rows = static_cast<std::size_t>(height);
    std::vector<std::uint8_t> first(n.out_row);
    narrow_pixels(n, n.pixels, first.data(), n.width);
    std::memcpy(n.pixels, first.data(), n.out_row);
    for (std::size_t start = 1; start < rows; start *= 2) {
        n.first_row = start;
        // A row costs far more than a thread's start.
        gegl_parallel_distribute_range(std::min(2 * start, rows) - start, 0.01, narrow_rows, &n);
    }
}

}  // namespace
