// SPDX-License-Identifier: GPL-3.0-or-later
// Every pixel format the preview decodes, at every reduction it asks jxrlib
// for (1/2 to 1/16), at sizes that are and are not whole macroblocks,
// windowed or not, under the guard's exact-size blocks (alloc_guard.cpp):
// jxrlib writing one byte past the buffer our sizing gave it is a failure.
// Also a preview of each at sizes too small to reduce, and the
// full-precision decode.
//   preview_guard        exit status 0 when every decode stayed in its buffer
// POSIX headers first: jxrlib's annotation macros break them when they come later.
#include <unistd.h>

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "alloc_guard.h"
#include "core/decode/decode.h"
#include "core/decode/format_names.h"
#include "core/decode/thumbnail.h"
#include "fixtures/fixture_writer.h"

#include "fuzz_check.h"

namespace {

// The decodes made, those reduced as asked, and those refused (formats
// the decoder does not open).
struct Tally {
    int decodes = 0;
    int reduced = 0;
    int refused = 0;
};

void check_decode(const std::string& path, const char* name, I32 width, I32 height,
                  const DecodeOptions& options, U32 wanted, Tally* tally) {
    const std::size_t live = guard_live_blocks();
    {
        DecodedImage image;
        const Error err = decode_jxr(path.c_str(), options, &image);
        ++tally->decodes;
        if (err.failed()) {
            ++tally->refused;
            CHECK(image.pixels == nullptr);
        } else {
            CHECK(image.pixels != nullptr);
            // A failed check names the case on the line before the report.
            std::fprintf(stderr, "%s %d x %d, preview %u: reduction %u\n", name, width, height,
                         options.thumbnail_size, image.reduction);
            guard_check(image.pixels.get());
            if (image.reduction == wanted && wanted > 1) ++tally->reduced;
        }
    }
    CHECK(guard_live_blocks() == live);
}

// A preview at each reduction, and the full-precision decode.
void check_every_reduction(const std::string& path, const char* name, I32 width, I32 height,
                           Tally* tally) {
    const I32 longest = std::max(width, height);
    for (U32 r = 1; r <= kLargestReduction; r *= 2) {
        DecodeOptions options;
        // The preview size that asks for 1/r: the longer side at that reduction.
        options.thumbnail_size = static_cast<U32>((longest + r - 1) / r);
        check_decode(path, name, width, height, options,
                     thumbnail_reduction(width, height, options.thumbnail_size), tally);
    }
    DecodeOptions full;
    full.depth = DecodeDepth::Full;
    check_decode(path, name, width, height, full, 1, tally);
}

// jxrlib's reduced decode takes other paths for the frequency order
// (from 1/4 without the high-pass band, at 1/16 the DC band alone), lossy
// data and tiles.
struct Coding {
    int qp;
    bool frequency_order;
    U32 tile_mb;
};
constexpr Coding kCodings[] = {{1, false, 0}, {1, true, 0}, {40, true, 0}, {1, true, 1}};

// Whole macroblocks, one pixel more or less, odd sizes and sides that no
// reduction divides.
constexpr I32 kSizes[][2] = {{16, 16},  {48, 32}, {47, 33},  {49, 31},
                             {85, 53}, {161, 47}, {17, 250}, {255, 129}};

// Every size and coding of `format` that jxrlib's encoder writes, through
// check_every_reduction; false when it writes none.
bool check_format(const std::string& path, const PKPixelFormatGUID& format, const char* name,
                  Tally* tally) {
    bool written = false;
    for (const auto& size : kSizes) {
        for (const Coding& coding : kCodings) {
            FixtureSpec spec;
            spec.format = format;
            spec.width = size[0];
            spec.height = size[1];
            spec.pixels = smooth_fixture_pixels(fixture_stand_in(format), size[0], size[1]);
            spec.quality_qp = coding.qp;
            spec.frequency_order = coding.frequency_order;
            spec.tile_mb = coding.tile_mb;
            if (Failed(write_fixture(path, spec))) continue;
            written = true;
            check_every_reduction(path, name, size[0], size[1], tally);
            // A region cut out as jxrlib's transcoder cuts it: a window whose
            // left edge lies inside a macroblock (a top edge there makes
            // jxrlib's reduced decode spin, which only the sandbox stops).
            std::vector<U8> bytes;
            const U32 left = 5;
            if (read_file_bytes(path, &bytes) && window_coded_image(&bytes, 0, left, 0, 0) &&
                write_file_bytes(path, bytes))
                check_every_reduction(path, name, (size[0] + 15) / 16 * 16 - left,
                                      (size[1] + 15) / 16 * 16, tally);
        }
    }
    return written;
}

}  // namespace

int main() {
    g_log_set_default_handler([](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/preview-guard-" +
                             std::to_string(getpid()) + ".jxr";
    Tally tally;
    int formats = 0;
    // Every identifier of jxrlib's family, the ones missing from its table included.
    for (U8 last = 0x05; last <= 0x3F; ++last) {
        PKPixelFormatGUID format = GUID_PKPixelFormatDontCare;
        format.Data4[7] = last;
        const char* name = pixel_format_name(format);
        if (name != nullptr && check_format(path, format, name, &tally)) ++formats;
    }
    unlink(path.c_str());
    std::printf("preview_guard: %d formats, %d decodes (%d reduced, %d refused), no write past a "
                "buffer\n",
                formats, tally.decodes, tally.reduced, tally.refused);
    // Guards against a run that decoded nothing at all.
    CHECK(formats >= 20 && tally.reduced > 0);
    return 0;
}
