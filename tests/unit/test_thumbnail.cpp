// SPDX-License-Identifier: GPL-3.0-or-later
// Previews: decode_jxr at reduced sizes, the reduction chosen for a preview
// size, and the box filter for files decoded at full size.
#include <gtest/gtest.h>

#include <glib.h>

#include <string>
#include <vector>

#include "fixtures/decoded_file.h"
#include "fixtures/fixture_writer.h"
#include "fixtures/psnr.h"
#include "fixtures/scratch_dir.h"
#include "core/decode/decode.h"
#include "core/decode/downscale.h"
#include "core/decode/thumbnail.h"

namespace {

// Checks previews from the parts up to whole files: first the choice of reduction and the box
// filter on small literal inputs, then fixture files written to disk and decoded. decode_preview
// runs both stages, decode_jxr and then shrink_to_thumbnail. The expected picture comes from
// reference, which decodes at full size and applies box_downscale itself. Sizes must match
// exactly, while pixels need only be close by PSNR.
struct ReductionCase {
    I32 width;
    I32 height;
    U32 size;
    U32 reduction;
};

TEST(ThumbnailReduction, SmallestSizeStillReachingThePreviewSize) {
    // The expected values are the largest of 1, 2, 4, 8 and 16 that keeps the longer side at or
    // above the preview size and does not exceed the shorter side. For 1000 x 800 at 256, 1000 / 2
    // is 500 but 1000 / 4 is 250, so 2 is chosen. For 10 x 5000 at 128, 16 would still leave 312
    // but is more than the side of 10, so 8 is chosen. The 40000 row shows that 16 is the limit.
    const ReductionCase cases[] = {
        {6000, 4000, 256, 16}, {6000, 4000, 128, 16}, {4000, 6000, 256, 16},
        {1000, 800, 256, 2},   {1000, 800, 128, 4},   {1024, 1024, 128, 8},
        {2048, 100, 128, 16},  {100, 80, 128, 1},     {128, 128, 128, 1},
        {256, 10, 128, 2},     {10, 5000, 128, 8},    {5000, 3, 1, 2},
        {1, 1, 1, 1},          {40000, 40000, 256, 16},
    };
    for (const ReductionCase& c : cases)
        EXPECT_EQ(thumbnail_reduction(c.width, c.height, c.size), c.reduction)
            << c.width << " x " << c.height << " for " << c.size;
}

// Puts literal bytes into the buffer type that box_downscale takes. The allocation is checked with
// EXPECT_EQ because ASSERT_EQ cannot be used in a function that returns a value.
jxr::PixelBuffer buffer_of(const std::vector<U8>& bytes) {
    jxr::AlignedBuffer b;
    EXPECT_EQ(jxr::alloc_aligned(bytes.size(), &b), WMP_errSuccess);
    std::copy(bytes.begin(), bytes.end(), b.get());
    return jxr::pixels_from(std::move(b));
}

TEST(BoxDownscale, MeansOfBlocksWithPartialBlocksAtTheEdges) {
    // 3 x 3, two samples a pixel; blocks of 2: 2x2, 1x2, 2x1, 1x1.
    const std::vector<U8> in = {0, 10,  2, 20,  9, 30,
                                4, 40,  6, 50,  1, 60,
                                7, 70,  8, 80,  5, 90};
    jxr::PixelBuffer pixels = buffer_of(in);
    I32 w = 3, h = 3;
    // The arguments are the factor, the bytes a pixel and the bilevel flag. Width and height go in
    // at full size and come back reduced, rounded up so that partial blocks keep a pixel.
    ASSERT_EQ(box_downscale(2, 2, false, &w, &h, &pixels), WMP_errSuccess);
    ASSERT_EQ(w, 2);
    ASSERT_EQ(h, 2);
    // Each sum is divided by the pixels the block really holds, not by 4. The right edge gives (9
    // + 1) / 2 = 5, and the bottom edge gives 15 / 2 = 7.5, which rounds up to 8. The corner pixel
    // passes through as 5, 90.
    const std::vector<U8> want = {3, 30, 5, 45, 8, 75, 5, 90};  // 12/4, 120/4, 10/2 ...
    EXPECT_EQ(std::vector<U8>(pixels.get(), pixels.get() + 8), want);
}

TEST(BoxDownscale, BilevelBlocksTakeTheMajorityAndTiesGoToOne) {
    // The left block holds a single one in four and becomes 0; the right block holds two of four,
    // a tie, and becomes 1.
    const std::vector<U8> in = {1, 0, 0, 0,
                                0, 0, 1, 1};
    jxr::PixelBuffer pixels = buffer_of(in);
    I32 w = 4, h = 2;
    ASSERT_EQ(box_downscale(2, 1, true, &w, &h, &pixels), WMP_errSuccess);
    ASSERT_EQ(w, 2);
    ASSERT_EQ(h, 1);
    EXPECT_EQ(std::vector<U8>(pixels.get(), pixels.get() + 2), (std::vector<U8>{0, 1}));
}

TEST(BoxDownscale, FactorOneLeavesThePixelsAlone) {
    jxr::PixelBuffer pixels = buffer_of({1, 2, 3});
    const U8* before = pixels.get();
    I32 w = 1, h = 1;
    ASSERT_EQ(box_downscale(1, 3, false, &w, &h, &pixels), WMP_errSuccess);
    // Comparing pointers shows that the buffer itself was kept, not replaced by an equal copy.
    EXPECT_EQ(pixels.get(), before);
    EXPECT_EQ(w, 1);
}

// gtest prints records byte by byte otherwise.
struct ThumbCase {
    const char* name;
    const PKPixelFormatGUID* format;
    bool reduced;      // jxrlib decodes it at reduced size; else full size, box-filtered
    bool narrow_load;  // "file-jxr-load" opens it (the reference); else full precision only
    U32 channels;      // of the delivered 8-bit layout
};
void PrintTo(const ThumbCase& c, std::ostream* os) { *os << c.name; }

// Everything logged while it lives (a preview never tells about bit depth).
struct LogCount {
    // GLib keeps this pointer for its callback, so the object must stay in place while it lives.
    // The destructor restores GLib's own handler rather than an earlier one, so two of these must
    // not overlap.
    LogCount() { g_log_set_default_handler(&LogCount::handle, this); }
    ~LogCount() { g_log_set_default_handler(g_log_default_handler, nullptr); }
    static void handle(const gchar*, GLogLevelFlags, const gchar*, gpointer self) {
        // The message is counted but not passed on, so it does not reach the test output.
        ++static_cast<LogCount*>(self)->count;
    }
    int count = 0;
};

struct Decoded {
    ErrorCode err = ErrorCode::None;
    DecodedImage image;
    std::string message;
};

// Takes the path of a real preview: decode_jxr may already reduce the picture, and
// shrink_to_thumbnail does what reduction is left. The second stage runs only if the first
// succeeded, and its code then becomes the result.
Decoded decode_preview(const std::string& path, U32 size) {
    Decoded d;
    DecodeOptions options;
    options.thumbnail_size = size;
    const Error error = decode_jxr(path.c_str(), options, &d.image);
    d.err = error.code;
    d.message = error.cause;
    if (d.err == ErrorCode::None) d.err = shrink_to_thumbnail(size, &d.image).code;
    return d;
}

std::vector<U8> bytes_of(const DecodedImage& image) {
    // Rows lie back to back without padding. The cast makes the product a size_t before the height
    // is multiplied in.
    return std::vector<U8>(image.pixels.get(),
                           image.pixels.get() + static_cast<std::size_t>(image.width) *
                                                    image.height * pixel_bytes(image.layout));
}

// What "file-jxr-load" (or, for a format only full precision opens, a
// preview decoded at full size) gives, box-filtered by `reduction`.
std::vector<U8> reference(const std::string& path, bool narrow_load, U32 reduction, I32* width,
                          I32* height) {
    jxr::PixelBuffer pixels;
    U32 bytes = 0;
    bool bilevel = false;
    if (narrow_load) {
        DecodedFile full = decode_file(path, DecodeDepth::Narrow);
        EXPECT_EQ(full.err, ErrorCode::None);
        *width = full.width;
        *height = full.height;
        bytes = pixel_bytes(full.layout);
        bilevel = full.layout.bilevel;
        pixels = buffer_of(full.pixels);
    } else {
        // No side of the test picture comes near this size, so the reduction stays 1 and the
        // preview path delivers the whole picture in its 8-bit layout.
        Decoded full = decode_preview(path, 1u << 30);
        EXPECT_EQ(full.err, ErrorCode::None);
        EXPECT_EQ(full.image.reduction, 1u);
        *width = full.image.width;
        *height = full.image.height;
        bytes = pixel_bytes(full.image.layout);
        bilevel = full.image.layout.bilevel;
        pixels = std::move(full.image.pixels);
    }
    // Width and height hold the full size on entry and the reduced size afterwards, which is what
    // the byte count below relies on.
    EXPECT_EQ(box_downscale(reduction, bytes, bilevel, width, height, &pixels), WMP_errSuccess);
    return std::vector<U8>(pixels.get(),
                           pixels.get() + static_cast<std::size_t>(*width) * *height * bytes);
}

// The inner tuple ties a preview size to the reduction expected for it, so that Combine crosses
// formats with matching pairs only.
class ThumbnailFormat
    : public ::testing::TestWithParam<std::tuple<ThumbCase, std::tuple<U32, U32>>> {
protected:
    ScratchDir dir;
};

// A 200 x 136 smooth picture in every format a load procedure opens, at
// each reduction: the preview's size, layout and pixels against the full
// load box-filtered.
TEST_P(ThumbnailFormat, MatchesTheFullLoadBoxFiltered) {
    const ThumbCase& c = std::get<0>(GetParam());
    const U32 size = std::get<0>(std::get<1>(GetParam()));
    const U32 reduction = std::get<1>(std::get<1>(GetParam()));
    FixtureSpec spec;
    spec.format = *c.format;
    spec.width = 200;
    spec.height = 136;
    spec.pixels = smooth_fixture_pixels(fixture_stand_in(*c.format), spec.width, spec.height);
    spec.quality_qp = 10;
    const std::string path = dir.file("f.jxr");
    ASSERT_EQ(write_fixture(path, spec), WMP_errSuccess);

    // Created after the fixture is written, so the count covers only the preview. It is checked
    // before reference runs, since a full load may log a notice of its own.
    LogCount logs;
    Decoded d = decode_preview(path, size);
    ASSERT_EQ(d.err, ErrorCode::None) << d.message;
    EXPECT_EQ(logs.count, 0);
    EXPECT_EQ(d.image.full_width, 200);
    EXPECT_EQ(d.image.full_height, 136);
    EXPECT_EQ(d.image.reduction, reduction);
    // Rounded up, as partial blocks keep a pixel: at a reduction of 16, 200 gives 13 and 136 gives
    // 9.
    EXPECT_EQ(d.image.width, static_cast<I32>((200 + reduction - 1) / reduction));
    EXPECT_EQ(d.image.height, static_cast<I32>((136 + reduction - 1) / reduction));
    EXPECT_EQ(d.image.layout.sample, SampleType::U8);
    EXPECT_FALSE(d.image.layout.linear);
    EXPECT_EQ(d.image.layout.channels, c.channels);

    // jxrlib's own reduced decode, before any box filter of ours.
    DecodeOptions options;
    // A second decode, without shrink_to_thumbnail, shows which stage did the reducing. Formats
    // with reduced set must arrive already reduced, the others at full size with a reduction of 1.
    options.thumbnail_size = size;
    DecodedImage raw;
    ASSERT_EQ(decode_jxr(path.c_str(), options, &raw).code, ErrorCode::None);
    EXPECT_EQ(raw.reduction, c.reduced ? reduction : 1u);

    I32 rw = 0, rh = 0;
    const std::vector<U8> want = reference(path, c.narrow_load, reduction, &rw, &rh);
    ASSERT_EQ(rw, d.image.width);
    ASSERT_EQ(rh, d.image.height);
    const std::vector<U8> got = bytes_of(d.image);
    ASSERT_EQ(got.size(), want.size());
    // A floor of 25 dB instead of equality, because a reduced decode by jxrlib need not give the
    // same values as the mean of full-size pixels.
    EXPECT_GE(psnr(got, want, d.image.layout.bilevel), 25.0);
}

// Builds the name and the GUID from the same token, so a row's label cannot differ from the format
// it tests.
#define THUMB(fmt, reduced, narrow, channels) \
    ThumbCase { #fmt, &GUID_PKPixelFormat##fmt, reduced, narrow, channels }

// The sizes follow from the longer side of 200: 100, 50 and 25 are reached exactly at 2, 4 and 8,
// while 12 is still reached at 16, where 12.5 remains. A size of 256 exceeds the picture, so
// nothing is reduced.
INSTANTIATE_TEST_SUITE_P(
    Formats, ThumbnailFormat,
    ::testing::Combine(
        ::testing::Values(
            THUMB(24bppRGB, true, true, 3), THUMB(32bppRGBA, true, true, 4),
            THUMB(8bppGray, true, true, 1), THUMB(BlackWhite, false, true, 1),
            THUMB(24bppBGR, false, true, 3), THUMB(32bppBGRA, false, true, 4),
            THUMB(32bppBGR, false, true, 3), THUMB(16bppRGB555, false, true, 3),
            THUMB(16bppRGB565, false, true, 3), THUMB(32bppRGB, true, false, 3),
            THUMB(32bppPRGBA, true, false, 4), THUMB(32bppPBGRA, true, false, 4),
            THUMB(48bppRGB, true, true, 3), THUMB(64bppRGBA, true, true, 4),
            THUMB(64bppPRGBA, true, false, 4), THUMB(16bppGray, true, true, 1),
            THUMB(32bppRGB101010, true, true, 3), THUMB(48bppRGBHalf, true, true, 3),
            THUMB(64bppRGBHalf, true, true, 3), THUMB(64bppRGBAHalf, true, true, 4),
            THUMB(16bppGrayHalf, true, true, 1), THUMB(96bppRGBFloat, true, true, 3),
            THUMB(128bppRGBFloat, true, true, 3), THUMB(128bppRGBAFloat, true, true, 4),
            THUMB(128bppPRGBAFloat, true, false, 4), THUMB(32bppGrayFloat, true, true, 1),
            THUMB(48bppRGBFixedPoint, true, true, 3), THUMB(64bppRGBFixedPoint, true, true, 3),
            THUMB(64bppRGBAFixedPoint, true, true, 4),
            THUMB(16bppGrayFixedPoint, true, true, 1),
            THUMB(96bppRGBFixedPoint, true, true, 3),
            THUMB(128bppRGBFixedPoint, true, true, 3),
            THUMB(128bppRGBAFixedPoint, true, true, 4),
            THUMB(32bppGrayFixedPoint, true, true, 1), THUMB(32bppRGBE, false, true, 3),
            THUMB(32bppCMYK, false, false, 4), THUMB(40bppCMYKAlpha, false, false, 5),
            THUMB(64bppCMYK, false, false, 4), THUMB(80bppCMYKAlpha, false, false, 5)),
        ::testing::Values(std::make_tuple(100u, 2u), std::make_tuple(50u, 4u),
                          std::make_tuple(25u, 8u), std::make_tuple(12u, 16u),
                          std::make_tuple(256u, 1u))),
    [](const auto& i) {
        // Each size has a different reduction, so format name and reduction together make a unique
        // test name.
        return std::string(std::get<0>(i.param).name) + "_by" +
               std::to_string(std::get<1>(std::get<1>(i.param)));
    });

struct Layout {
    const char* name;
    U32 tile_mb;
    bool frequency_order;
};
// GoogleTest prints parameters (1.18 does while registering them); without
// this it prints the record's bytes, padding and all, which valgrind
// rightly calls uninitialised.
void PrintTo(const Layout& layout, std::ostream* os) { *os << layout.name; }

// The parameters are the pixel format, the orientation as a number, the file layout and the
// preview size.
class ThumbnailOrientation
    : public ::testing::TestWithParam<std::tuple<const PKPixelFormatGUID*, int, Layout, U32>> {
protected:
    ScratchDir dir;
};

// Every orientation of tiled and untiled files in either codestream order:
// the preview is turned as the full load is, at the reduced size.
TEST_P(ThumbnailOrientation, TurnedAsTheFullLoad) {
    const PKPixelFormatGUID& format = *std::get<0>(GetParam());
    const auto orientation = static_cast<ORIENTATION>(std::get<1>(GetParam()));
    const Layout& layout = std::get<2>(GetParam());
    const U32 size = std::get<3>(GetParam());
    FixtureSpec spec;
    spec.format = format;
    spec.width = 200;
    spec.height = 136;
    spec.pixels = smooth_fixture_pixels(format, spec.width, spec.height);
    spec.quality_qp = 10;
    spec.orientation = orientation;
    spec.tile_mb = layout.tile_mb;
    spec.frequency_order = layout.frequency_order;
    const std::string path = dir.file("f.jxr");
    ASSERT_EQ(write_fixture(path, spec), WMP_errSuccess);

    LogCount logs;  // also keeps the full load's notice out of the output
    const Decoded d = decode_preview(path, size);
    ASSERT_EQ(d.err, ErrorCode::None) << d.message;
    EXPECT_EQ(logs.count, 0);
    // Orientations 4 to 7 swap the sides. At size 50 the reduction is 4, so an unturned preview is
    // 50 x 34 and a turned one 34 x 50.
    const bool turned = (orientation & 4) != 0;
    // The stored size serves for turned files too, because the choice depends on the longer and
    // shorter side, not on which is the width.
    const U32 reduction = thumbnail_reduction(200, 136, size);
    EXPECT_EQ(d.image.reduction, reduction);
    EXPECT_EQ(d.image.full_width, turned ? 136 : 200);
    EXPECT_EQ(d.image.full_height, turned ? 200 : 136);
    I32 rw = 0, rh = 0;
    // Both formats used here can be opened by the narrow load, so it serves as the reference
    // throughout.
    const std::vector<U8> want = reference(path, true, reduction, &rw, &rh);
    // The picture is not square, so a missing quarter turn shows up here as swapped sides. A
    // missing flip keeps the size and can only be seen in the PSNR below.
    ASSERT_EQ(d.image.width, rw);
    ASSERT_EQ(d.image.height, rh);
    EXPECT_EQ(rw, static_cast<I32>(((turned ? 136 : 200) + reduction - 1) / reduction));
    EXPECT_GE(psnr(bytes_of(d.image), want, false), 25.0);
}

// Crosses tiling with codestream order; a tile_mb of 0 means untiled.
const Layout kLayouts[] = {{"Untiled", 0, false}, {"Tiled", 2, false},
                           {"UntiledFrequency", 0, true}, {"TiledFrequency", 3, true}};

// Range excludes its end, so the orientations run from 0 to 7. Sizes 50 and 12 give reductions of
// 4 and 16.
INSTANTIATE_TEST_SUITE_P(
    Orientations, ThumbnailOrientation,
    ::testing::Combine(::testing::Values(&GUID_PKPixelFormat24bppRGB,
                                         &GUID_PKPixelFormat64bppRGBAHalf),
                       ::testing::Range(0, 8), ::testing::ValuesIn(kLayouts),
                       ::testing::Values(50u, 12u)),
    [](const auto& i) {
        // The format parameter is a pointer, so its label is found by comparing GUIDs. A third
        // format would need its own label here, or its test names would repeat those of RGBAHalf.
        return std::string(IsEqualGUID(*std::get<0>(i.param), GUID_PKPixelFormat24bppRGB)
                               ? "RGB"
                               : "RGBAHalf") +
               "_o" + std::to_string(std::get<1>(i.param)) + "_" + std::get<2>(i.param).name +
               "_" + std::to_string(std::get<3>(i.param));
    });

}  // namespace
