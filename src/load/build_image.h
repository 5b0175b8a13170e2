// Turning decoded pixels into a new host image, shared by the load and
// thumbnail procedures.
#pragma once

#include <libgimp/gimp.h>

#include "load/decode.h"

struct LayerTypes {
    GimpImageBaseType base;
    GimpImageType layer;
};

LayerTypes layer_types_for(const PixelLayout& layout);

// The text a failed load reports for jxrlib's code.
const gchar* message_for_code(ERR code);

// GEGL is needed only for more than 8 bits and for the CMYK conversion.
bool needs_gegl(const PixelLayout& layout);

// A new image named `filename` with one "Background" layer holding the
// pixels: 8-bit layouts through pixel regions (no GEGL start-up needed),
// the others through GEGL, which must be running.
gint32 build_image_8bit(const char* filename, const DecodedImage& decoded);
gint32 build_image_precise(const char* filename, const DecodedImage& decoded);
