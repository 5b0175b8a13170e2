// SPDX-License-Identifier: GPL-3.0-or-later
// decode_image and its helpers, on small files that jxrlib's encoder writes
// at test time.
#include <gtest/gtest.h>

#include <glib.h>

#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "fixtures/decoded_file.h"
#include "fixtures/fixture_writer.h"
#include "fixtures/reference_decode.h"
#include "fixtures/scratch_dir.h"
#include "core/decode/decode_testing.h"
#if JXR_SANDBOX
#include "core/sandbox/sandbox.h"
#endif

namespace {

// Everything that reaches GLib's default log handler while it lives.
struct LogCapture {
    struct Record {
        bool null_domain;
        GLogLevelFlags level;
        std::string text;
    };
    // The handler is process-wide and holds this object's address, so the object must not be
    // copied or moved while it is installed.
    LogCapture() { g_log_set_default_handler(&LogCapture::handle, this); }
    // Puts back GLib's own handler rather than whichever was set before, so two captures must not
    // overlap in lifetime.
    ~LogCapture() { g_log_set_default_handler(g_log_default_handler, nullptr); }
    static void handle(const gchar* domain, GLogLevelFlags level, const gchar* text, gpointer self) {
        // The text is copied into a std::string because GLib's buffer is good only for the length
        // of the call. Of the domain just its being null is kept, so no pointer outlives the call
        // either.
        static_cast<LogCapture*>(self)->records.push_back({domain == nullptr, level, text});
    }
    std::vector<Record> records;
};

// Builds the complete message, full stop included, so that tests compare the whole text and not a
// part of it. "24bppYCC444" gives "Image has an unsupported pixel format (24bppYCC444).".
std::string refusal(const char* inside) {
    return std::string("Image has an unsupported pixel format (") + inside + ").";
}

// gtest makes a new object for each test, so each starts with its own directory and no log
// records. Members are destroyed in reverse order: the log handler is taken down before the
// directory goes.
class Decode : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to write to
    // paths built from an empty directory name.
    void SetUp() override { ASSERT_FALSE(dir.path.empty()); }
    std::string write(const std::string& name, const FixtureSpec& spec) {
        std::string path = dir.file(name);
        // Non-fatal because gtest's ASSERT macros need a function that returns void. After a
        // failed write the path is still returned, and the caller's decode fails as well.
        EXPECT_EQ(write_fixture(path, spec), WMP_errSuccess) << name;
        return path;
    }
    ScratchDir dir;
    LogCapture log;
};

// --- The load format table ----------------------------------------------

struct LoadCase {
    const char* name;
    const PKPixelFormatGUID* source;
    const PKPixelFormatGUID* delivered;
    // Whether count_lost_bit_depth must count one loss for the file.
    bool notice;
};

// gtest would otherwise print these records byte by byte, padding included.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

// Decode already derives from ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class LoadFormat : public Decode, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadFormat, DeliversTargetAndTellsOfLostBitsOnlyWhenNarrowing) {
    const LoadCase& c = GetParam();
    FixtureSpec spec;
    spec.format = *c.source;
    // An awkward size on purpose: five 24-bit pixels make a row of 15 bytes, no multiple of four,
    // and five one-bit pixels leave part of a byte unused.
    spec.width = 5;
    spec.height = 3;
    const std::string path = write("f.jxr", spec);
    DecodedFile d = decode_file(path);
    ASSERT_EQ(d.err, ErrorCode::None);
    EXPECT_TRUE(IsEqualGUID(d.format, *c.delivered));
    EXPECT_EQ(d.width, 5);
    EXPECT_EQ(d.height, 3);
    EXPECT_TRUE(d.has_pixels);
    EXPECT_FALSE(d.has_message);
    // The count is taken apart from the decode above, and one file gives at most one notice
    // however many samples were narrowed.
    EXPECT_EQ(count_lost_bit_depth(path), c.notice ? 1 : 0);
    // Telling the user is the shell's part: the decode itself logs nothing.
    EXPECT_TRUE(log.records.empty());
}

