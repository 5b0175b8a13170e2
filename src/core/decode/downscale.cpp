// SPDX-License-Identifier: GPL-3.0-or-later
// A box filter over 8-bit pixels: the rounded mean of each block (the majority for black/white).
#include "core/decode/downscale.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/jxr/sizes.h"

// Shrinks interleaved 8-bit pixels by a whole factor: each band of source rows is added into one
// row of 64-bit sums, which are then divided by the pixels each block really covers. The result is
// built in a separate buffer while the source is only read. The caller's buffer and sizes change
// together after the last band, so an error return cannot leave a new size beside old pixels.
ERR box_downscale(U32 factor, U32 bytes_per_pixel, bool bilevel, I32* width, I32* height,
                  jxr::PixelBuffer* pixels) {
    if (factor <= 1) return WMP_errSuccess;
    const std::size_t w = static_cast<std::size_t>(*width), h = static_cast<std::size_t>(*height);
    // Rounding up keeps the leftover pixels: w = 10 with factor 4 gives (10 + 3) / 4 = 3 blocks.
    const std::size_t out_w = (w + factor - 1) / factor, out_h = (h + factor - 1) / factor;
    std::size_t row = 0, size = 0;
    if (!checked_mul(out_w, bytes_per_pixel, &row) || !checked_mul(row, out_h, &size))
        return WMP_errOutOfMemory;
    jxr::AlignedBuffer out;
    const ERR err = jxr::alloc_aligned(size, &out);
    if (Failed(err)) return err;

    // One band of `factor` source rows at a time, summed per output sample.
    std::vector<std::uint64_t> sums(row);
    const U8* in = pixels->get();
    const std::size_t in_row = w * bytes_per_pixel;
    for (std::size_t oy = 0; oy < out_h; ++oy) {
        std::fill(sums.begin(), sums.end(), 0);
        const std::size_t y0 = oy * factor, y1 = std::min(h, y0 + factor);
        for (std::size_t y = y0; y < y1; ++y) {
            const U8* src = in + y * in_row;
            for (std::size_t x = 0; x < w; ++x)
                for (U32 c = 0; c < bytes_per_pixel; ++c)
                    sums[(x / factor) * bytes_per_pixel + c] += src[x * bytes_per_pixel + c];
        }
        U8* dst = out.get() + oy * row;
        const std::size_t rows = y1 - y0;
        for (std::size_t ox = 0; ox < out_w; ++ox) {
            // An edge block counts just the columns it has, or it would come out too dark: for w =
            // 10 and factor 4, block 2 gets min(10, 12) - 8 = 2.
            const std::size_t cols = std::min(w, (ox + 1) * factor) - ox * factor;
            const std::uint64_t n = rows * cols;
            for (U32 c = 0; c < bytes_per_pixel; ++c) {
                // Adding n / 2 rounds to nearest: sum 10 over 4 pixels gives (10 + 2) / 4 = 3.
                // With bilevel a tie becomes 1.
                const std::uint64_t sum = sums[ox * bytes_per_pixel + c];
                dst[ox * bytes_per_pixel + c] =
                    static_cast<U8>(bilevel ? (2 * sum >= n ? 1 : 0) : (sum + n / 2) / n);
            }
        }
    }
    *pixels = jxr::pixels_from(std::move(out));
    *width = static_cast<I32>(out_w);
    *height = static_cast<I32>(out_h);
    return WMP_errSuccess;
}
