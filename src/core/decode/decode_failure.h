// SPDX-License-Identifier: GPL-3.0-or-later
// What a failed decode found in the file, and the message that says so.
#pragma once

#include <cstdint>
#include <string>

#include "core/jxr/jxrlib.h"

enum class FailureKind : U32 {
    None = 0,
    EmptyFile,
    NotJpegXr,       // first_bytes: what the file starts with
    HeaderCut,       // the file ends inside the container's header or directory
    HeaderPastEnd,   // the header points at `begins`, past the file's end
    ImageDataCut,    // the image data (from `begins`, `declared` bytes) is not all there
    AlphaDataCut,    // the same for the planar alpha
    BadOrientation,  // `value`: the container's orientation
    HeaderRefused,   // jxrlib's `code` for the headers
    ImageMismatch,   // the codestream's colour format or depth is not the container's
    AlphaMismatch,   // the alpha plane's depth, size or window is not the image's
    DecodeFailed,    // jxrlib's `code` while decoding the pixels
    // `width` x `height` (the coded image, stored) is not the container's
    // `declared_width` x `declared_height`:
    SizeMismatch,
    ImplausibleSize,  // `width` x `height` (as shown) cannot be coded in `file_size` bytes
    // Only the sandbox's parent finds these, in its child's end:
    DecoderCrashed,  // `value`: the signal
    ForbiddenCall,   // its seccomp filter stopped it
    TimeLimit,       // `seconds`: the limit it ran into
    // Found before any byte is read:
    NotAFile,        // `value`: the SpecialFile (core/io/file_bytes.h) the name is
};

// The last kind the decoding itself finds (and the sandbox's child reports).
inline constexpr FailureKind kLastDecodingFailure = FailureKind::ImplausibleSize;

struct DecodeFailure {
    FailureKind kind = FailureKind::None;
    std::int32_t code = 0;  // jxrlib's number for what it refused, as the message quotes it
    U32 value = 0;
    U32 first_bytes = 0;  // NotJpegXr: up to four bytes, the first in the top byte
    U32 first_count = 0;
    std::uint64_t file_size = 0;
    std::uint64_t begins = 0;
    std::uint64_t declared = 0;
    double seconds = 0;
    U32 width = 0;
    U32 height = 0;
    U32 declared_width = 0;
    U32 declared_height = 0;
};

// 1234567 as "1,234,567".
std::string with_thousands(std::uint64_t n);

// What `failure` says in a sentence, in new memory from g_malloc that the
// caller owns; null for FailureKind::None.
char* failure_message(const DecodeFailure& failure);
