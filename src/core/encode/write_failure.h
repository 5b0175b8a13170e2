// SPDX-License-Identifier: GPL-3.0-or-later
// The words an export gives when it fails, in either GIMP.
#pragma once

#include <string>

#include "core/error/error.h"

// "Could not write 'NAME': CAUSE". `name` is the file's name as shown to
// the user.
std::string write_failure_text(const char* name, const std::string& cause);

// What a failed encode_image says: the system's words for the file
// operation that failed, or else what its code means, as its cause has them.
std::string encode_failure_text(const char* name, const Error& error);
