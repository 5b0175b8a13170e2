// SPDX-License-Identifier: GPL-3.0-or-later
// Turning decoded pixels into a new host image, shared by the load and
// thumbnail procedures.
#pragma once

#include <libgimp/gimp.h>

#include "core/decode/decode.h"
#include "shell/image_layout.h"

// The text "file-jxr-load" reports for a failure's code.
const gchar* message_for_code(ErrorCode code);

// What a failed load reports: the cause the decode found, else the text for
// its code; in new memory, which the return values keep.
gchar* load_failure_text(const Error& error);

// GEGL is needed only for more than 8 bits and for the CMYK conversion.
bool needs_gegl(const PixelLayout& layout);

// A new image named `filename` with one "Background" layer holding the
// pixels: 8-bit layouts through pixel regions (no GEGL start-up needed),
// the others through GEGL, which must be running. -1, with no image left
// behind, when the host could not create the image or its layer.
gint32 build_image_8bit(const char* filename, const DecodedImage& decoded);
gint32 build_image_precise(const char* filename, const DecodedImage& decoded);
