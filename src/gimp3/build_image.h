// SPDX-License-Identifier: GPL-3.0-or-later
// Turning decoded pixels into a new GIMP 3 image, shared by the load and
// thumbnail procedures.
#pragma once

#include <libgimp/gimp.h>

#include "core/decode/decode.h"

// A new image with one "Background" layer holding the pixels, at the
// precision of their layout, with `profile` (may be null) as its colour
// profile and the file's resolution. GEGL must be running. Null, with
// *error set and no image left behind, when the host could not create the
// image or its layer.
GimpImage* build_image(GFile* file, const DecodedImage& decoded, GimpColorProfile* profile,
                       GError** error);
