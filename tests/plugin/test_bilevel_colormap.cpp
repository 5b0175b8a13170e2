// SPDX-License-Identifier: GPL-3.0-or-later
// The black/white colour maps a load gives and an export recognises.
#include <gtest/gtest.h>

#include <vector>

#include "shell/bilevel_colormap.h"

// A round trip: the map built for each flag must be recognised as two colours and give the same
// flag back. found starts at -1, so a true result that never wrote the flag would fail too.
TEST(BilevelColormap, EachFlagsMapIsRecognisedWithThatFlag) {
    for (int flag : {0, 1}) {
        SCOPED_TRACE(flag);
        const BilevelColormap map = bilevel_colormap(flag);
        int found = -1;
        EXPECT_TRUE(is_bilevel_colormap(map.bytes, 2, &found));
        EXPECT_EQ(found, flag);
    }
    // Under flag 0 a set bit, index 1, is white.
    const BilevelColormap zero = bilevel_colormap(0);
    // The round trip would still pass if both functions swapped the flags, so the bytes of one map
    // are pinned here.
    EXPECT_EQ(std::vector<guint8>(zero.bytes, zero.bytes + 6),
              (std::vector<guint8>{0, 0, 0, 255, 255, 255}));
}

TEST(BilevelColormap, OtherMapsAreNotBlackAndWhite) {
    const struct {
        const char* what;
        std::vector<guint8> map;
        gint colours;
    } cases[] = {
        {"black and a light grey", {0, 0, 0, 254, 255, 255}, 2},
        {"white and a dark red", {255, 255, 255, 1, 0, 0}, 2},
        {"black twice", {0, 0, 0, 0, 0, 0}, 2},
        {"black, white and red", {0, 0, 0, 255, 255, 255, 255, 0, 0}, 3},
        {"black alone", {0, 0, 0}, 1},
    };
    for (const auto& c : cases) {
        // 7 is neither flag, so a refused map that still stored 0 or 1 is noticed.
        int flag = 7;
        EXPECT_FALSE(is_bilevel_colormap(c.map.data(), c.colours, &flag)) << c.what;
        EXPECT_EQ(flag, 7) << c.what << ": the flag was changed";
    }
    int flag = 7;
    // A null map is refused even though the count says two colours.
    EXPECT_FALSE(is_bilevel_colormap(nullptr, 2, &flag));
    EXPECT_EQ(flag, 7);
}
