// Decoding a JPEG XR file into one of the four layouts a GIMP layer takes.
#pragma once

#include "common/jxrlib.h"

// The layout to ask jxrlib for, given the file's own format: 32bppRGBA for
// anything with alpha, 24bppRGB for colour, BlackWhite for 1-bit grey,
// 8bppGray for other grey. Returns the lookup's error when `source` is not a
// jxrlib pixel format, leaving *target untouched.
ERR choose_target_format(const PKPixelFormatGUID& source, const PKPixelFormatGUID** target);

// Expands `height` rows of (width + 7) / 8 bytes, first pixel in bit 7, to one
// byte (0 or 1) per pixel in a new PKAllocAligned buffer. -101 when the
// buffer cannot be had; `packed` is never released.
ERR unpack_bilevel(const U8* packed, U32 width, U32 height, U8** unpacked);

// Decodes `filename` (opened by its content, whatever its name). On success
// *pixels holds height rows of width * bytes-per-pixel bytes with no gap, in
// the target layout named by *format, shown the way the file's orientation
// asks; the caller releases it with PKFreeAligned. On failure *pixels is null
// and *message is null or an unsupported-format text owned by the caller.
ERR decode_image(const char* filename, I32* width, I32* height, Float* xres, Float* yres,
                 PKPixelFormatGUID* format, int* black_white, U8** pixels, char** message);
