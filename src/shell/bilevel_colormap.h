// SPDX-License-Identifier: GPL-3.0-or-later
// The two colour maps of a black/white image: given to the indexed image a
// load builds, and recognised by an export, in both shells.
#pragma once

#include <glib.h>

// Two R'G'B' u8 entries.
struct BilevelColormap {
    guint8 bytes[6];
};

// Index 0 black and index 1 white when `black_white` is 0, else the other
// way round: the file's flag, under which a set bit is white when zero.
BilevelColormap bilevel_colormap(int black_white);

// True when the `colours` entries at `map` are exactly one of those two
// maps; *black_white is then its flag, and is left alone otherwise.
bool is_bilevel_colormap(const guint8* map, gint colours, int* black_white);
