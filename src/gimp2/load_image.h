// SPDX-License-Identifier: GPL-3.0-or-later
// The bodies of "file-jxr-load" and "file-jxr-load-full-precision".
#pragma once

#include <libgimp/gimp.h>

// Loads into the four 8-bit layouts of a GIMP 2 layer.
void load_image(const GimpParam* param, gint* nreturn_vals, GimpParam** return_vals);
// Loads every value the file holds, in the precision that holds it exactly.
void load_image_full_precision(const GimpParam* param, gint* nreturn_vals,
                               GimpParam** return_vals);

// Tells the user, once per load, that the file's samples lose bits on the
// way into an 8-bit layer: the DecodeOptions::on_lost_bit_depth of the
// 8-bit loader.
void log_lost_bit_depth(void* unused);
