// SPDX-License-Identifier: GPL-3.0-or-later
// The values an export returns when it fails, with the words it fails with.
#pragma once

#include <libgimp/gimp.h>

#include <string>

// `status` with `text` as the error.
GimpValueArray* export_failure(GimpProcedure* procedure, GimpPDBStatusType status,
                               const std::string& text);

// "Could not write 'NAME': CAUSE", NAME being `file` as the user sees it.
GimpValueArray* write_failure(GimpProcedure* procedure, GFile* file, const std::string& cause,
                              GimpPDBStatusType status = GIMP_PDB_EXECUTION_ERROR);
