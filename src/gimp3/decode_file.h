// SPDX-License-Identifier: GPL-3.0-or-later
// The decode that the load and the preview share: in the sandboxed child,
// with GEGL starting meanwhile, previews shrunk and CMYK turned into RGB.
#pragma once

#include <libgimp/gimp.h>

#include "core/decode/decode.h"

// Decodes `path` (the local path of `file`) with `options`, whose on_header
// and data it takes for GEGL's start. Null on success, GEGL then running;
// else the failure, naming the file and what was found.
GError* decode_for_image(GFile* file, const char* path, DecodeOptions options,
                         DecodedImage* out);
