// SPDX-License-Identifier: GPL-3.0-or-later
// Reading an exported drawable's pixels and encoding them as they arrive.
#pragma once

#include <gegl.h>
#include <libgimp/gimp.h>

#include "core/encode/encode.h"
#include "gimp3/export_format.h"

// Reads `buffer`, the pixels of `drawable` in `image`, as `format` says into
// `request.pixels` (rows `request.stride` apart) and encodes them into the
// request's file: black/white indices whole, packed eight to a byte, the
// others band by band while the host sends the next rows; the progress bar
// follows. False when the pixels could not be read; else *error is
// encode_image's.
bool write_pixels(GimpImage* image, GimpDrawable* drawable, GeglBuffer* buffer,
                  const WrittenFormat& format, EncodeRequest request, Error* error);
