// A whole file read into memory, for decoding from memory.
#pragma once

#include "common/jxrlib.h"

struct FileBytes {
    std::unique_ptr<U8[]> data;
    std::size_t size = 0;
};

// -102 when the file cannot be opened or read (a folder, say), -101 when
// its bytes do not fit in memory.
ERR read_file_bytes(const char* filename, FileBytes* out);
