// SPDX-License-Identifier: GPL-3.0-or-later
// Where jxrlib's result codes become the core's own error.
#pragma once

#include "core/error/error.h"
#include "core/jxr/jxrlib.h"

// jxrlib's code in this plug-in's terms: None for success, Failed for
// WMP_errFail and for any number jxrlib does not name.
ErrorCode error_code_of(ERR err);

// The same as an Error with no cause and no errno.
inline Error jxr_error(ERR err) { return error_of(error_code_of(err)); }
