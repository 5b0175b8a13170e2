// SPDX-License-Identifier: GPL-3.0-or-later
// The macroblock counts a file's size allows, and the largest buffer a decode may need.
#include "core/decode/plausible_size.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Whole macroblocks of a side, which jxrlib codes in full.
std::uint64_t macroblocks_of(std::uint64_t side) { return side / 16 + (side % 16 != 0); }

}  // namespace

std::uint64_t plausible_macroblocks(std::uint64_t file_size) {
    return file_size > kMax / kMacroblocksPerByte ? kMax : file_size * kMacroblocksPerByte;
}

bool size_is_plausible(std::uint64_t width, std::uint64_t height, std::uint64_t file_size) {
    const std::uint64_t across = macroblocks_of(width), down = macroblocks_of(height);
    // Both are below 2^60, but their product may not fit.
    return down == 0 || across <= plausible_macroblocks(file_size) / down;
}

double plausible_pixels(std::uint64_t width, std::uint64_t height, std::uint64_t file_size) {
    const double claimed = static_cast<double>(width) * static_cast<double>(height);
    return std::min(claimed, static_cast<double>(plausible_macroblocks(file_size)) * 256.0);
}

std::uint64_t largest_decode_buffer(std::uint64_t width, std::uint64_t height) {
    const std::uint64_t across = macroblocks_of(width), down = macroblocks_of(height);
    constexpr std::uint64_t kMacroblockBytes = 256 * 64;
    if (across == 0 || down == 0) return 0;
    if (down > kMax / kMacroblockBytes / across) return kMax;
    return across * down * kMacroblockBytes;
}
