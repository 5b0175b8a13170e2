// SPDX-License-Identifier: GPL-3.0-or-later
// Turning decoded pixels the way a file's orientation tag asks for.
#pragma once

#include "core/jxr/jxrlib.h"

// Reorients `*pixels` (rows of *width * bytes_per_pixel bytes, no gap) by
// `orientation` (jxrlib's ORIENTATION: rotation 90 degrees clockwise first,
// then the flips). Width and height are swapped for the rotations. The
// pixels are moved within the buffer, which stays where it is;
// WMP_errOutOfMemory when the bookkeeping cannot be allocated,
// WMP_errInvalidParameter for a value outside the enum or an empty image, leaving everything as it was in both cases.
ERR apply_orientation(ORIENTATION orientation, U32 bytes_per_pixel, I32* width, I32* height,
                      U8** pixels);
