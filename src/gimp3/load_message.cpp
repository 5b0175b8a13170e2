// SPDX-License-Identifier: GPL-3.0-or-later
#include "gimp3/load_message.h"

namespace {

const char* text_for_code(ErrorCode code) {
    switch (code) {
        case ErrorCode::FileIO: return "The file could not be read.";
        case ErrorCode::OutOfMemory: return "Out of memory.";
        default: return "An error occurred while decoding it.";
    }
}

}  // namespace

GError* open_failure(GFile* file, const Error& error) {
    return g_error_new(G_FILE_ERROR, G_FILE_ERROR_FAILED, "Could not open '%s': %s",
                       gimp_file_get_utf8_name(file),
                       error.cause.empty() ? text_for_code(error.code) : error.cause.c_str());
}
