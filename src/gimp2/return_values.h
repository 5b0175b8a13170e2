// SPDX-License-Identifier: GPL-3.0-or-later
// The return-value convention of every procedure: an array handed to
// libgimp, element 0 the status, element 1 an image or a message when there
// is one (a thumbnail's further values after it).
#pragma once

#include <libgimp/gimp.h>

struct ReturnValues {
    gint* count;
    GimpParam* values;
};

// Allocates an array of `capacity` elements (at least 2), hands it to the
// out-parameters and sets element 0 to `status` with a count of 1.
ReturnValues start_return_values(gint* nreturn_vals, GimpParam** return_vals,
                                 GimpPDBStatusType status, gint capacity = 2);
void set_status(const ReturnValues& rv, GimpPDBStatusType status);
// Status plus a message in element 1 (count 2). The text is not copied: it is
// constant, or an allocation handed over to libgimp.
void set_error(const ReturnValues& rv, GimpPDBStatusType status, const gchar* message);
void set_image(const ReturnValues& rv, gint32 image);
