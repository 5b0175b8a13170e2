// SPDX-License-Identifier: GPL-3.0-or-later
// "plug-in-hdr-to-sdr" for GIMP 3: the tone map on the selected layers of a
// half, float or double image, with a dialog and a preview when interactive.
#pragma once

#include <libgimp/gimp.h>

#include "shell/hdr_filter_pixels.h"  // the procedure's name

GimpProcedure* create_hdr_filter_procedure(GimpPlugIn* plug_in, const gchar* name);
