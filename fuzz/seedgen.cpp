// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seed corpora at run time: tiny JPEG XR files from jxrlib's
// encoder in many pixel formats, orientations, black/white polarities,
// lossy, tiled and subsampled variants, and a few settings inputs.
//   seedgen DECODE_DIR SETTINGS_DIR ROUNDTRIP_DIR
// POSIX headers first: jxrlib's annotation macros break them when they come later.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fixtures/fixture_writer.h"
#include "core/encode/encode.h"
#include "core/settings/save_vals.h"

namespace {

// Fills three directories with small input files, and a combination that cannot be written does
// not stop the run. main creates the directories, then runs decode_seeds, settings_seeds and
// roundtrip_seeds in turn. Decode seeds take one of two routes, fixture for files built from a
// FixtureSpec and saved for files from encode_image, and both report to count. The settings and
// round-trip seeds are plain bytes and update the two counters themselves. Those counters are the
// shared state, and main reads them last for the summary and the exit status.
int g_written = 0;
// Goes up for a failed file write as well as for a combination the encoder refuses.
int g_failed = 0;

// Removes the path on failure, so that neither a half-written file nor one left by an earlier run
// stays in the corpus under that name. The result of unlink is ignored because there may be
// nothing to remove.
void count(bool failed, const std::string& path, const std::string& why) {
    if (failed) {
        // Some combinations are refused by jxrlib's encoder; the rest still make a corpus.
        std::fprintf(stderr, "seedgen: %s not written (%s)\n", path.c_str(), why.c_str());
        ::unlink(path.c_str());
        ++g_failed;
    } else {
        ++g_written;
    }
}

// The name becomes the file's stem, so it has to be unique within the directory, or a later seed
// replaces an earlier one and both are counted.
void fixture(const std::string& dir, const std::string& name, FixtureSpec spec) {
    const std::string path = dir + "/" + name + ".jxr";
    const ERR err = write_fixture(path, spec);
    count(Failed(err), path, std::to_string(err));
}

struct Named {
    const char* name;
    const PKPixelFormatGUID* format;
};

// Every family the decoder meets: ones it converts, ones it refuses, and
// the ones missing from jxrlib's table (written through a stand-in).
const Named kFormats[] = {
    {"bw", &GUID_PKPixelFormatBlackWhite},
    {"gray8", &GUID_PKPixelFormat8bppGray},
    {"gray16", &GUID_PKPixelFormat16bppGray},
    {"gray16fix", &GUID_PKPixelFormat16bppGrayFixedPoint},
    {"gray16half", &GUID_PKPixelFormat16bppGrayHalf},
    {"gray32fix", &GUID_PKPixelFormat32bppGrayFixedPoint},
    {"gray32float", &GUID_PKPixelFormat32bppGrayFloat},
    {"rgb24", &GUID_PKPixelFormat24bppRGB},
    {"bgr24", &GUID_PKPixelFormat24bppBGR},
    {"bgr32", &GUID_PKPixelFormat32bppBGR},
    {"rgb32", &GUID_PKPixelFormat32bppRGB},
    {"bgra32", &GUID_PKPixelFormat32bppBGRA},
    {"rgba32", &GUID_PKPixelFormat32bppRGBA},
    {"pbgra32", &GUID_PKPixelFormat32bppPBGRA},
    {"prgba32", &GUID_PKPixelFormat32bppPRGBA},
    {"rgb555", &GUID_PKPixelFormat16bppRGB555},
    {"rgb565", &GUID_PKPixelFormat16bppRGB565},
    {"rgb101010", &GUID_PKPixelFormat32bppRGB101010},
    {"rgbe", &GUID_PKPixelFormat32bppRGBE},
    {"rgb48", &GUID_PKPixelFormat48bppRGB},
    {"rgb48fix", &GUID_PKPixelFormat48bppRGBFixedPoint},
    {"rgb48half", &GUID_PKPixelFormat48bppRGBHalf},
    {"rgba64", &GUID_PKPixelFormat64bppRGBA},
    {"prgba64", &GUID_PKPixelFormat64bppPRGBA},
    {"rgba64fix", &GUID_PKPixelFormat64bppRGBAFixedPoint},
    {"rgba64half", &GUID_PKPixelFormat64bppRGBAHalf},
    {"rgb64fix", &GUID_PKPixelFormat64bppRGBFixedPoint},
    {"rgb64half", &GUID_PKPixelFormat64bppRGBHalf},
    {"rgb96fix", &GUID_PKPixelFormat96bppRGBFixedPoint},
    {"rgb128fix", &GUID_PKPixelFormat128bppRGBFixedPoint},
    {"rgb128float", &GUID_PKPixelFormat128bppRGBFloat},
    {"rgba128float", &GUID_PKPixelFormat128bppRGBAFloat},
    {"prgba128float", &GUID_PKPixelFormat128bppPRGBAFloat},
    {"rgba128fix", &GUID_PKPixelFormat128bppRGBAFixedPoint},
    {"cmyk32", &GUID_PKPixelFormat32bppCMYK},
    {"cmyka40", &GUID_PKPixelFormat40bppCMYKAlpha},
    {"cmyk64", &GUID_PKPixelFormat64bppCMYK},
    {"ch3", &GUID_PKPixelFormat24bpp3Channels},
    {"ch4", &GUID_PKPixelFormat32bpp4Channels},
    {"ch5", &GUID_PKPixelFormat40bpp5Channels},
    {"ch3a", &GUID_PKPixelFormat32bpp3ChannelsAlpha},
    {"ycc422", &GUID_PKPixelFormat16bppYCC422},
    {"ycc444", &GUID_PKPixelFormat24bppYCC444},
    {"ycc420a", &GUID_PKPixelFormat20bppYCC420Alpha},
    {"cmykdirect32", &GUID_PKPixelFormat32bppCMYKDIRECT},
};

// Through the plug-in's own encoder: quality, overlap, subsampling, tiling.
void saved(const std::string& dir, const std::string& name, const PKPixelFormatGUID& format,
           U32 bpp, I32 width, I32 height, int polarity, JxrSaveVals vals) {
    const std::string path = dir + "/" + name + ".jxr";
    // Here bpp is bytes per pixel, not bits: 24bppRGB passes 3, so a row of 260 pixels takes 780
    // bytes.
    const U32 stride = bpp * static_cast<U32>(width);
    // Black/white also allocates a byte per pixel, more than its packed rows need: 21 x 6 gives
    // 126 bytes, while the packed stride of (21 + 7) / 8 = 3 uses 18.
    std::vector<U8> pixels = pattern_bytes(static_cast<std::size_t>(stride) * height, width + height);
    EncodeRequest request =
        encode_request(path.c_str(), format, width, height, stride, pixels.data());
    // encode_image takes packed rows for bilevel images.
    if (bpp == 1 && IsEqualGUID(format, GUID_PKPixelFormatBlackWhite))
        request.stride = (static_cast<U32>(width) + 7) / 8;
    // The two resolutions differ, so the horizontal and vertical values can be told apart in the
    // file.
    request.xres = 72.0f;
    request.yres = 300.0f;
    request.polarity = polarity;
    request.settings = vals;
    const Error err = encode_image(request);
    count(err.failed(), path, err.cause);
}

void decode_seeds(const std::string& dir) {
    for (const Named& f : kFormats) {
        FixtureSpec spec;
        spec.format = *f.format;
        fixture(dir, f.name, spec);
    }

    const Named kTurned[] = {{"rgb24", &GUID_PKPixelFormat24bppRGB},
                             {"rgba32", &GUID_PKPixelFormat32bppRGBA},
                             {"bw", &GUID_PKPixelFormatBlackWhite},
                             {"gray16", &GUID_PKPixelFormat16bppGray}};
    for (const Named& f : kTurned) {
        // Runs from 1 to 7, since O_NONE is 0 and O_MAX is 8. With four formats that makes 28
        // files.
        for (int o = O_FLIPV; o < O_MAX; ++o) {
            FixtureSpec spec;
            spec.format = *f.format;
            // Unequal sides make a quarter turn visible: orientations with bit 4 set, 4 to 7, turn
            // 5 x 3 into 3 x 5.
            spec.width = 5;
            spec.height = 3;
            spec.orientation = static_cast<ORIENTATION>(o);
            fixture(dir, std::string(f.name) + "-orient" + std::to_string(o), spec);
        }
    }

    for (int polarity = 0; polarity <= 1; ++polarity) {
        FixtureSpec spec;
        spec.format = GUID_PKPixelFormatBlackWhite;
        // 19 is not a multiple of 8, so a packed row takes 3 bytes and the last one ends in 5
        // unused bits.
        spec.width = 19;
        spec.height = 5;
        spec.black_white = polarity;
        fixture(dir, "bw-wide-polarity" + std::to_string(polarity), spec);
    }

    // Sizes around a macroblock, lossy, and without a declared resolution.
    const I32 kSizes[][2] = {{1, 1}, {16, 16}, {17, 1}, {1, 17}, {33, 2}};
    // Macroblocks are 16 pixels a side: 16 fills one exactly, 17 and 33 spill a single pixel into
    // the next, and 1 leaves 15 to pad.
    for (const auto& s : kSizes) {
        FixtureSpec spec;
        spec.format = GUID_PKPixelFormat24bppRGB;
        spec.width = s[0];
        spec.height = s[1];
        fixture(dir, "rgb24-" + std::to_string(s[0]) + "x" + std::to_string(s[1]), spec);
    }
    const Named kLossy[] = {{"rgb24", &GUID_PKPixelFormat24bppRGB},
                            {"rgba32", &GUID_PKPixelFormat32bppRGBA},
                            {"gray8", &GUID_PKPixelFormat8bppGray},
                            {"rgba64half", &GUID_PKPixelFormat64bppRGBAHalf}};
    for (const Named& f : kLossy) {
        FixtureSpec spec;
        spec.format = *f.format;
        // 20 x 18 spans two macroblocks each way, with the second only partly filled.
        spec.width = 20;
        spec.height = 18;
        spec.quality_qp = 40;
        fixture(dir, std::string(f.name) + "-lossy", spec);
    }
    {
        FixtureSpec spec;
        spec.format = GUID_PKPixelFormat8bppGray;
        spec.set_resolution = false;
        fixture(dir, "gray8-nores", spec);
    }
    {
        // Profile, XMP, Exif, GPS and descriptive fields for the metadata readers.
        FixtureSpec spec;
        spec.width = 16;
        spec.height = 12;
        spec.metadata = sample_metadata();
        fixture(dir, "rgb24-metadata", spec);
        // The same spec is reused with its size and metadata intact, as fixture takes it by value.
        // The first file keeps FixtureSpec's default format.
        spec.format = GUID_PKPixelFormat64bppRGBAHalf;
        fixture(dir, "rgba64half-metadata", spec);
    }

    // The plug-in's encoder: tiles of 256 pixels need a wider image.
    struct Saved {
        const char* name;
        const PKPixelFormatGUID* format;
        U32 bpp;
        I32 width, height;
        // Filled by position in kSaved, so reordering the fields of JxrSaveVals would change what
        // those rows ask for, possibly without a compile error.
        JxrSaveVals vals;
    };
    // The tiled rows just pass 256 on one side: 260 leaves a second tile of 4 pixels and 270 one
    // of 14.
    const Saved kSaved[] = {
        {"save-rgb-tiled", &GUID_PKPixelFormat24bppRGB, 3, 260, 4, {30, 100, 0, 3, 1}},
        {"save-rgba-tiled", &GUID_PKPixelFormat32bppRGBA, 4, 4, 260, {50, 60, 2, 3, 1}},
        {"save-gray-tiled", &GUID_PKPixelFormat8bppGray, 1, 270, 20, {10, 100, 3, 0, 1}},
        {"save-rgb-420", &GUID_PKPixelFormat24bppRGB, 3, 40, 24, {60, 100, 1, 1, 0}},
        {"save-rgb-422", &GUID_PKPixelFormat24bppRGB, 3, 40, 24, {60, 100, 2, 2, 0}},
        {"save-rgb-yonly", &GUID_PKPixelFormat24bppRGB, 3, 24, 24, {80, 100, 0, 0, 0}},
        {"save-rgba-lossless", &GUID_PKPixelFormat32bppRGBA, 4, 9, 7, {100, 100, 0, 3, 0}},
        {"save-bw", &GUID_PKPixelFormatBlackWhite, 1, 21, 6, {90, 100, 0, 3, 0}},
    };
    for (const Saved& s : kSaved) saved(dir, s.name, *s.format, s.bpp, s.width, s.height, 0, s.vals);
    // Written apart from the table because Saved carries no polarity and the loop above passes 0.
    saved(dir, "save-bw-polarity1", GUID_PKPixelFormatBlackWhite, 1, 21, 6, 1,
          JxrSaveVals{100, 100, 0, 3, 0});
}

void settings_seeds(const std::string& dir) {
    // The stored block comes from the front of an input, the numbers that
    // steer the rest from its end.
    for (int i = 0; i < 8; ++i) {
        // The block is 20 bytes, zero-filled. JxrSaveVals must not be larger, because memcpy below
        // writes the whole struct into it.
        std::vector<U8> bytes(20);
        JxrSaveVals vals = kDefaultSaveVals;
        vals.tiling = i % 4;
        // Falls from 100 to 9 over the eight seeds; a ninth would go negative, at -4.
        vals.quality = 100 - i * 13;
        std::memcpy(bytes.data(), &vals, sizeof vals);
        std::vector<U8> tail = pattern_bytes(24 + i * 9, static_cast<unsigned>(i + 3));
        // Put in front after the copy, so the file is this byte, the 20-byte block, then the tail:
        // 45 bytes for i = 0 and 108 for i = 7. The number has to follow the block's size if that
        // changes.
        bytes.insert(bytes.begin(), static_cast<U8>(20));
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        const std::string path = dir + "/settings" + std::to_string(i);
        if (write_file_bytes(path, bytes)) ++g_written; else ++g_failed;
    }
}

// The round trip reads its choices from the end of an input: a few lengths
// and patterns to start from.
void roundtrip_seeds(const std::string& dir) {
    for (int i = 0; i < 6; ++i) {
        const std::string path = dir + "/roundtrip" + std::to_string(i);
        // Lengths run from 16 to 216 bytes in steps of 40, and the second argument varies the
        // pattern along with the length.
        if (write_file_bytes(path, pattern_bytes(16 + i * 40, static_cast<unsigned>(i + 7)))) ++g_written;
        else ++g_failed;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: seedgen DECODE_DIR SETTINGS_DIR ROUNDTRIP_DIR\n");
        return 2;
    }
    // The result is ignored, so directories that already exist are fine. Parent directories are
    // not created; if one is missing, the writes below fail and are counted.
    for (int i = 1; i < 4; ++i) ::mkdir(argv[i], 0755);
    decode_seeds(argv[1]);
    settings_seeds(argv[2]);
    roundtrip_seeds(argv[3]);
    std::printf("seedgen: %d seeds written, %d refused by the encoder\n", g_written, g_failed);
    // One written seed is enough for success, so refused combinations do not fail the run. Status
    // 1 means nothing was written, and 2 is kept for wrong usage.
    return g_written > 0 ? 0 : 1;
}
