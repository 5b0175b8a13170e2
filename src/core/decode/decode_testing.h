// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding entry points for the tests, benchmarks and fuzzers only: the
// plug-in decodes through decode_jxr and unpacks rows in place.
#pragma once

#include "core/decode/decode.h"

// Expands `height` rows of (width + 7) / 8 bytes, first pixel in bit 7, to one
// byte (0 or 1) per pixel in a new PKAllocAligned buffer. WMP_errOutOfMemory
// when the buffer cannot be had; `packed` is never released.
ERR unpack_bilevel(const U8* packed, U32 width, U32 height, U8** unpacked);

// decode_jxr_in_process with the default options, its results in separate values: decodes
// `filename` (opened by its content, whatever its name). On success *pixels
// holds height rows of width * bytes-per-pixel bytes with no gap, in
// the target layout named by *format, shown the way the file's orientation
// asks; the caller releases it with PKFreeAligned. On failure *pixels is null
// and the error's cause is empty or an unsupported-format text.
Error decode_image(const char* filename, I32* width, I32* height, Float* xres, Float* yres,
                   PKPixelFormatGUID* format, int* black_white, U8** pixels);
