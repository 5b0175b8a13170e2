// SPDX-License-Identifier: GPL-3.0-or-later
// Samples read and written at any byte address: rows of pixels come at
// whatever stride a caller gives, so no sample may be assumed aligned.
#pragma once

#include <cstring>

#include "core/jxr/jxrlib.h"

template <typename T>
T load_at(const U8* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void store_at(U8* p, T v) {
    std::memcpy(p, &v, sizeof v);
}
