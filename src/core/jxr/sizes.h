// SPDX-License-Identifier: GPL-3.0-or-later
// Size arithmetic that cannot wrap: every buffer size derived from a file's
// or an image's dimensions goes through these.
#pragma once

#include <cstddef>
#include <cstdint>

// a * b into *out; false (and *out untouched) when the product does not fit.
inline bool checked_mul(std::size_t a, std::size_t b, std::size_t* out) {
    std::size_t r;
    if (__builtin_mul_overflow(a, b, &r)) return false;
    *out = r;
    return true;
}

inline bool checked_add(std::size_t a, std::size_t b, std::size_t* out) {
    std::size_t r;
    if (__builtin_add_overflow(a, b, &r)) return false;
    *out = r;
    return true;
}