// Both format arguments are the part of the constant's name after GUID_PKPixelFormat, and the
// first one also names the case. LOADS(24bppBGR, 24bppRGB, false) is labelled "24bppBGR" and
// points at the two matching GUIDs.
#define LOADS(fmt, target, notice) \
    LoadCase { #fmt, &GUID_PKPixelFormat##fmt, &GUID_PKPixelFormat##target, notice }

// In this table a notice is due exactly where the source has more bits per pixel than the target.
// 32bppBGR to 24bppRGB counts, 32 against 24, though its colour channels have eight bits;
// 16bppRGB565 doesn't, 16 against 24; 32bppBGRA to 32bppRGBA is equal and doesn't either.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadFormat,
    ::testing::Values(LOADS(BlackWhite, BlackWhite, false), LOADS(8bppGray, 8bppGray, false),
                      LOADS(16bppGray, 8bppGray, true), LOADS(16bppGrayFixedPoint, 8bppGray, true),
                      LOADS(16bppGrayHalf, 8bppGray, true), LOADS(32bppGrayFixedPoint, 8bppGray, true),
                      LOADS(32bppGrayFloat, 8bppGray, true), LOADS(24bppRGB, 24bppRGB, false),
                      LOADS(24bppBGR, 24bppRGB, false), LOADS(16bppRGB555, 24bppRGB, false),
                      LOADS(16bppRGB565, 24bppRGB, false), LOADS(32bppBGR, 24bppRGB, true),
                      LOADS(32bppRGB101010, 24bppRGB, true), LOADS(32bppRGBE, 24bppRGB, true),
                      LOADS(48bppRGB, 24bppRGB, true), LOADS(48bppRGBFixedPoint, 24bppRGB, true),
                      LOADS(48bppRGBHalf, 24bppRGB, true), LOADS(64bppRGBFixedPoint, 24bppRGB, true),
                      LOADS(64bppRGBHalf, 24bppRGB, true), LOADS(96bppRGBFixedPoint, 24bppRGB, true),
                      LOADS(96bppRGBFloat, 24bppRGB, true), LOADS(128bppRGBFixedPoint, 24bppRGB, true),
                      LOADS(128bppRGBFloat, 24bppRGB, true), LOADS(32bppRGBA, 32bppRGBA, false),
                      LOADS(32bppBGRA, 32bppRGBA, false), LOADS(64bppRGBA, 32bppRGBA, true),
                      LOADS(64bppRGBAFixedPoint, 32bppRGBA, true),
                      LOADS(64bppRGBAHalf, 32bppRGBA, true),
                      LOADS(128bppRGBAFixedPoint, 32bppRGBA, true),
                      LOADS(128bppRGBAFloat, 32bppRGBA, true)),
    [](const ::testing::TestParamInfo<LoadCase>& i) { return std::string("f") + i.param.name; });

