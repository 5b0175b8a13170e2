// SPDX-License-Identifier: GPL-3.0-or-later
// Shrinking decoded 8-bit pixels, for previews of files jxrlib cannot
// decode at a reduced size.
#pragma once

#include "core/jxr/jxr_holders.h"
#include "core/jxr/jxrlib.h"

// Box filter: every `factor` x `factor` block of `*pixels` (`bytes_per_pixel`
// 8-bit samples, rows without gaps) becomes the rounded mean of its samples;
// the last row and column of blocks take what is left. With `bilevel` (one
// byte of 0 or 1 per pixel) the mean is rounded to 0 or 1. The sizes become
// the old ones divided by `factor`, rounded up. WMP_errOutOfMemory when the
// new buffer cannot be had, leaving everything as it was.
ERR box_downscale(U32 factor, U32 bytes_per_pixel, bool bilevel, I32* width, I32* height,
                  jxr::PixelBuffer* pixels);
