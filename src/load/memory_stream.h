// A read-only jxrlib stream over bytes already in memory.
#pragma once

#include "common/jxrlib.h"

// Unlike jxrlib's own memory stream, a read that reaches past the end fails
// with -102 as its file stream does, so a cut-off file is still refused.
// The bytes must outlive the stream; its Close frees only the stream.
ERR create_bounded_memory_stream(const U8* bytes, std::size_t size, WMPStream** stream);
