// SPDX-License-Identifier: GPL-3.0-or-later
// The GError of a failed open, from the decode's code and what caused it.
#include "gimp3/load_message.h"

#include <glib/gi18n-lib.h>
namespace {

const char* text_for_code(ErrorCode code) {
    switch (code) {
        case ErrorCode::FileIO: return _("The file could not be read.");
        case ErrorCode::OutOfMemory: return _("Out of memory.");
        default: return _("An error occurred while decoding it.");
    }
}

}  // namespace

GError* open_failure(GFile* file, const Error& error) {
    return g_error_new(G_FILE_ERROR, G_FILE_ERROR_FAILED, _("Could not open '%s': %s"),
                       gimp_file_get_utf8_name(file),
                       error.cause.empty() ? text_for_code(error.code) : error.cause.c_str());
}
