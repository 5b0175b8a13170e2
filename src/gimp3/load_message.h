// SPDX-License-Identifier: GPL-3.0-or-later
// The messages a failed load or preview gives.
#pragma once

#include <libgimp/gimp.h>

#include "core/jxr/jxrlib.h"

// "Could not open 'NAME': CAUSE", with the cause the decode found (`cause`,
// may be null) or else the one jxrlib's `code` names; in a new GError.
GError* open_failure(GFile* file, ERR code, const char* cause);
