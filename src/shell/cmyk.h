// SPDX-License-Identifier: GPL-3.0-or-later
// Turning decoded CMYK samples into sRGB through GIMP's colour engine.
#pragma once

#include "core/decode/decode.h"

// Replaces the CMYK (+ alpha) pixels of `image` by R'G'B' (+ alpha) ones at
// the same depth, in sRGB: through the file's own CMYK profile with
// perceptual intent and black-point compensation, else through the CMYK
// profile of GIMP's colour preferences, else through babl's plain
// conversion. Alpha is kept. ErrorCode::OutOfMemory when the new buffer
// cannot be had.
Error convert_cmyk_to_rgb(DecodedImage* image);
