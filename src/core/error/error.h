// SPDX-License-Identifier: GPL-3.0-or-later
// The one failure the core hands out: a code of our own, the cause in words, the errno.
#pragma once

#include <cstdint>
#include <string>

// What went wrong, in this plug-in's terms. jxrlib's numbers become these at
// the jxrlib boundary (core/jxr/jxr_error.h) and nowhere else; each of its
// codes has one of its own, so nothing is lost there.
enum class ErrorCode : std::uint32_t {
    None = 0,
    Failed,             // nothing more particular is known (jxrlib's general failure)
    OutOfMemory,        // also a size that no buffer can hold
    FileIO,             // a file could not be opened, read or written
    BufferOverflow,
    InvalidParameter,
    InvalidArgument,
    UnsupportedFormat,
    // jxrlib's codes that only its own misuse gives:
    NotYetImplemented,
    AbstractMethod,
    IncorrectCodecVersion,
    IndexNotFound,
    OutOfSequence,
    NotInitialized,
    MustBeMultipleOf16LinesUntilLastCall,
    PlanarAlphaBandedEncRequiresTempFile,
    AlphaModeCannotBeTranscoded,
    IncorrectCodecSubVersion,
};

// The last code, for checks on codes that crossed a process boundary.
inline constexpr ErrorCode kLastErrorCode = ErrorCode::IncorrectCodecSubVersion;

struct Error {
    ErrorCode code = ErrorCode::None;
    // What was found, in a sentence a message can show as it is; empty when
    // the code is all that is known.
    std::string cause;
    // The errno of the system call that failed; 0 when the failure was not one.
    int system_errno = 0;

    bool failed() const { return code != ErrorCode::None; }
};

inline Error error_of(ErrorCode code, int system_errno = 0) {
    Error e;
    e.code = code;
    e.system_errno = system_errno;
    return e;
}
