// SPDX-License-Identifier: GPL-3.0-or-later
// Writing one pixel buffer as a JPEG XR file.
#pragma once

#include "core/error/error.h"
#include "core/jxr/jxrlib.h"
#include "core/encode/codec_params.h"
#include "core/encode/float_coding.h"
#include "core/metadata/metadata_write.h"
#include "core/settings/save_vals.h"

// How far an encoding has come, for a progress bar: `report` gets fractions
// that only grow, the last one 1.0 once the file is in place. It is called
// between jxrlib's calls and must not throw.
struct EncodeProgress {
    void (*report)(double fraction, void* user_data);
    void* user_data;
};

// Pixels that arrive while the encoding runs, in another thread: `wait`
// returns once rows [0, end_row) of the buffer hold their values, or false
// to end the encoding with a failure. It is called before each band is
// handed to jxrlib and must not throw.
struct RowSupply {
    bool (*wait)(U32 end_row, void* user_data);
    void* user_data;
};

// Encodes into a temporary file beside the target and moves it over the
// target only when the encoding succeeded, so a failure leaves an existing
// file as it was. On failure the error's code is FileIO when the file cannot
// be created or written (with the errno of the file operation that failed),
// OutOfMemory when a factory cannot be allocated, else the failing call's;
// its cause says it in words (encode_failure_text). `float_coding` and
// `tables` as for set_codec_params; `metadata`, when given, goes into the
// file as far as jxrlib takes it; `progress`, when given, hears of every
// band of rows that jxrlib has taken; `supply`, when given, says when rows
// are there.
Error encode_image(const char* filename, I32 width, I32 height, U32 stride, Float xres,
                   Float yres, PKPixelFormatGUID format, int polarity, U8* pixels,
                   const JxrSaveVals* settings, const FloatCoding* float_coding = nullptr,
                   const FileMetadata* metadata = nullptr,
                   QualityTables tables = QualityTables::kEightBit,
                   const EncodeProgress* progress = nullptr, const RowSupply* supply = nullptr);
