// SPDX-License-Identifier: GPL-3.0-or-later
// The messages a failed load or preview gives.
#pragma once

#include <libgimp/gimp.h>

#include "core/error/error.h"

// "Could not open 'NAME': CAUSE", with the cause the decode found, or else
// the one its code names; in a new GError.
GError* open_failure(GFile* file, const Error& error);
