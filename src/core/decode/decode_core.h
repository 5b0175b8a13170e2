// SPDX-License-Identifier: GPL-3.0-or-later
// The decoding itself, from bytes in memory into a buffer the caller
// provides: shared by the in-process and the sandboxed decode.
#pragma once

#include "core/decode/decode.h"
#include "core/io/file_bytes.h"

// What every decode_jxr does first: no pixels and no failure in `out` yet,
// then the file's bytes (the open and read errors of read_file_bytes).
Error begin_decode(const char* filename, DecodedImage* out, FileBytes* file);

// The decode's progress comes in whole steps of this many.
inline constexpr U32 kProgressSteps = 100;

// Where the pixels go. `on_header` is called once, after the header is read
// and before the pixels are decoded, with the header and the number of
// bytes the decode needs; it puts a zero-filled buffer of at least that size
// into *buffer, or returns an error that ends the decode. `on_progress`,
// when set, is then called each time another step (1 to kProgressSteps) of
// the coded data has been read.
struct PixelSink {
    ERR (*on_header)(const DecodedImage& header, std::size_t size, jxr::PixelBuffer* buffer,
                     void* data);
    void (*on_progress)(U32 step, void* data);
    void* data;
};

// decode_jxr on a file's `size` bytes; options.on_header and on_progress
// are left to the sink, and out->failure is filled, but no cause worded
// from it (the cause is only an unsupported format's).
Error decode_jxr_from_memory(const U8* bytes, std::size_t size, const DecodeOptions& options,
                             const PixelSink& sink, DecodedImage* out);

// What every decode_jxr does last: the cause options.explain_failure asks
// for, worded from out->failure. Returns `error` with it.
Error end_decode(const DecodeOptions& options, Error error, DecodedImage* out);
