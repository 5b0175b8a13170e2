// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding a JPEG XR file into the layouts a GIMP layer takes.
#pragma once

#include "core/jxr/jxr_holders.h"
#include "core/jxr/jxrlib.h"
#include "core/jxr/sample_type.h"
#include "core/decode/decode_failure.h"
#include "core/error/error.h"
#include "core/metadata/metadata_read.h"
#include "core/settings/export_choices.h"

// The layout to ask jxrlib for, given the file's own format: 32bppRGBA for
// anything with alpha, 24bppRGB for colour, BlackWhite for 1-bit grey,
// 8bppGray for other grey. Returns the lookup's error when `source` is not a
// jxrlib pixel format, leaving *target untouched.
ERR choose_target_format(const PKPixelFormatGUID& source, const PKPixelFormatGUID** target);

// How much of a file's precision the decoding keeps.
enum class DecodeDepth {
    Narrow,  // the four 8-bit layouts a GIMP 2 layer takes, as "file-jxr-load" delivers
    Full,    // every value the file holds, in the sample type that holds it exactly
};

// The delivered pixels: `channels` samples of `sample` per pixel, colour
// first, alpha (straight, never premultiplied) last when there is one.
struct PixelLayout {
    SampleType sample = SampleType::U8;
    U32 channels = 3;
    bool alpha = false;
    bool grey = false;     // Y or Y + alpha
    bool bilevel = false;  // one byte of 0 or 1 per pixel
    bool cmyk = false;     // C, M, Y, K ink amounts (+ alpha): still to be converted to RGB
    bool linear = false;   // linear light with sRGB primaries (scRGB); else the sRGB curve
};

U32 sample_bytes(SampleType sample);

// Whether `format` holds linear light (fixed point, half, float, RGBE).
bool holds_linear_samples(const PKPixelFormatGUID& format);
U32 pixel_bytes(const PixelLayout& layout);

// Everything a decode hands over. `pixels` holds height rows of
// width * pixel_bytes(layout) bytes without gaps, shown the way the file's
// orientation asks.
struct DecodedImage {
    I32 width = 0;  // as shown, after the orientation
    I32 height = 0;
    Float xres = 0;
    Float yres = 0;
    PKPixelFormatGUID source = {};  // the file's own pixel format
    // Narrow: the target layout's jxrlib format. Full: the same for the
    // 8-bit layouts, else the source format.
    PKPixelFormatGUID format = {};
    PixelLayout layout;
    I32 full_width = 0;   // the file's own size as shown, whatever size was decoded
    I32 full_height = 0;
    U32 reduction = 1;    // each side of the pixels is the file's divided by this, rounded up
    int black_white = 0;             // jxrlib's bBlackWhite: non-zero when a set bit is black
    CodedSettings coded;             // what the file was coded with, in the export's terms
    FileMetadata metadata;        // the colour profile and metadata, as far as intact
    DecodeFailure failure;           // after a failure: what was found, as far as known
    jxr::PixelBuffer pixels;
};

struct DecodeOptions {
    DecodeDepth depth = DecodeDepth::Narrow;
    // Called once the header has been read and the layout is known, before
    // the pixels are decoded (which takes most of the time).
    void (*on_header)(const DecodedImage& header, void* data) = nullptr;
    void* data = nullptr;
    // Called with `data` just before on_header when the decode delivers
    // fewer bits per sample than the file holds (only ever on the narrow
    // path): the shell tells the user.
    void (*on_lost_bit_depth)(void* data) = nullptr;
    // Non-zero: a preview of about this many pixels a side, of any format
    // either depth opens, always in 8-bit samples (wider values narrowed as
    // the narrow path narrows them, without a notice; CMYK stays CMYK). It
    // comes at the reduction thumbnail_reduction gives (decode/thumbnail.h)
    // when jxrlib decodes the file right that small, else at full size
    // (`reduction` 1; shrink_to_thumbnail box-filters it).
    U32 thumbnail_size = 0;
    // With thumbnail_size and Full depth: a preview of a file whose samples
    // may lie above 1.0 or hold PQ (half, float, fixed point, RGBE, 10-bit
    // RGB) keeps the full decode's samples, for a tone map. It comes at full
    // size where jxrlib's reduced decode would change values above 1.0 (float
    // and fixed point); shrink_to_thumbnail is for 8-bit samples only.
    bool thumbnail_keeps_hdr = false;
    // Non-null: called while the pixels are decoded with the share of the
    // file's coded data read so far, growing in steps of about a hundredth
    // up to about 1 (a progress bar's value).
    void (*on_progress)(double done, void* data) = nullptr;
    void* progress_data = nullptr;
    // A failure's cause, when it has no other, says what was found in the
    // file (failure_message); else the caller picks a message by the code.
    // Never for a lack of memory, but for a size the file cannot hold
    // (ErrorCode::OutOfMemory too).
    bool explain_failure = false;
};

// Decodes `filename` into `out`, whatever its name. On failure out->pixels
// is null and the error's cause is empty or an unsupported-format text (or
// what options.explain_failure asks for). Each program says where this runs
// jxrlib, with jxr_decode_in in its CMake target: the plug-in in a sandboxed
// child process (core/sandbox/sandbox.h), the variants for valgrind and the
// builds with JXR_SANDBOX off in this process.
Error decode_jxr(const char* filename, const DecodeOptions& options, DecodedImage* out);

// The same, always in this process: jxrlib runs with every right the
// process has.
Error decode_jxr_in_process(const char* filename, const DecodeOptions& options,
                            DecodedImage* out);

