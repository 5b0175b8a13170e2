// SPDX-License-Identifier: GPL-3.0-or-later
// Turning and flipping decoded pixels in place, one cycle of the permutation at a time.
#include "core/decode/orientation.h"

#include <new>

#include "core/jxr/sizes.h"

ERR apply_orientation(ORIENTATION orientation, U32 bytes_per_pixel, I32* width, I32* height,
                      U8** pixels) {
    if (orientation == O_NONE) return WMP_errSuccess;
    if (orientation < O_NONE || orientation >= O_MAX || *width <= 0 || *height <= 0 ||
        bytes_per_pixel == 0)
        return WMP_errInvalidParameter;

    // The enum's bits: 1 flips vertically, 2 horizontally, 4 rotates 90
    // degrees clockwise, and the rotation comes first.
    const bool flip_v = (orientation & 1) != 0;
    const bool flip_h = (orientation & 2) != 0;
    const bool rotate = (orientation & 4) != 0;

    const std::size_t w = static_cast<std::size_t>(*width);
    const std::size_t h = static_cast<std::size_t>(*height);
    const std::size_t out_w = rotate ? h : w;
    const std::size_t out_h = rotate ? w : h;
    std::size_t count = 0, size = 0;
    U8 held[64];
    if (bytes_per_pixel > sizeof held || !checked_mul(w, h, &count) ||
        !checked_mul(count, bytes_per_pixel, &size))
        return WMP_errOutOfMemory;

    // Where the pixel shown at index d is stored. Undo the clockwise turn:
    // displayed (x1, y1) is stored (y1, h - 1 - x1).
    const auto source_of = [&](std::size_t d) {
        const std::size_t x = d % out_w, y = d / out_w;
        const std::size_t x1 = flip_h ? out_w - 1 - x : x;
        const std::size_t y1 = flip_v ? out_h - 1 - y : y;
        const std::size_t sx = rotate ? y1 : x1;
        const std::size_t sy = rotate ? h - 1 - x1 : y1;
        return sy * w + sx;
    };

    // In place, cycle by cycle, so the delivered buffer is never copied:
    // the pixels may live in memory the caller mapped.
    const std::unique_ptr<std::uint64_t[]> done(new (std::nothrow) std::uint64_t[count / 64 + 1]());
    if (!done) return WMP_errOutOfMemory;
    const auto mark = [&](std::size_t i) { done[i / 64] |= std::uint64_t{1} << (i % 64); };
    const auto marked = [&](std::size_t i) { return (done[i / 64] >> (i % 64)) & 1; };
    U8* p = *pixels;
    const std::size_t px = bytes_per_pixel;
    for (std::size_t start = 0; start < count; ++start) {
        if (marked(start)) continue;
        std::memcpy(held, p + start * px, px);
        std::size_t d = start;
        for (;;) {
            mark(d);
            const std::size_t s = source_of(d);
            if (s == start) {
                std::memcpy(p + d * px, held, px);
                break;
            }
            std::memcpy(p + d * px, p + s * px, px);
            d = s;
        }
    }

    *width = static_cast<I32>(out_w);
    *height = static_cast<I32>(out_h);
    return WMP_errSuccess;
}
