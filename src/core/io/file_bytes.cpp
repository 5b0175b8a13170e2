/*
 * Brings a whole file into memory, by mapping it or by copying it through read(). A regular file
 * that isn't empty is mapped; a folder is refused, and the rest, including a file whose mapping
 * failed, goes through read_stream. The deleter stored beside the pointer records which way was
 * taken, so the owner frees both alike.
 */
#include "core/io/file_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "core/jxr/sizes.h"
#include "core/io/unique_fd.h"

void FileBytesRelease::operator()(U8* p) const {
    if (mapped_length != 0)
        munmap(p, mapped_length);
    else
        delete[] p;
}

namespace {

// Pipes and the like: read until the end, growing the buffer.
ERR read_stream(int fd, FileBytes* out) {
    std::size_t capacity = std::size_t{1} << 16, size = 0;
    std::unique_ptr<U8[]> data(new (std::nothrow) U8[capacity]);
    if (!data) return WMP_errOutOfMemory;
    for (;;) {
        // Grow before reading: a read into 0 free bytes would return 0 and pass for the end of the
        // file.
        if (size == capacity) {
            std::size_t bigger = 0;
            if (!checked_mul(capacity, 2, &bigger)) return WMP_errOutOfMemory;
            std::unique_ptr<U8[]> grown(new (std::nothrow) U8[bigger]);
            if (!grown) return WMP_errOutOfMemory;
            std::memcpy(grown.get(), data.get(), size);
            data = std::move(grown);
            capacity = bigger;
        }
        const ssize_t n = read(fd, data.get() + size, capacity - size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return WMP_errFileIO;
        if (n == 0) break;
        size += static_cast<std::size_t>(n);
    }
    // reset() keeps the deleter already in *out, so *out must come in with mapped_length 0 for
    // delete[] to be chosen.
    out->data.reset(data.release());
    out->size = size;
    return WMP_errSuccess;
}

}  // namespace

ERR read_file_bytes(const char* filename, FileBytes* out) {
    const UniqueFd file(open(filename, O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) return WMP_errFileIO;
    struct stat st;
    if (fstat(file.fd, &st) != 0) return WMP_errFileIO;
    if (S_ISDIR(st.st_mode)) return WMP_errFileIO;
    // mmap refuses a length of 0, and files under /proc can report size 0 yet have content, so
    // these are read instead.
    if (S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<std::uint64_t>(st.st_size) <= std::numeric_limits<std::size_t>::max()) {
        const auto size = static_cast<std::size_t>(st.st_size);
        void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.fd, 0);
        if (p != MAP_FAILED) {
            // The mapping stays valid after the descriptor is closed on return.
            out->data = std::unique_ptr<U8, FileBytesRelease>(static_cast<U8*>(p),
                                                              FileBytesRelease{size});
            out->size = size;
            return WMP_errSuccess;
        }
    }
    return read_stream(file.fd, out);
}
