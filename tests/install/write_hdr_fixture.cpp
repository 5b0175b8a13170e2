// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a 4 x 3 64bppRGBAHalf JPEG XR file, as Windows' HDR screenshots
// are, whose first pixel is a highlight of 4.0 in red and whose others hold
// 0.5: for cases that hand the host a file by name.
#include <cstdio>
#include <vector>

#include "fixtures/fixture_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    constexpr U16 kHalfFour = 0x4400, kHalfHalf = 0x3800, kHalfOne = 0x3C00;
    FixtureSpec spec;
    spec.format = GUID_PKPixelFormat64bppRGBAHalf;
    std::vector<U16> samples;
    for (int i = 0; i < spec.width * spec.height; ++i) {
        samples.insert(samples.end(), {i == 0 ? kHalfFour : kHalfHalf, kHalfHalf, kHalfHalf, kHalfOne});
    }
    spec.pixels.resize(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        spec.pixels[2 * i] = static_cast<U8>(samples[i] & 0xFF);
        spec.pixels[2 * i + 1] = static_cast<U8>(samples[i] >> 8);
    }
    const ERR err = write_fixture(argv[1], spec);
    if (err < 0) std::fprintf(stderr, "writing %s failed: %d\n", argv[1], static_cast<int>(err));
    return err < 0 ? 1 : 0;
}
