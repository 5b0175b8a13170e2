// What the decoding child writes into its pipe, and how the parent reads it
// back without trusting it.
#pragma once

#include "load/decode.h"

enum class ReplyKind : U32 { Header = 1, Done = 2 };

// One fixed-size record: a Header record once the header is read, a Done
// record at the end. The metadata (metadata_size bytes of metadata_bytes)
// follows the Header, or the Done record of a decode that ended before one. Plain integers
// only, so that any bytes read back are a value.
struct Reply {
    U32 kind = 0;
    I32 code = 0;                    // Done: the decode's result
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
    std::uint64_t buffer_size = 0;   // Header: bytes the decode needs
    std::uint64_t metadata_size = 0; // metadata bytes that follow
};

// Every field of `image` but the pixels and the metadata.
Reply reply_from(ReplyKind kind, const DecodedImage& image);

// The fields back into `image`; false when the layout is not one the
// decoder can deliver (a sample type or flag out of range).
bool image_from(const Reply& reply, DecodedImage* image);

// The metadata as blocks of a 64-bit length and its bytes, the rating last.
std::vector<U8> metadata_bytes(const DecodedMetadata& metadata);

// The same read back; false when the bytes are not such blocks, a block is
// larger than the reader keeps, or anything is left over.
bool metadata_from(const std::vector<U8>& bytes, DecodedMetadata* metadata);
