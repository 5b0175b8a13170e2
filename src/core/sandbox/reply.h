// SPDX-License-Identifier: GPL-3.0-or-later
// What the decoding child writes into its socket, and how the parent reads
// it back without trusting it.
#pragma once

#include "core/decode/decode.h"

enum class ReplyKind : U32 { Header = 1, Done = 2, Progress = 3 };

// One fixed-size record: a Header record once the header is read, Progress
// records while the pixels are decoded (when the parent asks for them), a
// Done record at the end. The metadata (metadata_size bytes of
// metadata_bytes) follows the Header, or the Done record of a decode that
// ended before one. Plain integers only, so that any bytes read back are a
// value, and no padding, so that records compare whole.
struct Reply {
    U32 kind = 0;
    U32 code = 0;                    // Done: the decode's result, an ErrorCode
    I32 system_errno = 0;            // Done: the errno that came with it
    U32 message_for_source = 0;      // Done: the failure names the source format
    I32 width = 0;                   // as shown
    I32 height = 0;
    I32 full_width = 0;              // the file's own size as shown
    I32 full_height = 0;
    U32 reduction = 1;
    Float xres = 0;
    Float yres = 0;
    PKPixelFormatGUID source = {};
    PKPixelFormatGUID format = {};
    U32 sample = 0;                  // SampleType
    U32 channels = 0;
    U32 flags = 0;                   // kLayout* bits
    I32 black_white = 0;
    I32 coded_sample_format = 0;     // CodedSettings
    I32 coded_subsampling = 0;
    I32 coded_overlap = 0;
    I32 coded_tiling = 0;
    U32 progress = 0;                // Progress: the step reached, 1 to kProgressSteps
    U32 failure_kind = 0;            // Done: DecodeFailure, as far as the child knows it
    I32 failure_code = 0;
    U32 failure_value = 0;
    U32 failure_first_bytes = 0;
    U32 failure_first_count = 0;
    U32 failure_width = 0;
    U32 failure_height = 0;
    U32 failure_declared_width = 0;
    U32 failure_declared_height = 0;
    U32 unused = 0;                  // keeps the 64-bit fields aligned; always 0
    std::uint64_t buffer_size = 0;   // Header: bytes the decode needs
    std::uint64_t metadata_size = 0; // metadata bytes that follow
    std::uint64_t failure_file_size = 0;
    std::uint64_t failure_begins = 0;
    std::uint64_t failure_declared = 0;
};
static_assert(sizeof(Reply) == 30 * 4 + 2 * sizeof(PKPixelFormatGUID) + 5 * 8,
              "a Reply has no padding");

// Every field of `image` but the pixels and the metadata.
Reply reply_from(ReplyKind kind, const DecodedImage& image);

// The fields back into `image`; false when the layout is not one the
// decoder can deliver (a sample type or flag out of range), or the failure
// or its code not one the child can give.
bool image_from(const Reply& reply, DecodedImage* image);

// The record that tells the parent the decode has reached `step`.
Reply progress_reply(U32 step);

// Whether `reply` is such a record, for a step after `last` and at most
// kProgressSteps, and nothing else.
bool is_progress_after(const Reply& reply, U32 last);

// The metadata as blocks of a 64-bit length and its bytes, the rating last.
std::vector<U8> metadata_bytes(const FileMetadata& metadata);

// The most bytes metadata_bytes gives for metadata that
// keep_metadata_within_limit has kept.
std::uint64_t max_metadata_bytes();

// The same read back; false when the bytes are not such blocks, a block is
// one the decoder would not have kept, or anything is left over.
bool metadata_from(const std::vector<U8>& bytes, FileMetadata* metadata);
