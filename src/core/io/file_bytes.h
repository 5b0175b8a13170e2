// SPDX-License-Identifier: GPL-3.0-or-later
// A whole file in memory, for decoding from memory.
#pragma once

#include "core/error/error.h"
#include "core/jxr/jxrlib.h"

// What a name that is not a regular file turned out to be.
enum class SpecialFile : U32 {
    None = 0,  // a regular file, or nothing could be told
    Directory,
    Device,    // a character or block device: /dev/zero, a disk
    Fifo,
    Socket,
    Other,
};

struct FileBytes {
    std::unique_ptr<U8[]> data;
    std::size_t size = 0;
    SpecialFile special = SpecialFile::None;  // why a read was refused
};

// Reads a regular file whole: opened without blocking (a FIFO cannot hold
// the open up) and at most the size fstat gave, so a file that grows is read
// as it was and one that shrinks comes shorter. Copied, not mapped: pages
// of a mapping that a shrinking file loses kill whoever touches them. A directory, device, FIFO or
// socket is refused before any byte is read: FileIO, with out->special saying
// which. FileIO too, with the errno, when the file cannot be opened or read;
// OutOfMemory when its bytes do not fit in memory.
Error read_file_bytes(const char* filename, FileBytes* out);