struct RefusedCase {
    const char* name;
    // Held by value, unlike in LoadCase, so that a row can carry a GUID made up in the table that
    // has no named constant to point to.
    PKPixelFormatGUID format;
    const char* shown;  // what the message has in its parentheses
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class Refused : public Decode, public ::testing::WithParamInterface<RefusedCase> {};

// A refusal is more than an error code: the caller gets a message to show, no pixels, and the
// format that was turned down.
TEST_P(Refused, GivesTheNameOrGuidMessageAndNoPixels) {
    const RefusedCase& c = GetParam();
    FixtureSpec spec;
    spec.format = c.format;
    spec.width = 4;
    spec.height = 2;
    DecodedFile d = decode_file(write("f.jxr", spec));
    EXPECT_EQ(d.err, ErrorCode::UnsupportedFormat);
    EXPECT_FALSE(d.has_pixels);
    // Fatal, since comparing the text of a message that isn't there would only add a second,
    // misleading failure.
    ASSERT_TRUE(d.has_message);
    EXPECT_EQ(d.message, refusal(c.shown));
    // After a refusal the format out-parameter holds the file's own format.
    EXPECT_TRUE(IsEqualGUID(d.format, c.format));
    EXPECT_TRUE(log.records.empty());
}

// The shown text is given apart from the format because the two can differ:
// 16bpp48bppYCC444FixedPoint appears to the user as "48bppYCC444FixedPoint", and some formats
// appear as a GUID.
#define REFUSES(fmt, shown) \
    RefusedCase { #fmt, GUID_PKPixelFormat##fmt, shown }

// GUIDs are written as groups of 8, 4, 4 and 16 hex digits, the last without the hyphen that the
// usual notation has. So {1, 2, 3, {0, ...}} becomes "00000001-0002-0003-0000000000000000".
INSTANTIATE_TEST_SUITE_P(
    Table, Refused,
    ::testing::Values(
        REFUSES(32bppPBGRA, "32bppPBGRA"),
        REFUSES(32bppPRGBA, "3CC4A650-A527-4D37-A9163142C7EBEDBA"),
        REFUSES(64bppPRGBA, "64bppPRGBA"), REFUSES(128bppPRGBAFloat, "128bppPRGBAFloat"),
        REFUSES(32bppRGB, "D98C6B95-3EFE-47D6-BB25EB1748AB0CF1"),
        REFUSES(32bppCMYK, "32bppCMYK"), REFUSES(64bppCMYK, "64bppCMYK"),
        REFUSES(40bppCMYKAlpha, "40bppCMYKAlpha"), REFUSES(80bppCMYKAlpha, "80bppCMYKAlpha"),
        REFUSES(24bpp3Channels, "24bpp3Channels"), REFUSES(64bpp8Channels, "64bpp8Channels"),
        REFUSES(128bpp8Channels, "128bpp8Channels"),
        REFUSES(32bpp3ChannelsAlpha, "32bpp3ChannelsAlpha"),
        REFUSES(144bpp8ChannelsAlpha, "144bpp8ChannelsAlpha"),
        REFUSES(12bppYCC420, "12bppYCC420"), REFUSES(16bppYCC422, "16bppYCC422"),
        REFUSES(24bppYCC444, "24bppYCC444"),
        // Missing from jxrlib's own table: written as a stand-in, then patched.
        REFUSES(20bppYCC422, "20bppYCC422"),
        REFUSES(16bpp48bppYCC444FixedPoint, "48bppYCC444FixedPoint"),
        REFUSES(64bppYCC444AlphaFixedPoint, "64bppYCC444AlphaFixedPoint"),
        REFUSES(32bppCMYKDIRECT, "32bppCMYKDIRECT"),
        REFUSES(80bppCMYKDIRECTAlpha, "80bppCMYKDIRECTAlpha"),
        RefusedCase{"Unknown", PKPixelFormatGUID{1, 2, 3, {0, 0, 0, 0, 0, 0, 0, 0}},
                    "00000001-0002-0003-0000000000000000"}),
    [](const ::testing::TestParamInfo<RefusedCase>& i) { return std::string("f") + i.param.name; });

// --- choose_target_format ---------------------------------------------------

TEST(ChooseTargetFormat, FollowsAlphaThenColourThenBitCount) {
    // The target is chosen from what a format is, not from whether the decoder accepts it: CMYK,
    // three-channel and YCC formats get 24bppRGB here, though decoding them to narrow samples is
    // refused.
    struct Row {
        const PKPixelFormatGUID* source;
        const PKPixelFormatGUID* target;
    } rows[] = {
        {&GUID_PKPixelFormatBlackWhite, &GUID_PKPixelFormatBlackWhite},
        {&GUID_PKPixelFormat8bppGray, &GUID_PKPixelFormat8bppGray},
        {&GUID_PKPixelFormat32bppGrayFloat, &GUID_PKPixelFormat8bppGray},
        {&GUID_PKPixelFormat16bppRGB565, &GUID_PKPixelFormat24bppRGB},
        {&GUID_PKPixelFormat32bppRGBE, &GUID_PKPixelFormat24bppRGB},
        {&GUID_PKPixelFormat32bppCMYK, &GUID_PKPixelFormat24bppRGB},
        {&GUID_PKPixelFormat24bpp3Channels, &GUID_PKPixelFormat24bppRGB},
        {&GUID_PKPixelFormat12bppYCC420, &GUID_PKPixelFormat24bppRGB},
        {&GUID_PKPixelFormat32bppRGB, &GUID_PKPixelFormat24bppRGB},
        // Alpha wins over every colour format.
        {&GUID_PKPixelFormat40bppCMYKAlpha, &GUID_PKPixelFormat32bppRGBA},
        {&GUID_PKPixelFormat32bpp3ChannelsAlpha, &GUID_PKPixelFormat32bppRGBA},
        {&GUID_PKPixelFormat32bppPBGRA, &GUID_PKPixelFormat32bppRGBA},
        {&GUID_PKPixelFormat128bppRGBAFloat, &GUID_PKPixelFormat32bppRGBA},
    };
    for (const Row& r : rows) {
        const PKPixelFormatGUID* target = nullptr;
        EXPECT_EQ(choose_target_format(*r.source, &target), WMP_errSuccess);
        // Compares addresses, not GUID contents: the function has to hand out the named constant
        // itself. The rows have no label, so a failure shows the last byte of the source GUID,
        // widened to int to print as a number and not as a character.
        EXPECT_EQ(target, r.target) << "source ends in " << int{r.source->Data4[7]};
    }
}

TEST(ChooseTargetFormat, UnknownFormatLeavesTargetUntouched) {
    // Its address differs from that of each real format constant, so comparing pointers shows
    // whether the function wrote to the out-parameter before it failed.
    const PKPixelFormatGUID sentinel = {};
    const PKPixelFormatGUID* target = &sentinel;
    // This format has a named constant yet is still unknown to the lookup; the made-up GUID below
    // covers the other way of being unknown.
    EXPECT_EQ(choose_target_format(GUID_PKPixelFormat20bppYCC422, &target), WMP_errUnsupportedFormat);
    EXPECT_EQ(target, &sentinel);
    const PKPixelFormatGUID unknown = {1, 2, 3, {0, 0, 0, 0, 0, 0, 0, 0}};
    EXPECT_EQ(choose_target_format(unknown, &target), WMP_errUnsupportedFormat);
    EXPECT_EQ(target, &sentinel);
}

// --- Exact pixels against jxrlib's own decoding ------------------------------

// How full precision delivers a format.
enum class Full {
    AsNarrow,  // exactly as the narrow path
    Own,       // its own values, in the sample type that holds them
    Refused,
};

// One format and what both depths must do with it. The narrow and full paths accept different
// sets, so each has its own column: 32bppCMYK is refused when narrow and delivered when full,
// 24bpp3Channels is refused by both.
struct ExactCase {
    const char* name;
    const PKPixelFormatGUID* source;
    bool narrow;  // loads in the narrow path
    Full full;
    SampleType sample;  // delivered by full precision when Own
    // Compared only where full precision delivers its own values; in the other rows it merely
    // describes the format.
    U32 channels;
};
void PrintTo(const ExactCase& c, std::ostream* os) { *os << c.name; }

struct Size {
    I32 width;
    I32 height;
};

class ExactPixels
    : public Decode,
      public ::testing::WithParamInterface<std::tuple<ExactCase, Size, DecodeDepth>> {};

// Every format at width 1, odd and even widths, on rows enough to show a
// wrong stride: what decode_jxr delivers against jxrlib's decoder in
// the file's own format, converted row by row apart from the plug-in.
TEST_P(ExactPixels, MatchJxrlibsOwnDecodingRowByRow) {
    const ExactCase& c = std::get<0>(GetParam());
    const I32 width = std::get<1>(GetParam()).width;
    const I32 height = std::get<1>(GetParam()).height;
    const DecodeDepth depth = std::get<2>(GetParam());
    // Picks which reference to compare with, which isn't the same as the depth asked for. 24bppRGB
    // at full depth still takes the narrow reference, as its row says AsNarrow; 48bppRGB at full
    // depth takes its own 16-bit values.
    const bool narrow = depth == DecodeDepth::Narrow || c.full == Full::AsNarrow;
    FixtureSpec spec;
    spec.format = *c.source;
    spec.width = width;
    spec.height = height;
    const std::string path = write("f.jxr", spec);
    DecodedFile d = decode_file(path, depth);
    // The condition reads as "refused at this depth": at narrow depth the `narrow` column decides,
    // at full depth just Full::Refused does. The test ends here for such cases, because there are
    // no pixels to compare.
    if (depth == DecodeDepth::Narrow ? !c.narrow : c.full == Full::Refused) {
        EXPECT_EQ(d.err, ErrorCode::UnsupportedFormat);
        EXPECT_TRUE(d.has_message);
        return;
    }
    ASSERT_EQ(d.err, ErrorCode::None);
    ASSERT_EQ(d.width, width);
    ASSERT_EQ(d.height, height);
    // The reference comes from a second, separate decode that leaves the samples in the file's
    // format, so a mistake in the tested conversion can't appear on both sides.
    const ReferenceImage own = decode_own_format(path);
    ASSERT_EQ(own.err, WMP_errSuccess);
    std::vector<U8> expected;
    if (narrow) {
        const PKPixelFormatGUID* target = nullptr;
        // Fatal because `target` would still be null, and it is dereferenced in the next step.
        ASSERT_EQ(choose_target_format(*c.source, &target), WMP_errSuccess);
        const ReferenceImage converted = convert_rows(own, *target);
        ASSERT_EQ(converted.err, WMP_errSuccess);
        expected = converted.pixels;
        EXPECT_TRUE(IsEqualGUID(d.format, *target));
        // Holds for black and white as well, which is delivered as one byte per pixel and not as
        // packed bits.
        EXPECT_EQ(d.layout.sample, SampleType::U8);
    } else {
        expected = expected_full_precision(own);
        EXPECT_EQ(d.layout.sample, c.sample);
        EXPECT_EQ(d.layout.channels, c.channels);
    }
    // Must be fatal: the loop below indexes d.pixels by the length of `expected` and would read
    // past the end of a shorter result.
    ASSERT_EQ(d.pixels.size(), expected.size());
    // Differences are counted and reported once, as a wrong stride would otherwise print a failure
    // for nearly each byte. `first` starts at the size, one past the last index, so that std::min
    // takes the first real position.
    std::size_t differing = 0, first = expected.size();
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (d.pixels[i] != expected[i]) {
            ++differing;
            first = std::min(first, i);
        }
    EXPECT_EQ(differing, 0u) << "first differing byte " << first << " of " << expected.size();
}

// The third and fourth arguments are bare enumerator names, which the macro qualifies: AsNarrow
// becomes Full::AsNarrow and U16 becomes SampleType::U16.
#define EXACT(fmt, narrow, full, sample, channels)                                      \
    ExactCase {                                                                          \
        #fmt, &GUID_PKPixelFormat##fmt, narrow, Full::full, SampleType::sample, channels \
    }

// Fixed point with 16 bits per channel is expected as Float and with 32 bits as Double. A float
// has 24 significant bits, enough for each 16-bit value but not for each 32-bit one; a double has
// 53. The table is crossed with five sizes and two depths, so a new row adds ten tests.
INSTANTIATE_TEST_SUITE_P(
    Formats, ExactPixels,
    ::testing::Combine(
        ::testing::Values(
            EXACT(BlackWhite, true, AsNarrow, U8, 1), EXACT(8bppGray, true, AsNarrow, U8, 1),
            EXACT(24bppRGB, true, AsNarrow, U8, 3), EXACT(24bppBGR, true, AsNarrow, U8, 3),
            EXACT(16bppRGB555, true, AsNarrow, U8, 3), EXACT(16bppRGB565, true, AsNarrow, U8, 3),
            EXACT(32bppBGR, true, AsNarrow, U8, 3), EXACT(32bppRGBA, true, AsNarrow, U8, 4),
            EXACT(32bppBGRA, true, AsNarrow, U8, 4), EXACT(32bppRGB, false, Own, U8, 3),
            EXACT(32bppPRGBA, false, Own, U8, 4), EXACT(32bppPBGRA, false, Own, U8, 4),
            EXACT(48bppRGB, true, Own, U16, 3), EXACT(64bppRGBA, true, Own, U16, 4),
            EXACT(64bppPRGBA, false, Own, U16, 4), EXACT(16bppGray, true, Own, U16, 1),
            EXACT(32bppRGB101010, true, Own, U16, 3), EXACT(48bppRGBHalf, true, Own, Half, 3),
            EXACT(64bppRGBHalf, true, Own, Half, 3), EXACT(64bppRGBAHalf, true, Own, Half, 4),
            EXACT(16bppGrayHalf, true, Own, Half, 1), EXACT(96bppRGBFloat, true, Own, Float, 3),
            EXACT(128bppRGBFloat, true, Own, Float, 3),
            EXACT(128bppRGBAFloat, true, Own, Float, 4),
            EXACT(128bppPRGBAFloat, false, Own, Float, 4),
            EXACT(32bppGrayFloat, true, Own, Float, 1),
            EXACT(48bppRGBFixedPoint, true, Own, Float, 3),
            EXACT(64bppRGBFixedPoint, true, Own, Float, 3),
            EXACT(64bppRGBAFixedPoint, true, Own, Float, 4),
            EXACT(16bppGrayFixedPoint, true, Own, Float, 1),
            EXACT(96bppRGBFixedPoint, true, Own, Double, 3),
            EXACT(128bppRGBFixedPoint, true, Own, Double, 3),
            EXACT(128bppRGBAFixedPoint, true, Own, Double, 4),
            EXACT(32bppGrayFixedPoint, true, Own, Double, 1), EXACT(32bppRGBE, true, Own, Float, 3),
            EXACT(32bppCMYK, false, Own, U8, 4), EXACT(40bppCMYKAlpha, false, Own, U8, 5),
            EXACT(64bppCMYK, false, Own, U16, 4), EXACT(80bppCMYKAlpha, false, Own, U16, 5),
            EXACT(24bpp3Channels, false, Refused, U8, 3),
            EXACT(32bppCMYKDIRECT, false, Refused, U8, 4),
            EXACT(24bppYCC444, false, Refused, U8, 3)),
        // One row never needs moving; 19 rows span two macroblock rows.
        ::testing::Values(Size{1, 11}, Size{22, 11}, Size{23, 11}, Size{5, 1}, Size{3, 19}),
        ::testing::Values(DecodeDepth::Narrow, DecodeDepth::Full)),
    [](const ::testing::TestParamInfo<std::tuple<ExactCase, Size, DecodeDepth>>& i) {
        // Format, size and depth together make the name unique, as gtest requires:
        // "24bppRGB_22x11_full", for example.
        return std::string(std::get<0>(i.param).name) + "_" +
               std::to_string(std::get<1>(i.param).width) + "x" +
               std::to_string(std::get<1>(i.param).height) +
               (std::get<2>(i.param) == DecodeDepth::Full ? "_full" : "_narrow");
    });

TEST_F(Decode, SixteenBitColourKeepsTheTopBitsOfEachChannel) {
    const struct {
        const PKPixelFormatGUID* format;
        int red_bits, green_bits, blue_bits;
    } rows[] = {{&GUID_PKPixelFormat16bppRGB555, 5, 5, 5}, {&GUID_PKPixelFormat16bppRGB565, 5, 6, 5}};
    for (const auto& r : rows) {
        FixtureSpec spec;
        spec.format = *r.format;
        spec.width = 6;
        spec.height = 2;
        // Six by two pixels of two bytes each make these 24 bytes. They decode to 12 pixels of
        // three bytes, the 36 checked below.
        spec.pixels = pattern_bytes(24, 3);
        const std::string path = write("f.jxr", spec);
        DecodedFile d = decode_file(path);
        ASSERT_EQ(d.err, ErrorCode::None);
        ASSERT_EQ(d.pixels.size(), 36u);
        for (std::size_t i = 0; i < 12; ++i) {
            // The stored words are little-endian, low byte first, with blue in the lowest bits,
            // then green, then red. In 565, the word 0x1234 splits into blue 20, green 17 and red
            // 2, since 2 * 2048 + 17 * 32 + 20 = 4660.
            const U32 word = spec.pixels[2 * i] | spec.pixels[2 * i + 1] << 8;
            const U32 blue = word & ((1u << r.blue_bits) - 1);
            const U32 green = (word >> r.blue_bits) & ((1u << r.green_bits) - 1);
            const U32 red = (word >> (r.blue_bits + r.green_bits)) & ((1u << r.red_bits) - 1);
            // Only as many top bits as the file had are compared, so how the lower bits of the
            // byte are filled is left open. The delivered order is red, green, blue, the reverse
            // of the order from the low end of the word.
            EXPECT_EQ(d.pixels[3 * i] >> (8 - r.red_bits), red) << i;
            EXPECT_EQ(d.pixels[3 * i + 1] >> (8 - r.green_bits), green) << i;
            EXPECT_EQ(d.pixels[3 * i + 2] >> (8 - r.blue_bits), blue) << i;
        }
        // Channels of five or six bits grow to eight, so no depth is lost and no notice is due.
        EXPECT_EQ(count_lost_bit_depth(path), 0);
        EXPECT_TRUE(log.records.empty());
    }
}

// Linear samples go through an sRGB curve clamped to [0, 1].
TEST_F(Decode, LinearSamplesAreMappedThroughTheSrgbCurve) {
    const float values[] = {0.0f, 0.5f, 1.0f, 2.0f};
    // For 0.5 the curve gives 1.055 * 0.5^(1/2.4) - 0.055, about 0.735, which times 255 is about
    // 188. 2.0 is clamped to 1.0 first and so ends at 255 like the value before it.
    const int expected[] = {0, 188, 255, 255};
    const struct {
        const PKPixelFormatGUID* format;
        // 128bppRGBFloat stores four floats per pixel but is delivered with three channels, so the
        // samples written and the bytes read back are counted separately.
        int channels;  // samples stored per pixel
        int gray;      // 1: delivered as grey
    } rows[] = {{&GUID_PKPixelFormat128bppRGBFloat, 4, 0}, {&GUID_PKPixelFormat96bppRGBFloat, 3, 0},
                {&GUID_PKPixelFormat32bppGrayFloat, 1, 1}};
    for (const auto& r : rows) {
        FixtureSpec spec;
        spec.format = *r.format;
        spec.width = 4;
        spec.height = 2;
        std::vector<float> samples;
        // Each value fills all samples of its pixel, so the colour rows hold neutral greys and one
        // expected number serves all channels. The four values fill one row of four pixels, and
        // the second row repeats them.
        for (int y = 0; y < 2; ++y)
            for (float v : values)
                for (int s = 0; s < r.channels; ++s) samples.push_back(v);
        spec.pixels.resize(samples.size() * sizeof(float));
        std::memcpy(spec.pixels.data(), samples.data(), spec.pixels.size());
        DecodedFile d = decode_file(write("f.jxr", spec));
        ASSERT_EQ(d.err, ErrorCode::None);
        const std::size_t bpp = r.gray ? 1 : 3;
        ASSERT_EQ(d.pixels.size(), 8 * bpp);
        // The image is four pixels wide, so i % 4 is the column and thereby the index of the
        // value. The tolerance of 2 leaves room for rounding.
        for (std::size_t i = 0; i < 8; ++i)
            for (std::size_t s = 0; s < bpp; ++s)
                EXPECT_NEAR(d.pixels[i * bpp + s], expected[i % 4], 2) << i;
    }
}

// --- Black and white --------------------------------------------------------

struct BilevelCase {
    I32 width;
    // The polarity written to the file: whether a set bit stands for black or for white.
    int black_white;
};
void PrintTo(const BilevelCase& c, std::ostream* os) {
    *os << "width " << c.width << " polarity " << c.black_white;
}

class Bilevel : public Decode, public ::testing::WithParamInterface<BilevelCase> {};

// The decode must not apply the polarity itself. The bits come out as stored under both settings,
// and the flag is reported beside them for the caller to use.
TEST_P(Bilevel, DeliversTheStoredBitsAndReportsThePolarity) {
    const BilevelCase& c = GetParam();
    FixtureSpec spec;
    spec.format = GUID_PKPixelFormatBlackWhite;
    spec.width = c.width;
    spec.height = 3;
    spec.black_white = c.black_white;
    // Packed rows are rounded up to whole bytes: a width of 9 takes (9 + 7) / 8 = 2 bytes, a width
    // of 8 takes 1.
    const std::size_t row = (static_cast<std::size_t>(c.width) + 7) / 8;
    spec.pixels = pattern_bytes(row * 3, 11);
    DecodedFile d = decode_file(write("bw.jxr", spec));
    ASSERT_EQ(d.err, ErrorCode::None);
    EXPECT_TRUE(IsEqualGUID(d.format, GUID_PKPixelFormatBlackWhite));
    // Only zero against non-zero is compared, as the flag may come back as another non-zero
    // number.
    EXPECT_EQ(d.black_white != 0, c.black_white != 0);
    std::vector<U8> expected;
    for (std::size_t y = 0; y < 3; ++y)
        for (I32 x = 0; x < c.width; ++x)
            expected.push_back((spec.pixels[y * row + x / 8] >> (7 - x % 8)) & 1);
    EXPECT_EQ(d.pixels, expected);
    EXPECT_TRUE(log.records.empty());
}

// The widths lie at and around byte borders: less than a byte, exactly one, one bit more than one,
// and one bit more than two.
INSTANTIATE_TEST_SUITE_P(Widths, Bilevel,
                         ::testing::Values(BilevelCase{1, 0}, BilevelCase{1, 1}, BilevelCase{8, 0},
                                           BilevelCase{8, 1}, BilevelCase{9, 0}, BilevelCase{9, 1},
                                           BilevelCase{17, 1}));

// Unused bits at the end of a row are set in several of these inputs, so reading them as pixels
// would show. At width 9 the second row is 0x00, 0x7F: the ninth pixel is the top bit of 0x7F,
// which is 0, and the seven ones after it must not appear.
TEST(UnpackBilevel, ExpandsBitsFromTheTopAndIgnoresTheRowTail) {
    struct Row {
        U32 width;
        std::vector<U8> packed;  // two rows
        std::vector<U8> expected;
    } rows[] = {
        {1, {0x80, 0x7F}, {1, 0}},
        {8, {0xA5, 0x3C}, {1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 0, 0}},
        {9,
         {0xA5, 0xFF, 0x00, 0x7F},
         {1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {3, {0xFF, 0x5F}, {1, 1, 1, 0, 1, 0}},
    };
    for (const Row& r : rows) {
        // The input is compared with this copy afterwards, as unpacking must go to a new buffer
        // and leave the packed one as it was.
        const std::vector<U8> before = r.packed;
        U8* out = nullptr;
        ASSERT_EQ(unpack_bilevel(r.packed.data(), r.width, 2, &out), WMP_errSuccess);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::vector<U8>(out, out + r.expected.size()), r.expected) << "width " << r.width;
        EXPECT_EQ(r.packed, before);
        // The buffer belongs to the caller and is released with jxrlib's own aligned free. That
        // function takes a void**, and a U8** doesn't convert to one, hence the extra variable.
        void* v = out;
        PKFreeAligned(&v);
    }
}

// The product of the two sizes is 2^64 - 2^33 + 1, which would wrap to 1 in 32-bit arithmetic and
// look like a tiny request. `packed` has a single byte, so the failure must come before the rows
// are read.
TEST(UnpackBilevel, SizeThatCannotBeHadIsOutOfMemory) {
    const U8 packed[1] = {0xFF};
    // Starts as a non-null pointer, here its own address, so the null check below proves that the
    // function cleared it on failure.
    U8* out = reinterpret_cast<U8*>(&out);
    EXPECT_EQ(unpack_bilevel(packed, 0xFFFFFFFFu, 0xFFFFFFFFu, &out), WMP_errOutOfMemory);
    EXPECT_EQ(out, nullptr);
}

// --- Resolution -------------------------------------------------------------

TEST_F(Decode, ResolutionIsReportedAsDeclared) {
    FixtureSpec spec;
    spec.format = GUID_PKPixelFormat24bppRGB;
    // The two values differ so that a swap of the axes would be noticed. Both are exact in a
    // float, which allows the plain comparison below.
    spec.xres = 300.0f;
    spec.yres = 150.0f;
    DecodedFile d = decode_file(write("r.jxr", spec));
    ASSERT_EQ(d.err, ErrorCode::None);
    EXPECT_EQ(d.xres, 300.0f);
    EXPECT_EQ(d.yres, 150.0f);
    EXPECT_EQ(d.black_white, 0);
}

TEST_F(Decode, FileWithoutResolutionGetsJxrlibsDefault) {
    FixtureSpec spec;
    spec.format = GUID_PKPixelFormat8bppGray;
    std::string path = write("r.jxr", spec);
    std::vector<U8> file;
    // The encoder writes the resolution tags itself, so a file without them is made by editing the
    // bytes of a finished one. Both removals are fatal on failure: a tag left in place would have
    // the test check a declared value instead of the default.
    ASSERT_TRUE(read_file_bytes(path, &file));
    ASSERT_TRUE(remove_container_tag(&file, WMP_tagWidthResolution));
    ASSERT_TRUE(remove_container_tag(&file, WMP_tagHeightResolution));
    ASSERT_TRUE(write_file_bytes(path, file));
    DecodedFile d = decode_file(path);
    ASSERT_EQ(d.err, ErrorCode::None);
    EXPECT_EQ(d.xres, 96.0f);
    EXPECT_EQ(d.yres, 96.0f);
    // Shows that cutting out the tags left the rest of the container readable, so the defaults
    // weren't reported for a damaged file.
    EXPECT_EQ(d.pixels, fixture_pixels(GUID_PKPixelFormat8bppGray, spec.width, spec.height));
}

// Differs from the case above: here the tags are in the file and hold zero, and zero is passed on
// as declared, not replaced by the 96 that stands in for missing tags.
TEST_F(Decode, EncoderNeverGivenAResolutionWritesZero) {
    FixtureSpec spec;
    spec.format = GUID_PKPixelFormat24bppRGB;
    spec.set_resolution = false;
    DecodedFile d = decode_file(write("r.jxr", spec));
    ASSERT_EQ(d.err, ErrorCode::None);
    EXPECT_EQ(d.xres, 0.0f);
    EXPECT_EQ(d.yres, 0.0f);
}

// --- Opening ------------------------------------------------------------------

class OpenByContent : public Decode, public ::testing::WithParamInterface<const char*> {};

TEST_P(OpenByContent, LoadsWhateverTheName) {
    // Needed for the "dir.d/noext" case, whose only dot is in the directory's name. The directory
    // is made for each case, since each has its own scratch directory.
    ASSERT_EQ(mkdir(dir.file("dir.d").c_str(), 0700), 0);
    FixtureSpec spec;
    spec.format = GUID_PKPixelFormat24bppRGB;
    DecodedFile d = decode_file(write(GetParam(), spec));
    ASSERT_EQ(d.err, ErrorCode::None);
    EXPECT_FALSE(d.has_message);
    EXPECT_EQ(d.pixels, fixture_pixels(GUID_PKPixelFormat24bppRGB, spec.width, spec.height));
}

INSTANTIATE_TEST_SUITE_P(Names, OpenByContent,
                         ::testing::Values("photo.jxr", "PHOTO.JXR", "photo.wdp", "photo.jpg",
                                           "noext", "dir.d/noext", "photo.jxrbak", "a b.png"));

TEST_F(Decode, FileThatIsNotJpegXrFailsWithoutMessage) {
    ASSERT_TRUE(write_file_bytes(dir.file("text.jxr"), std::vector<U8>{'h', 'e', 'l', 'l', 'o', '\n'}));
    DecodedFile d = decode_file(dir.file("text.jxr"));
    // The exact code is left open. What matters is that a readable file with foreign content isn't
    // reported as a file error or as a lack of memory, and that it brings no message of its own.
    EXPECT_TRUE(d.err != ErrorCode::None);
    EXPECT_NE(d.err, ErrorCode::OutOfMemory);
    EXPECT_NE(d.err, ErrorCode::FileIO);
    EXPECT_FALSE(d.has_pixels);
    EXPECT_FALSE(d.has_message);
}

// Covers a missing file, a missing directory on the way, a file of no bytes, and a directory in
// place of a file. On Linux a directory can be opened for reading and fails only when it is read,
// so a successful open alone isn't enough.
TEST_F(Decode, MissingEmptyOrUnreadableFileIsFileError) {
    ASSERT_TRUE(write_file_bytes(dir.file("empty.jxr"), {}));
    ASSERT_EQ(mkdir(dir.file("folder.jxr").c_str(), 0700), 0);
    for (const char* name : {"missing.jxr", "no/such/dir.jxr", "empty.jxr", "folder.jxr"}) {
        DecodedFile d = decode_file(dir.file(name));
        EXPECT_EQ(d.err, ErrorCode::FileIO) << name;
        EXPECT_FALSE(d.has_pixels) << name;
        EXPECT_FALSE(d.has_message) << name;
    }
}

// --- Progress while the pixels are decoded ---------------------------------

using DecodeFunction = Error (*)(const char*, const DecodeOptions&, DecodedImage*);

struct Decoded {
    ErrorCode err = ErrorCode::None;
    std::vector<U8> pixels;
    std::vector<double> progress;  // every value the callback was given
};

// `data` must be the Decoded that decode_with passes as progress_data; nothing here can check the
// cast.
void note_progress(double done, void* data) { static_cast<Decoded*>(data)->progress.push_back(done); }

Decoded decode_with(DecodeFunction decode, const std::string& path, DecodeDepth depth,
                    bool with_progress) {
    Decoded d;
    DecodeOptions options;
    options.depth = depth;
    if (with_progress) {
        options.on_progress = note_progress;
        // The callback writes into the local result, which is fine as long as it is called during
        // the decode, before `d` is returned.
        options.progress_data = &d;
    }
    DecodedImage image;
    d.err = decode(path.c_str(), options, &image).code;
    // A failed decode can leave no pixels, and then the result's vector stays empty. The pixels
    // are copied because `image` goes out of scope on return, and the width is widened before the
    // multiplication so that the byte count isn't worked out in 32 bits.
    if (image.pixels)
        d.pixels.assign(image.pixels.get(),
                        image.pixels.get() + static_cast<std::size_t>(image.width) * image.height *
                                                 pixel_bytes(image.layout));
    return d;
}

// A file of a few megabytes of coded data, with and without a planar alpha
// plane, through both depths: the values come in order up to about 1, and
// the pixels are those of a decode without them.
void expect_progress_to_the_end(DecodeFunction decode, const ScratchDir& dir) {
    for (const PKPixelFormatGUID* format :
         {&GUID_PKPixelFormat24bppRGB, &GUID_PKPixelFormat64bppRGBAHalf}) {
        FixtureSpec spec;
        spec.format = *format;
        spec.width = 1024;  // fixture_pixels: every pixel another
        spec.height = 768;
        const std::string path = dir.file("progress.jxr");
        ASSERT_EQ(write_fixture(path, spec), WMP_errSuccess);
        for (DecodeDepth depth : {DecodeDepth::Narrow, DecodeDepth::Full}) {
            const std::string what = std::string(IsEqualGUID(*format, GUID_PKPixelFormat24bppRGB)
                                                     ? "24bppRGB"
                                                     : "64bppRGBAHalf") +
                                     (depth == DecodeDepth::Full ? ", full" : ", narrow");
            // The file is decoded once with the callback and once without, so that reporting
            // progress is shown not to change the pixels.
            const Decoded with = decode_with(decode, path, depth, true);
            const Decoded without = decode_with(decode, path, depth, false);
            ASSERT_EQ(with.err, ErrorCode::None) << what;
            ASSERT_EQ(without.err, ErrorCode::None) << what;
            EXPECT_TRUE(with.pixels == without.pixels) << what << ": the pixels differ";
            // Fatal also because front() and back() below need a vector that isn't empty.
            ASSERT_GE(with.progress.size(), 50u) << what;
            EXPECT_GT(with.progress.front(), 0.0) << what;
            // Strictly greater, so a value reported twice fails just as one that goes backwards
            // does.
            for (std::size_t i = 1; i < with.progress.size(); ++i)
                EXPECT_GT(with.progress[i], with.progress[i - 1]) << what << ", value " << i;
            // The last report may stop a little short of 1, as the callback isn't required to fire
            // after the final piece of data, but it must not go beyond 1.
            EXPECT_GE(with.progress.back(), 0.97) << what;
            EXPECT_LE(with.progress.back(), 1.0) << what;
        }
    }
}

// Runs the decoder directly in the test's process, so a failure here points at the progress values
// themselves and not at the way they travel.
TEST_F(Decode, ProgressGrowsToTheEndInProcess) {
    expect_progress_to_the_end(decode_jxr_in_process, dir);
}

#if JXR_SANDBOX
// Repeats the same checks across the process border: each value has to arrive, in order, before
// the decode returns. It makes its own scratch directory because it doesn't use the Decode
// fixture, and so captures no log either.
TEST(SandboxProgress, ComesThroughTheSocketInOrderToTheEnd) {
    const ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    expect_progress_to_the_end(decode_jxr_sandboxed, dir);
}
#endif

}  // namespace
