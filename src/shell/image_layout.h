// SPDX-License-Identifier: GPL-3.0-or-later
// What a decoded layout becomes in a GIMP image, for the loads of both
// shells (libgimp 2.10 and 3.0 name these types alike).
#pragma once

#include <libgimp/gimp.h>

#include <cstdint>
#include <string>

#include "core/decode/decode.h"

struct LayerTypes {
    GimpImageBaseType base;
    GimpImageType layer;
};

LayerTypes layer_types_for(const PixelLayout& layout);

// The precision that holds the layout's samples exactly, in their curve.
GimpPrecision precision_for(const PixelLayout& layout);

// The babl format whose curve matches the image's precision: writing
// linear samples into a gamma image (or the reverse) would change them.
std::string babl_format_name(const PixelLayout& layout);

// What a load reports when the host created no image or layer for the
// pixels of the file shown as `name` (a new allocation, for g_free).
gchar* image_creation_failure(const char* name, const DecodedImage& decoded);

// Whether the host takes `dpi` as an image's resolution.
bool resolution_is_valid(float dpi);
