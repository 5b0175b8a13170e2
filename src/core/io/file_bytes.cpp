// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a whole regular file, and telling what a name that is no regular file is.
#include "core/io/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <new>

#include "core/io/unique_fd.h"

namespace {

SpecialFile special_of(mode_t mode) {
    switch (mode & S_IFMT) {
        case S_IFREG: return SpecialFile::None;
        case S_IFDIR: return SpecialFile::Directory;
        case S_IFCHR:
        case S_IFBLK: return SpecialFile::Device;
        case S_IFIFO: return SpecialFile::Fifo;
        case S_IFSOCK: return SpecialFile::Socket;
        default: return SpecialFile::Other;
    }
}

}  // namespace

Error read_file_bytes(const char* filename, FileBytes* out) {
    out->data.reset();
    out->size = 0;
    out->special = SpecialFile::None;
    // O_NONBLOCK: opening a FIFO waits for a writer otherwise. O_NOCTTY: a
    // terminal must not become the plug-in's.
    const UniqueFd file(open(filename, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st;
    if (file.fd < 0) {
        // A socket cannot be opened at all (ENXIO): say what it is all the same.
        const int failed = errno;
        if (stat(filename, &st) == 0) out->special = special_of(st.st_mode);
        return error_of(ErrorCode::FileIO, failed);
    }
    if (fstat(file.fd, &st) != 0) return error_of(ErrorCode::FileIO, errno);
    out->special = special_of(st.st_mode);
    if (out->special != SpecialFile::None) return error_of(ErrorCode::FileIO);
    // A regular file never blocks; reads wait as usual from here on.
    const int flags = fcntl(file.fd, F_GETFL);
    if (flags < 0 || fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return error_of(ErrorCode::FileIO, errno);
    if (st.st_size < 0 ||
        static_cast<std::uint64_t>(st.st_size) >= std::numeric_limits<std::size_t>::max())
        return error_of(ErrorCode::OutOfMemory);

    const auto capacity = static_cast<std::size_t>(st.st_size);
    // One byte at least, so that an empty file still has a buffer to point at.
    std::unique_ptr<U8[]> data(new (std::nothrow) U8[capacity > 0 ? capacity : 1]);
    if (!data) return error_of(ErrorCode::OutOfMemory, ENOMEM);
    std::size_t size = 0;
    while (size < capacity) {
        const ssize_t n = read(file.fd, data.get() + size, capacity - size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return error_of(ErrorCode::FileIO, errno);
        if (n == 0) break;  // it shrank meanwhile: decode what there is
        size += static_cast<std::size_t>(n);
    }
    out->data = std::move(data);
    out->size = size;
    return Error{};
}
