// SPDX-License-Identifier: GPL-3.0-or-later
// Owns a file descriptor and closes it when it goes.
#pragma once

#include <unistd.h>

// Moving hands the descriptor over and leaves -1 behind, so that one holder closes it; a copy
// would close the same number a second time.
struct UniqueFd {
    int fd = -1;

    UniqueFd() = default;
    explicit UniqueFd(int f) : fd(f) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd(other.fd) { other.fd = -1; }
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        // Without this check a self-move would close the descriptor and keep -1.
        if (this != &other) {
            reset();
            fd = other.fd;
            other.fd = -1;
        }
        return *this;
    }
    ~UniqueFd() { reset(); }

    void reset() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};
