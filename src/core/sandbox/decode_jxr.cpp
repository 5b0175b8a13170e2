// SPDX-License-Identifier: GPL-3.0-or-later
// Which decode a program's decode_jxr is: built once for each place it can
// run in, and picked by each program's jxr_decode_in.
#include "core/decode/decode.h"

#if JXR_SANDBOX
#include "core/sandbox/sandbox.h"
#endif

Error decode_jxr(const char* filename, const DecodeOptions& options, DecodedImage* out) {
#if JXR_SANDBOX
    return decode_jxr_sandboxed(filename, options, out);
#else
    return decode_jxr_in_process(filename, options, out);
#endif
}
