// SPDX-License-Identifier: GPL-3.0-or-later
// The pixel buffer and the encode request every export of both shells
// starts from.
#pragma once

#include <libgimp/gimp.h>

#include <cstddef>
#include <cstdint>

#include "core/encode/encode.h"
#include "core/encode/sample_format.h"
#include "core/jxr/jxr_holders.h"

// Allocates *pixels for `height` rows of `width` pixels of `format` and
// makes *request write them in it at the resolution of `image` (a
// libgimp image of either shell), or at 72 dpi when it has none; the caller
// names the file. False, with nothing made, when there is no memory for the
// buffer.
template <typename Image>
bool start_export_request(Image image, const ExportFormat& format, std::int32_t width,
                          std::int32_t height, jxr::AlignedBuffer* pixels, EncodeRequest* request) {
    std::size_t row = 0;
    if (!jxr::alloc_pixel_rows(width, height, format.bytes_per_pixel, &row, pixels)) return false;
    *request = encode_request(nullptr, *format.guid, width, height,
                              static_cast<std::uint32_t>(row), pixels->get());
    gdouble xres = 72.0, yres = 72.0;
    if (!gimp_image_get_resolution(image, &xres, &yres)) xres = yres = 72.0;
    request->xres = static_cast<float>(xres);
    request->yres = static_cast<float>(yres);
    return true;
}
