// SPDX-License-Identifier: GPL-3.0-or-later
// The body of "file-jxr-save".
#pragma once

#include <libgimp/gimp.h>

void save_image(gint nparams, const GimpParam* param, gint* nreturn_vals,
                GimpParam** return_vals);
