// SPDX-License-Identifier: GPL-3.0-or-later
// The body of "file-jxr-save-full-precision": 8-bit, 16-bit, half or float
// files, pixels read through GEGL.
#pragma once

#include <libgimp/gimp.h>

void save_full_precision(gint nparams, const GimpParam* param, gint* nreturn_vals,
                         GimpParam** return_vals);
