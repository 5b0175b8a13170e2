// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/encode/write_failure.h"

std::string write_failure_text(const char* name, const std::string& cause) {
    return std::string("Could not write '") + name + "': " + cause;
}

std::string encode_failure_text(const char* name, const Error& error) {
    return write_failure_text(name, error.cause);
}
