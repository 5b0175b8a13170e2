// Turning decoded pixels the way a file's orientation tag asks for.
#pragma once

#include "common/jxrlib.h"

// Reorients `*pixels` (rows of *width * bytes_per_pixel bytes, no gap) by
// `orientation` (jxrlib's ORIENTATION: rotation 90 degrees clockwise first,
// then the flips). Width and height are swapped for the rotations. The
// buffer may be replaced by a new PKAllocAligned one (the old one is then
// released); -101 when that cannot be allocated, -104 for a value outside
// the enum or an empty image, leaving everything as it was in both cases.
ERR apply_orientation(ORIENTATION orientation, U32 bytes_per_pixel, I32* width, I32* height,
                      U8** pixels);
