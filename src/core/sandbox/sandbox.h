// SPDX-License-Identifier: GPL-3.0-or-later
// jxrlib's decoding, header and metadata included, in a child process that
// can do little more than use memory and answer through its pipe.
#pragma once

#include "core/decode/decode.h"

// decode_jxr in a forked, confined child. The file is read here; the child
// decodes from memory into a shared buffer, which becomes out->pixels with
// no copy. options.on_header is called here once the child has read the
// header, while it decodes. A child that dies, runs out of time, breaks its
// filter or answers nonsense gives ErrorCode::Failed (the general message);
// nothing is left running. Call it before anything starts threads in this
// process.
Error decode_jxr_sandboxed(const char* filename, const DecodeOptions& options,
                           DecodedImage* out);
