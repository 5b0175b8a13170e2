// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the three HDR screenshots of our own making into a folder, as
// capture tools name them: a Game Bar one (half floats), a float capture
// with colours outside Rec. 709, and an Xbox-like PQ one with its marks.
//   write_hdr_screenshots FOLDER
#include <cstdio>
#include <string>

#include "fixtures/hdr_screenshots.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const struct {
        const char* name;
        FixtureSpec spec;
    } files[] = {
        {"/game-bar.jxr", half_screenshot_spec(96, 64)},
        {"/float-capture.jxr", wide_gamut_float_spec(96, 64)},
        {"/xbox.jxr", pq_screenshot_spec(96, 64)},
    };
    for (const auto& f : files) {
        const std::string path = folder + f.name;
        const ERR err = write_fixture(path, f.spec);
        if (err < 0) {
            std::fprintf(stderr, "writing %s failed: %d\n", path.c_str(), static_cast<int>(err));
            return 1;
        }
    }
    return 0;
}
