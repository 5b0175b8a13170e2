// SPDX-License-Identifier: GPL-3.0-or-later
// The pixel format an image is exported in.
#pragma once

#include <libgimp/gimp.h>

#include <cstdint>

#include "core/encode/sample_format.h"

// The pixel format an image is written in, and how its rows are read.
struct WrittenFormat {
    const ExportFormat* written;  // the buffer's too: one byte a pixel for black/white
    const ExportFormat* read;     // null for black/white: the colour indices are read
    SampleType depth;
    int polarity;
};

// For `drawable` of `image` (the export's flattened copy) at the sample
// format the settings chose.
WrittenFormat choose_format(GimpImage* image, GimpDrawable* drawable, int32_t sample_format);
