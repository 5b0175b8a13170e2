// SPDX-License-Identifier: GPL-3.0-or-later
// The preview's reduction, and the box filter for what jxrlib decoded at full size.
#include "core/decode/thumbnail.h"

#include <algorithm>
#include <cstdint>

#include "core/decode/downscale.h"
#include "core/jxr/jxr_error.h"

// For 4000 x 3000 and size 256 the longer side goes 2000, 1000, 500, then 250, which is too small,
// so the result is 8.
U32 thumbnail_reduction(I32 width, I32 height, U32 size) {
    U32 best = 1;
    for (U32 d = 2; d <= kLargestReduction; d *= 2) {
        if (width < static_cast<I32>(d) || height < static_cast<I32>(d)) break;
        const auto longest = (static_cast<std::uint64_t>(std::max(width, height)) + d - 1) / d;
        if (longest < size) break;
        best = d;
    }
    return best;
}

Error shrink_to_thumbnail(U32 size, DecodedImage* image) {
    const U32 wanted = thumbnail_reduction(image->full_width, image->full_height, size);
    if (image->reduction >= wanted) return Error{};
    // Exact as long as both reductions are powers of two: 8 wanted from an image at 2 leaves 4.
    const U32 factor = wanted / image->reduction;
    const ERR err = box_downscale(factor, pixel_bytes(image->layout), image->layout.bilevel,
                                  &image->width, &image->height, &image->pixels);
    if (Failed(err)) return jxr_error(err);
    // Set only after the filter succeeds, so a failure keeps the old reduction.
    image->reduction = wanted;
    return Error{};
}
