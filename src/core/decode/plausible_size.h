// SPDX-License-Identifier: GPL-3.0-or-later
// How large an image a file of a given size can hold: a check that comes
// before any buffer for the pixels exists, and the bound the decoder's time
// limit is measured by.
#pragma once

#include <cstdint>

#include "core/jxr/jxrlib.h"

// The fewest bits jxrlib's encoder spends on a 16 x 16 macroblock of one
// image plane, measured with bench/flat_bits.cpp (jxrlib's encoder on flat
// 2048 x 2048 images of every family of pixel formats, every quality,
// overlap, bitstream order, subsampling and set of subbands): 1.08 bits,
// for a grey or Y-only image coded with its DC band only, and 1.00 bits a
// macroblock more for each macroblock added (a flat 16384 x 16384 8bppGray
// image: 131,248 bytes). Coded with all its bands, as encoders write by
// default, a flat image takes 3.09 bits (grey and 8-bit colour), 4.12 bits
// (deeper colour) and 12.1 bits (CMYK) a macroblock (16384 x 16384
// 8bppGray: 393,412 bytes, 3.00 bits).
// The check allows half the least: a file holds at most twice as many
// macroblocks as it has bits.
inline constexpr std::uint64_t kMacroblocksPerByte = 16;

// The most 16 x 16 macroblocks a file of `file_size` bytes can code.
std::uint64_t plausible_macroblocks(std::uint64_t file_size);

// Whether a `width` x `height` image can be coded in `file_size` bytes
// (every side rounded up to whole macroblocks).
bool size_is_plausible(std::uint64_t width, std::uint64_t height, std::uint64_t file_size);

// The pixels of a `width` x `height` image that count for the time its
// decode may take: as many as it claims, but no more than `file_size`
// bytes can hold.
double plausible_pixels(std::uint64_t width, std::uint64_t height, std::uint64_t file_size);

// The most bytes a decode of a `width` x `height` image (as stored) may ask
// for: its whole macroblocks at 64 bytes a pixel, more than the widest
// layout a decode has (5 doubles).
std::uint64_t largest_decode_buffer(std::uint64_t width, std::uint64_t height);
