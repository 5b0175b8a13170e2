// SPDX-License-Identifier: GPL-3.0-or-later
// The "Could not write" texts of a failed export.
#include "core/encode/write_failure.h"

#include <glib.h>

#include <glib/gi18n-lib.h>

std::string write_failure_text(const char* name, const std::string& cause) {
    gchar* text = g_strdup_printf(_("Could not write '%s': %s"), name, cause.c_str());
    std::string message = text;
    g_free(text);
    return message;
}

std::string encode_failure_text(const char* name, const Error& error) {
    return write_failure_text(name, error.cause);
}
