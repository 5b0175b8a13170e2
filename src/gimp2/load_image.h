// The bodies of "file-jxr-load" and "file-jxr-load-full-precision".
#pragma once

#include <libgimp/gimp.h>

// Loads into the four 8-bit layouts of a GIMP 2 layer.
void load_image(const GimpParam* param, gint* nreturn_vals, GimpParam** return_vals);
// Loads every value the file holds, in the precision that holds it exactly.
void load_image_full_precision(const GimpParam* param, gint* nreturn_vals,
                               GimpParam** return_vals);
