// SPDX-License-Identifier: GPL-3.0-or-later
// The black/white colour maps and their recognition.
#include "shell/bilevel_colormap.h"

#include <cstring>

namespace {

constexpr BilevelColormap kBlackFirst = {{0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF}};
constexpr BilevelColormap kWhiteFirst = {{0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00}};

}  // namespace

BilevelColormap bilevel_colormap(int black_white) {
    return black_white ? kWhiteFirst : kBlackFirst;
}

bool is_bilevel_colormap(const guint8* map, gint colours, int* black_white) {
    // The count is checked before either memcmp, which reads all six bytes, so a shorter map is
    // not overrun. Matching is exact: a two-entry map whose black is 01 00 00 fits neither
    // constant and ends in false.
    if (map == nullptr || colours != 2) return false;
    if (std::memcmp(map, kBlackFirst.bytes, sizeof kBlackFirst.bytes) == 0) {
        *black_white = 0;
        return true;
    }
    if (std::memcmp(map, kWhiteFirst.bytes, sizeof kWhiteFirst.bytes) == 0) {
        *black_white = 1;
        return true;
    }
    return false;
}
