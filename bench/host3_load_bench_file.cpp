// Writes the 24bppRGB file that bench/host3_load_bench.sh opens: smooth
// photograph-like pixels (the fixtures' gradients and waves), lossy, as a
// camera or an export at quality 90 would give.
//   host3_load_bench_file WIDTHxHEIGHT PATH
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fixtures/fixture_writer.h"

int main(int argc, char** argv) {
    int width = 0, height = 0;
    if (argc != 3 || std::sscanf(argv[1], "%dx%d", &width, &height) != 2 || width < 1 ||
        height < 1) {
        std::fprintf(stderr, "usage: %s WIDTHxHEIGHT PATH\n", argv[0]);
        return 2;
    }
    FixtureSpec spec;
    spec.format = GUID_PKPixelFormat24bppRGB;
    spec.width = width;
    spec.height = height;
    spec.pixels = smooth_fixture_pixels(spec.format, width, height);
    spec.quality_qp = 10;
    const ERR err = write_fixture(argv[2], spec);
    if (err < 0) {
        std::fprintf(stderr, "writing %s failed: %ld\n", argv[2], static_cast<long>(err));
        return 1;
    }
    return 0;
}
