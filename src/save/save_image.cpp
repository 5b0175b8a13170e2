/*
 * Answers every call with an execution error and a message, without looking at the parameters it
 * was given.
 */
#include "save/save_image.h"

#include "plugin/return_values.h"

void save_image(gint, const GimpParam*, gint* nreturn_vals, GimpParam** return_vals) {
    const ReturnValues rv = start_return_values(nreturn_vals, return_vals,
                                                GIMP_PDB_EXECUTION_ERROR);
    set_error(rv, GIMP_PDB_EXECUTION_ERROR, "Saving JPEG XR images is not available yet.");
}
