// SPDX-License-Identifier: GPL-3.0-or-later
// A read-only jxrlib stream over bytes already in memory.
#pragma once

#include "core/jxr/jxrlib.h"

// Told of every read from the stream: where it began and how many bytes it
// copied. `on_read` may be set and changed while the stream lives.
struct ReadWatch {
    void (*on_read)(std::size_t at, std::size_t copied, void* data) = nullptr;
    void* data = nullptr;
};

// Unlike jxrlib's own memory stream, a read that reaches past the end fails
// with WMP_errFileIO as its file stream does, so a cut-off file is still
// refused.
// The bytes, and `watch` when given, must outlive the stream; its Close
// frees only the stream.
ERR create_bounded_memory_stream(const U8* bytes, std::size_t size, WMPStream** stream,
                                 const ReadWatch* watch = nullptr);
