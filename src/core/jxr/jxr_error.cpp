// SPDX-License-Identifier: GPL-3.0-or-later
// jxrlib's result codes mapped onto ours.
#include "core/jxr/jxr_error.h"

// Turns a jxrlib result into the core's ErrorCode in two steps: Failed sorts out the results that
// are no failure, then the switch gives each failure it lists the code of the same meaning. It
// keeps no state, so callers may use it at any point.
ErrorCode error_code_of(ERR err) {
    if (!Failed(err)) return ErrorCode::None;
    switch (err) {
        case WMP_errOutOfMemory: return ErrorCode::OutOfMemory;
        case WMP_errFileIO: return ErrorCode::FileIO;
        case WMP_errBufferOverflow: return ErrorCode::BufferOverflow;
        case WMP_errInvalidParameter: return ErrorCode::InvalidParameter;
        case WMP_errInvalidArgument: return ErrorCode::InvalidArgument;
        case WMP_errUnsupportedFormat: return ErrorCode::UnsupportedFormat;
        case WMP_errNotYetImplemented: return ErrorCode::NotYetImplemented;
        case WMP_errAbstractMethod: return ErrorCode::AbstractMethod;
        case WMP_errIncorrectCodecVersion: return ErrorCode::IncorrectCodecVersion;
        case WMP_errIndexNotFound: return ErrorCode::IndexNotFound;
        case WMP_errOutOfSequence: return ErrorCode::OutOfSequence;
        case WMP_errNotInitialized: return ErrorCode::NotInitialized;
        case WMP_errMustBeMultipleOf16LinesUntilLastCall:
            return ErrorCode::MustBeMultipleOf16LinesUntilLastCall;
        case WMP_errPlanarAlphaBandedEncRequiresTempFile:
            return ErrorCode::PlanarAlphaBandedEncRequiresTempFile;
        case WMP_errAlphaModeCannotBeTranscoded: return ErrorCode::AlphaModeCannotBeTranscoded;
        case WMP_errIncorrectCodecSubVersion: return ErrorCode::IncorrectCodecSubVersion;
        // A failure without a case above still comes out as a failure, never as None, so a code
        // that jxrlib adds needs a line here only to be told apart.
        default: return ErrorCode::Failed;
    }
}
