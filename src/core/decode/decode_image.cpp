// SPDX-License-Identifier: GPL-3.0-or-later
// decode_image: the in-process decode with the image handed back through out-parameters.
#include "core/decode/decode_testing.h"

Error decode_image(const char* filename, I32* width, I32* height, Float* xres, Float* yres,
                   PKPixelFormatGUID* format, int* black_white, U8** pixels) {
    *pixels = nullptr;
    DecodedImage image;
    image.width = *width;
    image.height = *height;
    image.xres = *xres;
    image.yres = *yres;
    image.black_white = *black_white;
    Error error = decode_jxr_in_process(filename, DecodeOptions{}, &image);
    // The out-parameters get what the decoder reported, as far as it got.
    *width = image.width;
    *height = image.height;
    *xres = image.xres;
    *yres = image.yres;
    *black_white = image.black_white;
    // An all-zero format: the decoder never got as far as reporting one.
    if (!IsEqualGUID(image.format, PKPixelFormatGUID{})) *format = image.format;
    if (!error.failed()) *pixels = image.pixels.release();
    return error;
}

