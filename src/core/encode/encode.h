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

// What encode_image writes, and where. `filename` to `settings` describe
// every file; the members after them are optional and may stay as they are.
struct EncodeRequest {
    const char* filename = nullptr;
    I32 width = 0;
    I32 height = 0;
    U32 stride = 0;  // bytes from the start of one row to the next
    Float xres = 96.0f;
    Float yres = 96.0f;
    PKPixelFormatGUID format{};
    int polarity = 0;  // black/white only: 1 when a set bit is black
    U8* pixels = nullptr;
    JxrSaveVals settings = kDefaultSaveVals;
    // As for set_codec_params.
    const FloatCoding* float_coding = nullptr;
    QualityTables tables = QualityTables::kEightBit;
    // Goes into the file as far as jxrlib takes it.
    const FileMetadata* metadata = nullptr;
    // Hears of every band of rows that jxrlib has taken.
    const EncodeProgress* progress = nullptr;
    // Says when rows are there; without it they all are.
    const RowSupply* supply = nullptr;
};

// The request for `height` rows of `width` pixels in `format` at `pixels`,
// `stride` bytes apart, to `filename`; the rest as EncodeRequest has it.
EncodeRequest encode_request(const char* filename, const PKPixelFormatGUID& format, I32 width,
                             I32 height, U32 stride, U8* pixels);

// Coded as the exports at every depth code: floats at full precision, deep
// samples with jxrlib's own tables.
void code_by_depth(EncodeRequest* request);

// Encodes into a temporary file beside the target and moves it over the
// target only when the encoding succeeded, so a failure leaves an existing
// file as it was. On failure the error's code is FileIO when the file cannot
// be created or written (with the errno of the file operation that failed),
// OutOfMemory when a factory cannot be allocated, else the failing call's;
// its cause says it in words (encode_failure_text).
Error encode_image(const EncodeRequest& request);
