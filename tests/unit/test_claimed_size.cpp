// SPDX-License-Identifier: GPL-3.0-or-later
// The size a file claims against what the file holds: the container's size
// against the codestream's, the pixels a file of its length can code, and
// the decoder's time limit that follows from them.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/decode/decode.h"
#include "core/decode/plausible_size.h"
#include "fixtures/decoded_file.h"
#include "fixtures/enc_app.h"
#include "fixtures/fixture_writer.h"
#include "fixtures/scratch_dir.h"
#if JXR_SANDBOX
#include "core/sandbox/settings.h"
#endif

namespace {

constexpr std::uint64_t kKB = 1000;

// The figures of the files in question: the largest flat image a few
// hundred kilobytes hold, and the claims of a few tens of kilobytes.
TEST(PlausibleSize, AFileHoldsWhatJxrlibCanCodeInIt) {
    struct Row {
        std::uint64_t width, height, file_size;
        bool plausible;
    };
    const Row rows[] = {
        {16384, 16384, 393 * kKB, true},   // flat, every band: as encoders write it
        {16384, 16384, 131 * kKB, true},   // flat, its DC band alone: jxrlib's smallest
        {65536, 65536, 66 * kKB, false},
        {32768, 32768, 66 * kKB, false},
        {800, 600, 1 * kKB, true},
        {6000, 4000, 10 * kKB, true},
        {1, 1, 0, false},
        // No product wraps: 2^32 x 2^32 macroblocks and a file of 2^64 - 1 bytes.
        {std::uint64_t{1} << 36, std::uint64_t{1} << 36, ~std::uint64_t{0}, false},
        {0xFFFFFFFFu, 1, ~std::uint64_t{0}, true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(size_is_plausible(r.width, r.height, r.file_size), r.plausible)
            << r.width << " x " << r.height << " in " << r.file_size << " bytes";
}

TEST(PlausibleSize, TheDecodeBufferBoundHoldsEveryLayoutAndSaturates) {
    // 5 doubles a pixel, the widest layout, for every pixel of the whole macroblocks.
    EXPECT_GE(largest_decode_buffer(17, 1), std::uint64_t{32} * 16 * 40);
    EXPECT_EQ(largest_decode_buffer(0, 5), 0u);
    EXPECT_EQ(largest_decode_buffer(std::uint64_t{1} << 40, std::uint64_t{1} << 40),
              ~std::uint64_t{0});
}

TEST(PlausibleSize, TimeCountsOnlyThePixelsTheFileCanHold) {
    // A claim beyond what the file holds counts as what it holds.
    EXPECT_DOUBLE_EQ(plausible_pixels(16384, 16384, 393 * kKB), 16384.0 * 16384.0);
    EXPECT_LT(plausible_pixels(65536, 65536, 393 * kKB), 65536.0 * 65536.0);
    EXPECT_LE(plausible_pixels(65536, 65536, 393 * kKB),
              static_cast<double>(plausible_macroblocks(393 * kKB)) * 256);
}

#if JXR_SANDBOX
TEST(DecodeTimeLimit, TenSecondsAndAThirdOfASecondPerMegapixelUpToTwoMinutes) {
    const SandboxSettings defaults;
    EXPECT_DOUBLE_EQ(decode_seconds(defaults, 0), 10);
    // The flat 16384 x 16384 file: about 90 s, no longer 279 s.
    EXPECT_NEAR(decode_seconds(defaults, plausible_pixels(16384, 16384, 393 * kKB)), 90.5, 0.1);
    EXPECT_NEAR(decode_seconds(defaults, 6000.0 * 4000), 17.2, 0.01);
    EXPECT_DOUBLE_EQ(decode_seconds(defaults, plausible_pixels(65536, 65536, 100'000 * kKB)), 120);
}
#endif

class ClaimedSize : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::vector<U8>& bytes) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(write_file_bytes(path, bytes));
        return path;
    }
    ScratchDir dir;
};

// Writers differ on which size the container records for a turned image:
// jxrlib's own encoder the stored one, its transcoder the one before its
// turn (which it records in the codestream, tested with orientation). Both
// ways round open when an orientation turns the image, and only then.
TEST_F(ClaimedSize, ContainerSizeTurnedAQuarterOpensOnlyWithAnOrientationThatTurns) {
    for (ORIENTATION o : {O_NONE, O_FLIPH, O_RCW, O_RCW_FLIPVH}) {
        FixtureSpec spec;
        spec.width = 40;
        spec.height = 24;
        spec.orientation = o;
        const std::string path = dir.file("turned.jxr");
        ASSERT_EQ(write_fixture(path, spec), WMP_errSuccess);
        std::vector<U8> bytes;
        ASSERT_TRUE(read_file_bytes(path, &bytes));
        ASSERT_TRUE(rewrite_container_size(&bytes, 24, 40));
        const DecodedFile d = decode_file(write("turned-container.jxr", bytes));
        if (o & 4) {
            EXPECT_EQ(d.err, ErrorCode::None) << "orientation " << o;
            EXPECT_EQ(d.width, 24);
            EXPECT_EQ(d.height, 40);
        } else {
            EXPECT_EQ(d.err, ErrorCode::Failed) << "orientation " << o;
            EXPECT_FALSE(d.has_pixels);
        }
    }
}

// Another writer's files: jxrlib's own encoder application, tiled, in
// spatial order, lossy and with two-level overlap, opens with its size
// (the decode's own checks passed, the image as written).
TEST_F(ClaimedSize, JxrEncAppFilesOpenWithTheirOwnSize) {
    const I32 w = 37, h = 29;
    const std::string tiff = dir.file("source.tif");
    ASSERT_TRUE(write_enc_app_tiff(tiff, GUID_PKPixelFormat48bppRGB, w, h,
                                   smooth_fixture_pixels(GUID_PKPixelFormat48bppRGB, w, h)));
    const std::vector<std::vector<std::string>> options = {
        {"-c", "10"},
        {"-c", "10", "-U", "2", "2"},
        {"-c", "10", "-f"},
        {"-c", "10", "-q", "0.5", "-l", "2"},
    };
    for (const std::vector<std::string>& o : options) {
        const std::string path = dir.file("enc-app.jxr");
        std::string said;
        ASSERT_TRUE(run_enc_app(JXR_ENC_APP, tiff, path, o, &said)) << said;
        const DecodedFile d = decode_file(path, DecodeDepth::Full);
        ASSERT_EQ(d.err, ErrorCode::None) << o.size() << " options: " << d.message;
        EXPECT_EQ(d.width, w);
        EXPECT_EQ(d.height, h);
    }
}

// A windowed codestream (as jxrlib's transcoder cuts a region out) records
// the size inside its window, as the container does: it opens, with the
// pixels inside the window.
TEST_F(ClaimedSize, WindowedCodestreamOpensWithTheSizeInsideItsWindow) {
    FixtureSpec spec;
    spec.format = GUID_PKPixelFormat8bppGray;
    spec.width = 48;
    spec.height = 32;
    spec.pixels = smooth_fixture_pixels(spec.format, spec.width, spec.height);
    const std::string path = dir.file("unwindowed.jxr");
    ASSERT_EQ(write_fixture(path, spec), WMP_errSuccess);
    std::vector<U8> bytes;
    ASSERT_TRUE(read_file_bytes(path, &bytes));
    const U32 top = 3, left = 5, bottom = 13, right = 2;
    ASSERT_TRUE(window_coded_image(&bytes, top, left, bottom, right));
    const DecodedFile d = decode_file(write("windowed.jxr", bytes));
    ASSERT_EQ(d.err, ErrorCode::None);
    const I32 w = 48 - left - right, h = 32 - top - bottom;
    ASSERT_EQ(d.width, w);
    ASSERT_EQ(d.height, h);
    ASSERT_EQ(d.pixels.size(), static_cast<std::size_t>(w) * h);
    for (I32 y = 0; y < h; ++y)
        for (I32 x = 0; x < w; ++x)
            ASSERT_EQ(d.pixels[static_cast<std::size_t>(y * w + x)],
                      spec.pixels[static_cast<std::size_t>((y + top) * 48 + x + left)])
                << x << ", " << y;
}

// The pixels, as much as the size: a large flat image in a small file
// opens, also coded with its DC band alone (the least jxrlib writes a
// macroblock). The preview checks the full size as the full load does.
TEST_F(ClaimedSize, FlatLargeImageInASmallFileOpens) {
    struct Row {
        SUBBAND subbands;
        std::uint64_t at_most;  // bytes
    };
    for (const Row& r : {Row{SB_ALL, 400 * kKB}, Row{SB_DC_ONLY, 140 * kKB}}) {
        const std::string path = dir.file("flat.jxr");
        ASSERT_EQ(write_flat_fixture(path, 16384, r.subbands), WMP_errSuccess);
        std::vector<U8> bytes;
        ASSERT_TRUE(read_file_bytes(path, &bytes));
        EXPECT_LE(bytes.size(), r.at_most) << "subbands " << r.subbands;
        DecodeOptions preview;
        preview.thumbnail_size = 256;
        const DecodedFile p = decode_file(path, preview);
        ASSERT_EQ(p.err, ErrorCode::None) << "subbands " << r.subbands;
        EXPECT_EQ(p.width, 1024);
        EXPECT_EQ(p.height, 1024);
        EXPECT_EQ(p.pixels.front(), 0x80);
        EXPECT_EQ(p.pixels.back(), 0x80);
    }
    // At full size once: 256 MiB of pixels.
    const DecodedFile d = decode_file(dir.file("flat.jxr"));
    ASSERT_EQ(d.err, ErrorCode::None);
    EXPECT_EQ(d.width, 16384);
    EXPECT_EQ(d.height, 16384);
    EXPECT_EQ(d.pixels.size(), std::size_t{16384} * 16384);
    EXPECT_EQ(d.pixels[d.pixels.size() / 2 + 77], 0x80);
}

// The claims the attacker's files made, refused before anything is
// allocated for them: the decode, in a child of its own, stays far below
// what the claim would take (4 GiB and 16 GiB).
TEST_F(ClaimedSize, RefusedBeforeAnyBufferForTheClaim) {
    struct Row {
        const char* name;
        U32 side;
        bool container_too;
        ErrorCode err;
    };
    const Row rows[] = {{"CodestreamClaims32768", 32768, false, ErrorCode::Failed},
                        {"Claims65536", 65536, true, ErrorCode::OutOfMemory}};
    for (const Row& r : rows) {
        const std::vector<U8> bytes = claimed_size_file(r.side, r.side, r.container_too);
        ASSERT_FALSE(bytes.empty()) << r.name;
        EXPECT_LT(bytes.size(), 66 * kKB) << r.name;
        const std::string path = write(std::string(r.name) + ".jxr", bytes);
        for (bool preview : {false, true}) {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                DecodeOptions options;
                if (preview) options.thumbnail_size = 256;
                const DecodedFile d = decode_file(path, options);
                _exit(d.err == r.err && !d.has_pixels ? 0 : 1);
            }
            int status = 0;
            struct rusage usage = {};
            ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << r.name << (preview ? ", preview" : "") << ": not refused with code " << static_cast<int>(r.err);
            // Peak resident memory of the decoding process, the sandbox's child included.
            EXPECT_LT(usage.ru_maxrss, 64 * 1024) << r.name << (preview ? ", preview" : "");
        }
    }
}

}  // namespace
