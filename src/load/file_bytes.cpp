/*
 * Reads a whole file into one heap buffer by calling read until it returns zero, so the size
 * counts the bytes delivered and not what fstat reported. The buffer moves into *out only at the
 * very end, so a failure on the way leaves *out as it was.
 */
#include "load/file_bytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "common/sizes.h"
#include "common/unique_fd.h"

ERR read_file_bytes(const char* filename, FileBytes* out) {
    const UniqueFd file(open(filename, O_RDONLY | O_CLOEXEC));
    const int fd = file.fd;
    if (fd < 0) return WMP_errFileIO;
    struct stat st;
    if (fstat(fd, &st) != 0) return WMP_errFileIO;
    // A regular file's size is known; pipes and the like grow the buffer.
    std::size_t capacity = S_ISREG(st.st_mode) && st.st_size > 0
                               ? static_cast<std::size_t>(st.st_size) + 1
                               : std::size_t{1} << 16;
    // The extra byte spares a regular file the doubling below: 10 bytes get a capacity of 11, one
    // read takes 10, and the next asks for 1 and gets 0.
    std::unique_ptr<U8[]> data(new (std::nothrow) U8[capacity]);
    if (!data) return WMP_errOutOfMemory;
    std::size_t size = 0;
    for (;;) {
        // Growing comes before the read, because a read of zero bytes would return 0 and pass for
        // the end of the file.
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
    out->data = std::move(data);
    out->size = size;
    return WMP_errSuccess;
}
