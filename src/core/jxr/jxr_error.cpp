// SPDX-License-Identifier: GPL-3.0-or-later
// jxrlib's result codes mapped onto ours.
#include "core/jxr/jxr_error.h"

ErrorCode error_code_of(ERR err) {
    if (!Failed(err)) return ErrorCode::None;
    switch (err) {
        case WMP_errOutOfMemory: return ErrorCode::OutOfMemory;
        case WMP_errFileIO: return ErrorCode::FileIO;
        case WMP_errBufferOverflow: return ErrorCode::BufferOverflow;
        case WMP_errInvalidParameter: return ErrorCode::InvalidParameter;
        case WMP_errInvalidArgument: return ErrorCode::InvalidArgument;
        case WMP_errUnsupportedFormat: return ErrorCode::UnsupportedFormat;
        default: return ErrorCode::Failed;
    }
}
