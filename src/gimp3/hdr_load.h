// SPDX-License-Identifier: GPL-3.0-or-later
// How "file-jxr-load" opens an HDR file: asked in an interactive run,
// else as its arguments (or the stored choice) say.
#pragma once

#include <libgimp/gimp.h>

#include "core/decode/decode.h"

enum class HdrOpening {
    Keep,        // as decoded: not HDR, or its values kept
    ToneMapped,  // `decoded` now 8-bit sRGB, without the file's profile
    Cancelled,   // the user closed the dialog
    Failed,      // *error says why
};

// Follows `config` (the run's arguments) for the full decode `decoded` of
// `file` at `path`. In an interactive run an HDR file (a value above 1.0,
// or PQ) brings up the dialog, offering to tone-map until it has been
// answered once; a file with nothing to map never asks and is kept.
HdrOpening open_hdr(GimpProcedure* procedure, GimpRunMode run_mode, GimpProcedureConfig* config,
                    GFile* file, const char* path, DecodedImage* decoded, GError** error);
