// SPDX-License-Identifier: GPL-3.0-or-later
// The row conversions, each in place from the side that overwrites nothing unread.
#include "core/decode/row_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/jxr/jxr_holders.h"
#include "core/jxr/sizes.h"
#include "core/decode/decode_testing.h"
#include "core/decode/unaligned.h"

namespace {

using ST = SampleType;
using RC = RowConversion;

// Converts one row in place. Pixels are read whole before their result is
// written; widening runs from the last pixel, narrowing from the first, so
// no pixel is overwritten before it is read.
template <typename In, typename Out, typename F>
void convert_row_samples(U8* row, std::size_t width, U32 in_channels, U32 out_channels, F f) {
    const std::size_t in_px = sizeof(In) * in_channels;
    const std::size_t out_px = sizeof(Out) * out_channels;
    // The row's channel count must not exceed 8, and out_channels must not exceed in_channels,
    // since f reads in[c] for each output channel.
    In in[8];
    const auto one = [&](std::size_t x) {
        for (U32 c = 0; c < in_channels; ++c) in[c] = load_at<In>(row + x * in_px + c * sizeof(In));
        for (U32 c = 0; c < out_channels; ++c) store_at<Out>(row + x * out_px + c * sizeof(Out), f(in[c]));
    };
    // Three I16 channels becoming floats grow from 6 to 12 bytes: going forward, pixel 0 would
    // write bytes 0 to 11 over pixel 1 at 6 to 11. Equal sizes may go forward, as each pixel lands
    // on itself.
    if (out_px > in_px) {
        for (std::size_t x = width; x-- > 0;) one(x);
    } else {
        for (std::size_t x = 0; x < width; ++x) one(x);
    }
}

// The samples' bits move unchanged, so an unsigned integer of the right size serves float samples
// too.
template <typename T>
void keep_first_channels(U8* row, std::size_t width, U32 in_channels, U32 out_channels) {
    convert_row_samples<T, T>(row, width, in_channels, out_channels, [](T v) { return v; });
}

// jxrlib's narrowing of linear scRGB colour to 8-bit sRGB, clipped to [0, 1].
U8 linear_to_srgb_u8(double v) {
    // Written as a negation so that NaN also gives 0; converting it to U8 would be undefined.
    // Adding 0.5 before the cast rounds to nearest: 0.5 becomes 187.5 + 0.5, stored as 188.
    if (!(v > 0)) return 0;
    if (v <= 0.0031308) return static_cast<U8>(255.0f * static_cast<float>(v) * 12.92f + 0.5f);
    if (v < 1.0)
        return static_cast<U8>(
            255.0f * (1.055f * static_cast<float>(std::pow(v, 1.0 / 2.4)) - 0.055f) + 0.5f);
    return 255;
}

// Samples already on the 8-bit curve (and alpha), clipped to [0, 1].
U8 unit_to_u8(double v) {
    // NaN takes this way out too, and infinity ends at 255. Without the curve, 0.5 gives 128.
    if (!(v > 0)) return 0;
    return v < 1.0 ? static_cast<U8>(255.0f * static_cast<float>(v) + 0.5f) : 255;
}

// Bit 15 is the sign, the next 5 bits the exponent, the low 10 the mantissa. 0x3800 has exponent
// 14 and mantissa 0, so 1024 * 2^-11 = 0.5.
float half_to_float(U16 h) {
    const int exponent = (h >> 10) & 0x1F;
    const int mantissa = h & 0x3FF;
    float v;
    // Subnormals and zero have no implicit leading bit, unlike the normal numbers below, which add
    // 0x400.
    if (exponent == 0)
        v = std::ldexp(static_cast<float>(mantissa), -24);
    else if (exponent == 31)
        v = mantissa != 0 ? NAN : INFINITY;
    else
        v = std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
    return (h & 0x8000) != 0 ? -v : v;
}

}  // namespace

void convert_row(const PrecisePlan& plan, U8* row, std::size_t width) {
    const U32 out = plan.layout.channels;
    switch (plan.conversion) {
        case RC::None:
            return;
        case RC::KeepFirst:
            switch (sample_bytes(plan.layout.sample)) {
                case 1: return keep_first_channels<U8>(row, width, plan.in_channels, out);
                case 2: return keep_first_channels<U16>(row, width, plan.in_channels, out);
                default: return keep_first_channels<U32>(row, width, plan.in_channels, out);
            }
        case RC::SwapRedBlue:
            // Works on 4-byte pixels whatever the plan's channel count; bytes 1 and 3 stay.
            for (std::size_t x = 0; x < width; ++x) std::swap(row[4 * x], row[4 * x + 2]);
            return;
        // 13 fraction bits: 8192 becomes 1.0, and the range is -4 to just under 4. A float holds
        // each result exactly.
        case RC::Fixed16ToFloat:
            return convert_row_samples<I16, float>(row, width, plan.in_channels, out,
                                                   [](I16 v) { return v / 8192.0f; });
        // 24 fraction bits. Doubles keep all 32 bits of the sample, which a float's 24-bit
        // significand could not.
        case RC::Fixed32ToDouble:
            return convert_row_samples<I32, double>(row, width, plan.in_channels, out,
                                                    [](I32 v) { return v / 16777216.0; });
        case RC::RgbeToFloat:
            // Four bytes in, three floats out: always widening, from the end.
            for (std::size_t x = width; x-- > 0;) {
                U8 p[4];
                // Copied out first because pixel 0's floats land on its own four bytes.
                std::memcpy(p, row + 4 * x, 4);
                // The fourth byte is a shared exponent, biased by 128 plus 8 for the mantissa's
                // bits: mantissa 128 with exponent 129 gives 128 * 2^-7 = 1.0. Exponent 0 means
                // black.
                for (int c = 0; c < 3; ++c)
                    store_at<float>(row + 12 * x + 4 * c,
                                    p[3] == 0 ? 0.0f : std::ldexp(static_cast<float>(p[c]), p[3] - 136));
            }
            return;
        case RC::Rgb101010ToU16:
            for (std::size_t x = width; x-- > 0;) {
                const U32 v = load_at<U32>(row + 4 * x);
                for (int c = 0; c < 3; ++c) {
                    // Channel 0 comes from bits 20 to 29, channel 2 from bits 0 to 9; the top two
                    // bits are dropped.
                    const U32 s = (v >> (20 - 10 * c)) & 0x3FF;
                    // Scales with rounding so that 1023 reaches exactly 65535; 512 gives 32800.
                    store_at<U16>(row + 6 * x + 2 * c, static_cast<U16>((s * 65535 + 511) / 1023));
                }
            }
            return;
    }
}

