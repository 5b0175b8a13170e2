// SPDX-License-Identifier: GPL-3.0-or-later
// "plug-in-hdr-to-sdr" for GIMP 2.10: the tone map on the drawable of a
// half, float or double image, with a dialog and a preview when interactive.
#pragma once

#include <libgimp/gimp.h>

#include "shell/hdr_filter_pixels.h"  // the procedure's name

void install_hdr_filter();
void run_hdr_filter(gint nparams, const GimpParam* param, gint* nreturn_vals,
                    GimpParam** return_vals);
