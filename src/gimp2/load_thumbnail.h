// SPDX-License-Identifier: GPL-3.0-or-later
// The body of "file-jxr-load-thumb": a small image for the host's previews.
#pragma once

#include <libgimp/gimp.h>

// param: filename, thumb-size. Returns the image, the file's own width and
// height as shown, the type of image the full load gives and its layer count.
void load_thumbnail(const GimpParam* param, gint* nreturn_vals, GimpParam** return_vals);
