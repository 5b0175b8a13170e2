/*
 * Builds the turned image in a second buffer by walking the displayed pixels and fetching each
 * from its stored place. The caller's buffer is released and replaced only once the copy is
 * complete, so the failing returns leave pixels and sizes untouched.
 */
#include "load/orientation.h"

#include "common/jxr_holders.h"
#include "common/sizes.h"

ERR apply_orientation(ORIENTATION orientation, U32 bytes_per_pixel, I32* width, I32* height,
                      U8** pixels) {
    // Tested before the other arguments, so an unturned image passes through without a copy or a
    // size check.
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
    std::size_t in_row = 0, out_row = 0, size = 0;
    if (!checked_mul(w, bytes_per_pixel, &in_row) || !checked_mul(out_w, bytes_per_pixel, &out_row) ||
        !checked_mul(out_row, out_h, &size))
        return WMP_errOutOfMemory;

    jxr::AlignedBuffer out;
    ERR err = jxr::alloc_aligned(size, &out);
    if (Failed(err)) return err;

    const U8* in = *pixels;
    for (std::size_t y = 0; y < out_h; ++y) {
        // The flips apply to the already rotated picture, so they are undone first and measured in
        // output sizes.
        const std::size_t y1 = flip_v ? out_h - 1 - y : y;
        U8* dst = out.get() + y * out_row;
        for (std::size_t x = 0; x < out_w; ++x) {
            const std::size_t x1 = flip_h ? out_w - 1 - x : x;
            // Undo the clockwise turn: displayed (x1, y1) is stored (y1, h - 1 - x1).
            const std::size_t sx = rotate ? y1 : x1;
            // For a stored image 3 wide and 2 high with rotation alone, the output is 2 by 3:
            // displayed (0, 0) comes from stored (0, 1), the bottom left corner, and displayed (1,
            // 0) from stored (0, 0).
            const std::size_t sy = rotate ? h - 1 - x1 : y1;
            std::memcpy(dst + x * bytes_per_pixel, in + sy * in_row + sx * bytes_per_pixel,
                        bytes_per_pixel);
        }
    }

    // PKFreeAligned takes the address of a void pointer, hence the local copy.
    void* old = *pixels;
    PKFreeAligned(&old);
    *pixels = out.release();
    *width = static_cast<I32>(out_w);
    *height = static_cast<I32>(out_h);
    return WMP_errSuccess;
}
