// SPDX-License-Identifier: GPL-3.0-or-later
// An export of a tone-mapped image over the HDR file it came from, which
// would replace the HDR original with SDR pixels: asked about first in an
// interactive run, refused in a last-values run (File → Overwrite, Export
// to). Scripts that name the file themselves are obeyed.
#pragma once

#include <libgimp/gimp.h>

// Null when the export may go on; else the values it returns: CANCEL when
// the user kept the file, EXECUTION_ERROR with the reason and another name
// to use.
GimpValueArray* refuse_tone_mapped_overwrite(GimpProcedure* procedure, GimpRunMode run_mode,
                                             GimpImage* image, GFile* file);
