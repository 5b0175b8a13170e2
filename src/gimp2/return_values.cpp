// SPDX-License-Identifier: GPL-3.0-or-later
// Filling the array of return values a procedure hands to libgimp.
#include "gimp2/return_values.h"

// Builds and fills the array a procedure returns. start_return_values hands the array out at once,
// and the setters then change it in place through the pointers in ReturnValues, so a procedure can
// return at any point with what was set last.
ReturnValues start_return_values(gint* nreturn_vals, GimpParam** return_vals,
                                 GimpPDBStatusType status, gint capacity) {
    // set_error and set_image write element 1, so a capacity of 1 becomes 2 while 6 stays 6. The
    // zeroed memory leaves unused elements empty.
    GimpParam* values = g_new0(GimpParam, capacity < 2 ? 2 : capacity);
    values[0].type = GIMP_PDB_STATUS;
    values[0].data.d_status = status;
    *nreturn_vals = 1;
    *return_vals = values;
    return ReturnValues{nreturn_vals, values};
}

// Leaves the count alone, so straight after the start the status is all that is returned.
void set_status(const ReturnValues& rv, GimpPDBStatusType status) {
    rv.values[0].data.d_status = status;
}

void set_error(const ReturnValues& rv, GimpPDBStatusType status, const gchar* message) {
    rv.values[0].data.d_status = status;
    rv.values[1].type = GIMP_PDB_STRING;
    rv.values[1].data.d_string = const_cast<gchar*>(message);
    *rv.count = 2;
}

// Sets the count to 2, so a procedure with more values has to raise it afterwards, as
// load_thumbnail does.
void set_image(const ReturnValues& rv, gint32 image) {
    rv.values[0].data.d_status = GIMP_PDB_SUCCESS;
    rv.values[1].type = GIMP_PDB_IMAGE;
    rv.values[1].data.d_image = image;
    *rv.count = 2;
}