// Expects four channels with alpha last, and leaves alpha itself as it is.
void unpremultiply_row(const PixelLayout& layout, U8* row, std::size_t width) {
    for (std::size_t x = 0; x < width; ++x) {
        switch (layout.sample) {
            case ST::U8: {
                U8* p = row + 4 * x;
                const U32 a = p[3];
                // Adding a / 2 rounds to nearest: colour 64 at alpha 128 gives (16320 + 64) / 128
                // = 128. Colour above its alpha would pass 255, so it is clamped before the cast.
                for (int c = 0; c < 3; ++c)
                    p[c] = a == 0 ? 0 : static_cast<U8>(std::min<U32>(255, (p[c] * 255u + a / 2) / a));
                break;
            }
            case ST::U16: {
                U8* p = row + 8 * x;
                // Held in 64 bits because U16 operands promote to int, where 65535 * 65535 would
                // overflow.
                const std::uint64_t a = load_at<U16>(p + 6);
                for (int c = 0; c < 3; ++c) {
                    const std::uint64_t v = load_at<U16>(p + 2 * c);
                    store_at<U16>(p + 2 * c, a == 0 ? 0
                                                    : static_cast<U16>(std::min<std::uint64_t>(
                                                          65535, (v * 65535 + a / 2) / a)));
                }
                break;
            }
            default: {
                U8* p = row + 16 * x;
                // Floats are not clamped, so colours above 1 survive.
                const float a = load_at<float>(p + 12);
                for (int c = 0; c < 3; ++c)
                    store_at<float>(p + 4 * c, a == 0.0f ? 0.0f : load_at<float>(p + 4 * c) / a);
                break;
            }
        }
    }
}

void narrow_row(const PixelLayout& layout, U8* row, std::size_t width) {
    const U32 channels = layout.channels;
    const std::size_t in_sample = sample_bytes(layout.sample);
    // Sample i is read at i * in_sample and written at i, never ahead of the read, so going
    // forward is safe in place.
    for (std::size_t i = 0; i < width * channels; ++i) {
        const U8* at = row + i * in_sample;
        const bool alpha = layout.alpha && i % channels == channels - 1;
        double v = 0;
        switch (layout.sample) {
            case ST::U8: row[i] = *at; continue;
            // Keeps the high byte without rounding: 0x80FF gives 128.
            case ST::U16: row[i] = static_cast<U8>(load_at<U16>(at) >> 8); continue;
            case ST::U32: row[i] = static_cast<U8>(load_at<U32>(at) >> 24); continue;
            case ST::Half: v = half_to_float(load_at<U16>(at)); break;
            case ST::Float: v = load_at<float>(at); break;
            case ST::Double: v = load_at<double>(at); break;
        }
        row[i] = layout.linear && !alpha ? linear_to_srgb_u8(v) : unit_to_u8(v);
    }
}

// On success the caller owns the buffer; on failure *unpacked stays null.
ERR unpack_bilevel(const U8* packed, U32 width, U32 height, U8** unpacked) {
    *unpacked = nullptr;
    std::size_t size = 0;
    if (!checked_mul(width, height, &size)) return WMP_errOutOfMemory;
    jxr::AlignedBuffer buffer;
    ERR err = jxr::alloc_aligned(size, &buffer);
    if (Failed(err)) return err;
    // The packed rows always fit, as (width + 7) / 8 is at most width for any width but 0, when
    // both are 0.
    std::memcpy(buffer.get(), packed, (static_cast<std::size_t>(width) + 7) / 8 * height);
    unpack_bilevel_in_place(buffer.get(), width, height);
    *unpacked = buffer.release();
    return WMP_errSuccess;
}

void unpack_bilevel_in_place(U8* buffer, U32 width, U32 height) {
    const std::size_t w = width;
    // Rows start on a whole byte: at width 10 each takes 2 bytes, and pixel 9 is bit 6 of the
    // second.
    const std::size_t in_row = (w + 7) / 8;
    // From the last pixel back: a pixel's byte never lies before the packed
    // byte it comes from, and a packed byte is read before anything lands on it.
    for (std::size_t y = height; y-- > 0;)
        for (std::size_t x = w; x-- > 0;)
            buffer[y * w + x] = (buffer[y * in_row + x / 8] >> (7 - x % 8)) & 1;
}
