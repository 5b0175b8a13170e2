// SPDX-License-Identifier: GPL-3.0-or-later
// An export's failures as GIMP 3 hears of them.
#include "gimp3/export_failure.h"

#include "core/encode/write_failure.h"

// Takes the text literally, so a percent sign in a file name is harmless. The returned values take
// over the error, which is therefore not freed here.
GimpValueArray* export_failure(GimpProcedure* procedure, GimpPDBStatusType status,
                               const std::string& text) {
    GError* error = g_error_new_literal(G_FILE_ERROR, 0, text.c_str());
    return gimp_procedure_new_return_values(procedure, status, error);
}

// Adds the file's name to the cause, then returns through export_failure.
GimpValueArray* write_failure(GimpProcedure* procedure, GFile* file, const std::string& cause,
                              GimpPDBStatusType status) {
    return export_failure(procedure, status,
                          write_failure_text(gimp_file_get_utf8_name(file), cause));
}
