// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a small 64bppRGBAHalf JPEG XR file with jxrlib, for script-level
// cases that start the host themselves.
#include <cstdio>

#include "fixtures/fixture_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    FixtureSpec spec;
    spec.format = GUID_PKPixelFormat64bppRGBAHalf;
    const ERR err = write_fixture(argv[1], spec);
    if (err < 0) std::fprintf(stderr, "writing %s failed: %d\n", argv[1], static_cast<int>(err));
    return err < 0 ? 1 : 0;
}
