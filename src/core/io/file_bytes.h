// A whole file in memory, for decoding from memory.
#pragma once

#include "core/jxr/jxrlib.h"

// Mapped read-only for a regular file (no copy, and a fork need not copy
// its page tables), else read into new memory.
struct FileBytesRelease {
    std::size_t mapped_length = 0;  // 0: from new[]
    void operator()(U8* p) const;
};

struct FileBytes {
    std::unique_ptr<U8, FileBytesRelease> data;
    std::size_t size = 0;
};

// -102 when the file cannot be opened or read (a folder, say), -101 when
// its bytes do not fit in memory. A mapped file that shrinks while it is
// decoded ends the process that reads it with SIGBUS: the sandbox's child.
ERR read_file_bytes(const char* filename, FileBytes* out);
