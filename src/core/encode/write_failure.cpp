// SPDX-License-Identifier: GPL-3.0-or-later
// The "Could not write" texts of a failed export.
#include "core/encode/write_failure.h"

#include <glib.h>

std::string write_failure_text(const char* name, const std::string& cause) {
    return std::string("Could not write '") + name + "': " + cause;
}

std::string encode_failure_text(const char* name, ERR code, int system_error) {
    if (system_error != 0) return write_failure_text(name, g_strerror(system_error));
    if (code == WMP_errOutOfMemory) return write_failure_text(name, "out of memory");
    return write_failure_text(name,
                              "the JPEG XR encoder failed (error " + std::to_string(code) + ")");
}
