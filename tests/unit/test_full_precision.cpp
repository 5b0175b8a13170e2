// SPDX-License-Identifier: GPL-3.0-or-later
// The core of the full-precision export: its settings store, the choice of
// pixel format, and what encode_image writes for 16-bit, half and float
// pixels, read back with jxrlib alone.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fixtures/encode_request.h"
#include "fixtures/decoded_file.h"
#include "fixtures/reference_decode.h"
#include "fixtures/sample_values.h"
#include "fixtures/scratch_dir.h"
#include "core/encode/codec_params.h"
#include "core/encode/encode.h"
#include "core/encode/float_coding.h"
#include "core/settings/full_precision_vals.h"
#include "core/encode/sample_format.h"

namespace {

// ---- the settings store ----------------------------------------------------

std::vector<uint8_t> v1_block(int32_t version, JxrSaveVals codec, int32_t sample_format,
                              std::size_t size = sizeof(FullPrecisionStoreV1)) {
    // The struct takes 28 bytes: a 4-byte version, 20 bytes of codec values and a 4-byte sample
    // format. Cases with another size start from these bytes.
    const FullPrecisionStoreV1 stored{version, codec, sample_format};
    std::vector<uint8_t> block(sizeof stored);
    std::memcpy(block.data(), &stored, sizeof stored);
    // A smaller size cuts the block off and a larger one fills it with zeros. Growing version 2
    // from 28 to 40 bytes therefore yields a complete version 2 block whose three metadata flags
    // are 0.
    block.resize(size, 0);
    return block;
}

std::vector<uint8_t> v2_block(JxrSaveVals codec, int32_t sample_format, int32_t exif, int32_t xmp,
                              int32_t profile) {
    // The three flags add 12 bytes to the version 1 layout, which makes 40. The version is fixed
    // at 2 because only that layout has them.
    const FullPrecisionStoreV2 stored{2, codec, sample_format, exif, xmp, profile};
    std::vector<uint8_t> block(sizeof stored);
    std::memcpy(block.data(), &stored, sizeof stored);
    return block;
}

struct StoreCase {
    const char* label;
    std::vector<uint8_t> block;
    bool taken;
};

void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.label; }

// Refusals come from the size, the version or a field out of range, and each bad row breaks one of
// these while staying close to a good one. In plain_save_block the 20 bytes hold 75, 40, 2, 1, 1,
// so the quality 75 stands where a version is expected.
const StoreCase kStoreCases[] = {
    {"valid", v1_block(1, {75, 40, 2, 1, 1}, 3), true},
    {"lowest", v1_block(1, {0, 0, 0, 0, 0}, 0), true},
    {"highest", v1_block(1, {100, 100, 3, 3, 3}, 4), true},
    {"version_0", v1_block(0, {75, 40, 2, 1, 1}, 3), false},
    {"version_2_of_version_1_size", v1_block(2, {75, 40, 2, 1, 1}, 3), false},
    {"version_2_of_version_1_fields_and_no_metadata", v1_block(2, {75, 40, 2, 1, 1}, 3, 40), true},
    {"version_2_metadata_flags", v2_block({75, 40, 2, 1, 1}, 3, 1, 0, 1), true},
    {"version_2_flag_above_one", v2_block({75, 40, 2, 1, 1}, 3, 1, 2, 1), false},
    {"version_2_flag_below_zero", v2_block({75, 40, 2, 1, 1}, 3, -1, 1, 1), false},
    {"version_3_of_version_2_size", v1_block(3, {75, 40, 2, 1, 1}, 3, 40), false},
    {"one_byte_short", v1_block(1, {75, 40, 2, 1, 1}, 3, 27), false},
    {"one_byte_long", v1_block(1, {75, 40, 2, 1, 1}, 3, 29), false},
    {"plain_save_block", v1_block(75, {40, 2, 1, 1, 0}, 0, 20), false},
    {"shorter_than_a_version", {1, 0, 0}, false},
    {"empty", {}, false},
    {"sample_format_below", v1_block(1, {75, 40, 2, 1, 1}, -1), false},
    {"sample_format_above", v1_block(1, {75, 40, 2, 1, 1}, 5), false},
    {"quality_above", v1_block(1, {101, 40, 2, 1, 1}, 3), false},
    {"tiling_below", v1_block(1, {75, 40, 2, 1, -1}, 3), false},
};

class FullPrecisionStore : public ::testing::TestWithParam<StoreCase> {};

TEST_P(FullPrecisionStore, TakesOnlyAKnownVersionOfItsExactSizeWithSaneFields) {
    const StoreCase& c = GetParam();
    const JxrFullPrecisionVals before{{1, 2, 3, 0, 1}, 2, 1, 0, 1};
    // The starting values differ from those in the blocks, so the test can tell a field that was
    // written from one left alone.
    JxrFullPrecisionVals vals = before;
    // Unaligned on purpose: the host's bytes come without alignment.
    std::vector<uint8_t> shifted(c.block.size() + 1);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes. The extra byte in shifted keeps data() + 1 a valid pointer in that case too.
    if (!c.block.empty()) std::memcpy(shifted.data() + 1, c.block.data(), c.block.size());
    EXPECT_EQ(full_precision_vals_from_store(shifted.data() + 1, c.block.size(), &vals), c.taken);
    if (c.taken) {
        // Both versions begin with the same 28 bytes, so reading an accepted block as version 1
        // gives its version, codec values and sample format.
        FullPrecisionStoreV1 stored;
        std::memcpy(&stored, c.block.data(), sizeof stored);
        EXPECT_EQ(std::memcmp(&vals.codec, &stored.codec, sizeof vals.codec), 0);
        EXPECT_EQ(vals.sample_format, stored.sample_format);
        if (stored.version == 1) {
            // Version 1 knows no metadata flags: they stay as they were.
            EXPECT_EQ(vals.save_exif, before.save_exif);
            EXPECT_EQ(vals.save_xmp, before.save_xmp);
            EXPECT_EQ(vals.save_profile, before.save_profile);
        } else {
            // An accepted block that is not version 1 is a full 40-byte version 2 block, so this
            // copy stays within it.
            FullPrecisionStoreV2 v2;
            std::memcpy(&v2, c.block.data(), sizeof v2);
            EXPECT_EQ(vals.save_exif, v2.save_exif);
            EXPECT_EQ(vals.save_xmp, v2.save_xmp);
            EXPECT_EQ(vals.save_profile, v2.save_profile);
        }
    } else {
        // The whole struct is compared, so a reader must check all fields before it stores the
        // first one. Writing as it goes would fail on tiling_below, where the last codec value is
        // the bad one.
        EXPECT_EQ(std::memcmp(&vals, &before, sizeof vals), 0) << "a refused block changed vals";
    }
}

// The labels become part of the test names, so they have to be unique and may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Blocks, FullPrecisionStore, ::testing::ValuesIn(kStoreCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(FullPrecisionStore, WritesVersionTwoAndReadsItBack) {
    const JxrFullPrecisionVals vals{{61, 62, 1, 2, 3}, 4, 0, 1, 0};
    const std::vector<uint8_t> block = full_precision_store_block(vals);
    // A block of any other size would be refused by the reader, so the writer and the version 2
    // layout have to change together.
    ASSERT_EQ(block.size(), 40u);
    EXPECT_EQ(block, v2_block({61, 62, 1, 2, 3}, 4, 0, 1, 0));
    // Reading into the defaults and not into a copy of vals means the values compared below have
    // to come from the block.
    JxrFullPrecisionVals back = kDefaultFullPrecisionVals;
    ASSERT_TRUE(full_precision_vals_from_store(block.data(), block.size(), &back));
    EXPECT_EQ(std::memcmp(&back, &vals, sizeof vals), 0);
    // 28 is the valid size of a version 1 block, so here it is the null pointer that has to cause
    // the refusal.
    EXPECT_FALSE(full_precision_vals_from_store(nullptr, 28, &back));
}

TEST(FullPrecisionStore, DefaultsAreThoseOfTheSaveProcedureAndAsTheImage) {
    EXPECT_EQ(std::memcmp(&kDefaultFullPrecisionVals.codec, &kDefaultSaveVals,
                          sizeof kDefaultSaveVals), 0);
    EXPECT_EQ(kDefaultFullPrecisionVals.sample_format, 0);
    EXPECT_TRUE(full_precision_vals_in_range(kDefaultFullPrecisionVals));
    EXPECT_STREQ(kFullPrecisionStoreId, "file-jxr-save-full-precision");
}

// ---- which format an image gets ---------------------------------------------

struct DepthCase {
    int32_t sample_format;
    SampleType component;
    SampleType depth;
};

// Choice 0 follows the component of the image, narrowed where there is no matching output: U32
// becomes U16 and Double becomes Float. Choices 1 to 4 force U8, U16, Half and Float whatever the
// component is, so they can widen as well as narrow.
const DepthCase kDepthCases[] = {
    {0, SampleType::U8, SampleType::U8},
    {0, SampleType::U16, SampleType::U16},
    {0, SampleType::U32, SampleType::U16},
    {0, SampleType::Half, SampleType::Half},
    {0, SampleType::Float, SampleType::Float},
    {0, SampleType::Double, SampleType::Float},
    {1, SampleType::Double, SampleType::U8},
    {2, SampleType::U8, SampleType::U16},
    {3, SampleType::U16, SampleType::Half},
    {4, SampleType::U8, SampleType::Float},
    {3, SampleType::Float, SampleType::Half},
};

TEST(SampleFormat, EachChoiceAndEachComponentGiveTheirDepth) {
    for (const DepthCase& c : kDepthCases) {
        SampleType depth = SampleType::U8;
        ASSERT_TRUE(choose_sample_depth(c.sample_format, c.component, &depth))
            << "sample format " << c.sample_format;
        EXPECT_EQ(depth, c.depth) << "sample format " << c.sample_format << ", component "
                                  << static_cast<int>(c.component);
    }
    // A refused choice must leave the output alone. The values -1 and 5 lie just outside the valid
    // range 0 to 4, and Half has to survive all three calls.
    SampleType depth = SampleType::Half;
    for (int32_t bad : {-1, 5, std::numeric_limits<int32_t>::min()}) {
        EXPECT_FALSE(choose_sample_depth(bad, SampleType::U8, &depth)) << bad;
    }
    EXPECT_EQ(depth, SampleType::Half);
}

struct FormatCase {
    SampleType depth;
    ExportLayout layout;
    const PKPixelFormatGUID* guid;
    const char* babl;
};

// Integer rows use babl's primed, non-linear formats, while half and float rows use the linear
// ones. Float RGB is the odd row: jxrlib's format takes 128 bits per pixel, so the samples are
// fetched as RGBA float and the fourth is padding.
const FormatCase kFormatCases[] = {
    {SampleType::U8, ExportLayout::kRgb, &GUID_PKPixelFormat24bppRGB, "R'G'B' u8"},
    {SampleType::U8, ExportLayout::kRgba, &GUID_PKPixelFormat32bppRGBA, "R'G'B'A u8"},
    {SampleType::U8, ExportLayout::kGrey, &GUID_PKPixelFormat8bppGray, "Y' u8"},
    {SampleType::U16, ExportLayout::kRgb, &GUID_PKPixelFormat48bppRGB, "R'G'B' u16"},
    {SampleType::U16, ExportLayout::kRgba, &GUID_PKPixelFormat64bppRGBA, "R'G'B'A u16"},
    {SampleType::U16, ExportLayout::kGrey, &GUID_PKPixelFormat16bppGray, "Y' u16"},
    {SampleType::Half, ExportLayout::kRgb, &GUID_PKPixelFormat48bppRGBHalf, "RGB half"},
    {SampleType::Half, ExportLayout::kRgba, &GUID_PKPixelFormat64bppRGBAHalf, "RGBA half"},
    {SampleType::Half, ExportLayout::kGrey, &GUID_PKPixelFormat16bppGrayHalf, "Y half"},
    {SampleType::Float, ExportLayout::kRgb, &GUID_PKPixelFormat128bppRGBFloat, "RGBA float"},
    {SampleType::Float, ExportLayout::kRgba, &GUID_PKPixelFormat128bppRGBAFloat, "RGBA float"},
    {SampleType::Float, ExportLayout::kGrey, &GUID_PKPixelFormat32bppGrayFloat, "Y float"},
};

// The entry of every depth and layout that is written as `guid`; null when
// none is, and a failure when more than one is.
const ExportFormat* written_as(const PKPixelFormatGUID& guid) {
    const ExportFormat* found = nullptr;
    for (SampleType depth :
         {SampleType::U8, SampleType::U16, SampleType::Half, SampleType::Float})
        for (ExportLayout layout : {ExportLayout::kGrey, ExportLayout::kRgb, ExportLayout::kRgba}) {
            const ExportFormat& f = export_format(depth, layout);
            if (!IsEqualGUID(*f.guid, guid)) continue;
            // A second match fails the test here, because the lookup from a GUID back to an entry
            // would then be ambiguous.
            EXPECT_EQ(found, nullptr) << "two entries are written as the same format";
            found = &f;
        }
    return found;
}

TEST(SampleFormat, TableMatchesJxrlibsOwnPixelSizes) {
    for (const FormatCase& c : kFormatCases) {
        const ExportFormat& f = export_format(c.depth, c.layout);
        SCOPED_TRACE(c.babl);
        EXPECT_TRUE(IsEqualGUID(*f.guid, *c.guid));
        EXPECT_STREQ(f.babl_format, c.babl);
        EXPECT_EQ(f.depth, c.depth);
        EXPECT_EQ(f.layout, c.layout);
        PKPixelInfo info;
        info.pGUIDPixFmt = c.guid;
        ASSERT_FALSE(Failed(PixelFormatLookup(&info, LOOKUP_FORWARD)));
        EXPECT_EQ(f.bytes_per_pixel * 8, info.cbitUnit);
        // Addresses are compared, so export_format has to return a reference to the same lasting
        // entry on each call and not to a temporary.
        EXPECT_EQ(written_as(*c.guid), &f);
    }
    EXPECT_EQ(written_as(GUID_PKPixelFormatBlackWhite), nullptr);
}

TEST(SampleFormat, GreyWithAlphaIsWrittenAsRgba) {
    // The arguments are colour, then alpha. No grey layout carries alpha, so alpha decides first
    // and grey with alpha takes the four-channel form.
    EXPECT_EQ(export_layout(false, true), ExportLayout::kRgba);
    EXPECT_EQ(export_layout(true, true), ExportLayout::kRgba);
    EXPECT_EQ(export_layout(true, false), ExportLayout::kRgb);
    EXPECT_EQ(export_layout(false, false), ExportLayout::kGrey);
    EXPECT_TRUE(is_scrgb(SampleType::Half) && is_scrgb(SampleType::Float));
    EXPECT_FALSE(is_scrgb(SampleType::U8) || is_scrgb(SampleType::U16));
}

// ---- float samples ----------------------------------------------------------

TEST(FloatCoding, LimitIsTheLargestFloatBelowTwoToThe32) {
    EXPECT_LT(static_cast<double>(kFloatSampleLimit), std::ldexp(1.0, 32));
    // Floats just below 2^32 are 256 apart, which puts the limit at 4294967040. The next float up
    // being 2^32 proves that none fits in between.
    EXPECT_EQ(std::nextafter(kFloatSampleLimit, INFINITY), std::ldexp(1.0f, 32));
    // NaN becomes 0, and infinities and values beyond the limit are clamped with their sign kept.
    // Magnitudes under the floor of 2^-62, about 2.17e-19, become 0: -1e-19 is dropped while 3e-19
    // stays.
    std::vector<float> v = {NAN,    INFINITY, -INFINITY, 3e38f,  -5e9f,  kFloatSampleLimit,
                            -0.05f, 12.5f,    1e-30f,    -1e-19f, 3e-19f, 0.0f};
    limit_float_samples(v.data(), v.size());
    const std::vector<float> want = {0.0f,   kFloatSampleLimit, -kFloatSampleLimit,
                                     kFloatSampleLimit, -kFloatSampleLimit, kFloatSampleLimit,
                                     -0.05f, 12.5f, 0.0f, 0.0f, 3e-19f, 0.0f};
    // Float equality treats -0 and 0 as the same, so the sign of a dropped sample is not checked.
    // A NaN left in place equals nothing and fails.
    EXPECT_EQ(v, want);
    EXPECT_EQ(kFloatSampleFloor, std::ldexp(1.0f, -62));
}

TEST(FloatCoding, AppliesToFloatFormatsOnly) {
    const JxrSaveVals lossless{100, 100, 0, 3, 0};
    struct Row {
        const PKPixelFormatGUID* format;
        bool is_float;
        bool alpha;
        bool grey;
    };
    const Row rows[] = {
        {&GUID_PKPixelFormat128bppRGBAFloat, true, true, false},
        {&GUID_PKPixelFormat128bppRGBFloat, true, false, false},
        {&GUID_PKPixelFormat32bppGrayFloat, true, false, true},
        {&GUID_PKPixelFormat64bppRGBAHalf, false, true, false},
        {&GUID_PKPixelFormat16bppGrayHalf, false, false, true},
        // For 16-bit integers the same field shifts the samples away.
        {&GUID_PKPixelFormat48bppRGB, false, false, false},
        {&GUID_PKPixelFormat64bppRGBA, false, true, false},
        {&GUID_PKPixelFormat16bppGray, false, false, true},
    };
    for (const Row& r : rows) {
        CWMIStrCodecParam record;
        CWMIStrCodecParam alpha;
        // The call is expected to leave the alpha record at zero for formats without alpha, so it
        // needs a known start. The main record has none, so the fields checked in it must be set
        // by the call.
        std::memset(&alpha, 0, sizeof alpha);
        set_codec_params(&lossless, 32, 32, *r.format, 0, &record, &alpha, &kFullPrecisionFloat);
        EXPECT_EQ(record.nLenMantissaOrShift, r.is_float ? 18 : 0);
        // 32 - 128 is -96, which fits the signed 8-bit field. Other formats must get 0 in both
        // fields even though the float coding is passed for each row.
        EXPECT_EQ(record.nExpBias, r.is_float ? static_cast<I8>(32 - 128) : 0);
        EXPECT_EQ(record.uAlphaMode, r.alpha ? 2u : 0u);
        EXPECT_EQ(alpha.uiDefaultQPIndex, r.alpha ? 1 : 0);
        EXPECT_EQ(record.cfColorFormat, r.grey ? Y_ONLY : YUV_444);
    }
}

// ---- what encode_image writes -------------------------------------------------

std::vector<U8> bytes_of_floats(const std::vector<float>& v) {
    std::vector<U8> b(v.size() * sizeof(float));
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

std::vector<float> floats_of(const ReferenceImage& d) {
    // The division assumes tightly packed rows. Padding in the decoded image would show up as a
    // wrong sample count or as shifted values.
    std::vector<float> v(d.pixels.size() / sizeof(float));
    std::memcpy(v.data(), d.pixels.data(), v.size() * sizeof(float));
    return v;
}

// Values of every kind a float image holds: scRGB highlights and negatives,
// tiny ones the default coding drops, and the ends of the coded range.
const float kFloatValues[] = {12.5f,  1.0f,   0.5f,   -0.05f, 1e-5f,   1e-9f,
                              3e-10f, 1e-20f, 0.0f,   65504.f, 1.7e6f, 4e9f,
                              -3.25f, 0.1f,   0.333f, 2.5e-4f};

std::vector<float> float_pixels(I32 width, I32 height, U32 channels) {
    // The cast comes first so that the whole product is computed in size_t and not in 32 bits.
    std::vector<float> v(static_cast<std::size_t>(width) * height * channels);
    // The index walks the 16 values out of order and the factor runs from 1 to 1 + 10/64. Sample 5
    // takes index (35 + 1) % 16 = 4 and becomes 1e-5 * 1.078125. Since 4e9 can grow to 4.625e9,
    // past the limit, a precision test has to limit the samples first.
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = kFloatValues[(i * 7 + i / 5) % std::size(kFloatValues)] *
               (1.0f + static_cast<float>(i % 11) / 64.0f);
    return v;
}

// Within 2^-19 of the value, or 2^-50 absolute below 2^-31 (what
// limit_float_samples left).
bool within_float_precision(float want, float got) {
    // With 18 mantissa bits the step between 1 and 2 is 2^-18, so rounding is off by at most half
    // of that, 2^-19. The two tolerances meet at 2^-31, where 2^-31 * 2^-19 = 2^-50. A NaN read
    // back makes the comparison false and so counts as bad.
    const double err = std::fabs(static_cast<double>(got) - want);
    return err <= std::max(std::fabs(static_cast<double>(want)) * std::ldexp(1.0, -19),
                           std::ldexp(1.0, -50));
}

struct FloatFormatRow {
    const char* label;
    const PKPixelFormatGUID* format;
    U32 channels;  // floats per pixel, a pad one included
};

const FloatFormatRow kFloatFormats[] = {
    {"RGBA", &GUID_PKPixelFormat128bppRGBAFloat, 4},
    {"RGB", &GUID_PKPixelFormat128bppRGBFloat, 4},
    {"Grey", &GUID_PKPixelFormat32bppGrayFloat, 1},
};

class FloatEncode : public ::testing::TestWithParam<FloatFormatRow> {};

TEST_P(FloatEncode, LosslessKeepsEveryValueWithinTheDocumentedPrecision) {
    const FloatFormatRow& row = GetParam();
    ScratchDir dir;
    // Neither side is a multiple of the 16-pixel macroblock, so the partly filled blocks at the
    // right and bottom edges are coded too.
    const I32 w = 37, h = 21;
    std::vector<float> px = float_pixels(w, h, row.channels);
    // Limiting comes before the copy to bytes, so px holds exactly what is encoded and can serve
    // as the reference afterwards.
    limit_float_samples(px.data(), px.size());
    std::vector<U8> bytes = bytes_of_floats(px);
    const JxrSaveVals lossless{100, 100, 0, 3, 0};
    const std::string path = dir / "float.jxr";
    EncodeRequest request =
        request_for(path, *row.format, w, h, w * row.channels * 4, bytes.data(), lossless);
    request.float_coding = &kFullPrecisionFloat;
    ASSERT_EQ(encode_image(request).code, ErrorCode::None);
    const ReferenceImage d = decode_own_format(path);
    ASSERT_EQ(d.err, WMP_errSuccess);
    ASSERT_TRUE(IsEqualGUID(d.format, *row.format));
    const std::vector<float> got = floats_of(d);
    ASSERT_EQ(got.size(), px.size());
    int bad = 0;
    for (std::size_t i = 0; i < px.size(); ++i) {
        // Both four-channel formats pass the channel test, so the GUID decides: in RGBFloat the
        // fourth float is padding and may come back as anything, while in RGBA it is alpha and
        // must match.
        if (row.channels == 4 && IsEqualGUID(*row.format, GUID_PKPixelFormat128bppRGBFloat) &&
            i % 4 == 3)
            continue;  // the pad float
        // bad++ runs only for a sample that is out of tolerance, so all failures are counted but
        // only the first five are printed.
        if (!within_float_precision(px[i], got[i]) && bad++ < 5)
            ADD_FAILURE() << "sample " << i << ": wrote " << px[i] << ", read " << got[i];
    }
    EXPECT_EQ(bad, 0);
}

INSTANTIATE_TEST_SUITE_P(EachLayout, FloatEncode, ::testing::ValuesIn(kFloatFormats),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(FloatEncode, JxrlibsDefaultCodingDropsWhatOursKeeps) {
    ScratchDir dir;
    std::vector<float> px(16 * 16, 1e-6f);
    std::vector<U8> bytes = bytes_of_floats(px);
    const JxrSaveVals lossless{100, 100, 0, 3, 0};
    const std::string ours = dir / "ours.jxr", plain = dir / "plain.jxr";
    EncodeRequest request =
        request_for(ours, GUID_PKPixelFormat32bppGrayFloat, 16, 16, 64, bytes.data(), lossless);
    request.float_coding = &kFullPrecisionFloat;
    ASSERT_EQ(encode_image(request).code, ErrorCode::None);
    // Only the path and the float coding change between the two encodes, so the different results
    // come from the coding. The request keeps a bare pointer, so plain has to outlive the call.
    request.filename = plain.c_str();
    request.float_coding = nullptr;
    ASSERT_EQ(encode_image(request).code, ErrorCode::None);
    EXPECT_TRUE(within_float_precision(1e-6f, floats_of(decode_own_format(ours))[0]));
    EXPECT_EQ(floats_of(decode_own_format(plain))[0], 0.0f);
}

// The worst inputs for the coder's integer range: constant blocks of
// opposite-signed channels at the limit, at every overlap and some lossy
// qualities. jxrlib would abort the process on an assert.
TEST(FloatEncode, LimitedSamplesNeverTripJxrlibsAssert) {
    ScratchDir dir;
    const I32 w = 48, h = 32;
    std::vector<float> px(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); ++i) {
        const std::size_t pixel = i / 4, x = pixel % w, y = pixel / w;
        // Blocks of 16 by 16 pixels form a checkerboard, and neighbouring channels of a pixel have
        // opposite signs. The first block holds -3e38, INFINITY, -3e38, INFINITY and the block
        // beside it the reverse. After limiting these are plus and minus the limit.
        px[i] = ((x / 16 + y / 16 + i % 4) % 2) ? INFINITY : -3e38f;
    }
    limit_float_samples(px.data(), px.size());
    // The third value is the overlap, and the rows cover 0 to 3. The first row is lossless and the
    // others lower the quality.
    const JxrSaveVals settings[] = {
        {100, 100, 0, 3, 0}, {99, 99, 2, 3, 0}, {99, 99, 3, 3, 0}, {60, 60, 3, 3, 1},
        {95, 100, 1, 0, 0}};
    for (const JxrSaveVals& s : settings) {
        // Each encode gets a fresh copy, so nothing done to the buffer in one round can reach the
        // next.
        std::vector<U8> bytes = bytes_of_floats(px);
        const std::string path = dir / "extreme.jxr";
        EncodeRequest request =
            request_for(path, GUID_PKPixelFormat128bppRGBAFloat, w, h, w * 16, bytes.data(), s);
        request.float_coding = &kFullPrecisionFloat;
        EXPECT_EQ(encode_image(request).code, ErrorCode::None)
            << "quality " << s.quality << ", overlap " << s.overlap;
    }
}

// jxrlib codes half and float colour only as 4:4:4 (or Y only).
TEST(FloatEncode, ChromaSubsamplingIsRefusedAndWritesNothing) {
    ScratchDir dir;
    for (int32_t subsampling : {1, 2}) {
        const JxrSaveVals subsampled{90, 100, 0, subsampling, 0};
        std::vector<U8> floats = bytes_of_floats(float_pixels(32, 32, 4));
        // Every sample is the half 0x3C3C, about 1.059, a plain finite value, so the pixels give
        // no reason for a refusal.
        std::vector<U8> halves(32 * 32 * 8, 0x3C);
        const std::string path = dir / "subsampled.jxr";
        EncodeRequest request = request_for(path, GUID_PKPixelFormat128bppRGBAFloat, 32, 32,
                                            32 * 16, floats.data(), subsampled);
        request.float_coding = &kFullPrecisionFloat;
        EXPECT_NE(encode_image(request).code, ErrorCode::None);
        // Format, stride and pixel pointer describe the buffer together and have to change
        // together: a half RGBA row takes 256 bytes where the float row took 512.
        request.format = GUID_PKPixelFormat64bppRGBAHalf;
        request.stride = 32 * 8;
        request.pixels = halves.data();
        EXPECT_NE(encode_image(request).code, ErrorCode::None);
        // The directory has to be empty after both attempts, so neither the target nor a partly
        // written helper file may stay behind.
        EXPECT_TRUE(entries(dir.path).empty()) << "subsampling " << subsampling;
    }
}

struct ExactRow {
    const char* label;
    const PKPixelFormatGUID* format;
    U32 bytes_per_pixel;
};

// 16-bit integer and half samples come back bit for bit (busy patterns of
// every bit, halves without NaN or -0).
const ExactRow kExactFormats[] = {
    {"RGB16", &GUID_PKPixelFormat48bppRGB, 6},
    {"RGBA16", &GUID_PKPixelFormat64bppRGBA, 8},
    {"Grey16", &GUID_PKPixelFormat16bppGray, 2},
    {"RGBHalf", &GUID_PKPixelFormat48bppRGBHalf, 6},
    {"RGBAHalf", &GUID_PKPixelFormat64bppRGBAHalf, 8},
    {"GreyHalf", &GUID_PKPixelFormat16bppGrayHalf, 2},
};

class ExactEncode : public ::testing::TestWithParam<ExactRow> {};

TEST_P(ExactEncode, LosslessGivesBackEverySample) {
    const ExactRow& row = GetParam();
    ScratchDir dir;
    const I32 w = 29, h = 19;
    // The label decides how the samples are made, so a half format added to the table needs "Half"
    // in its label.
    const bool half = std::string(row.label).find("Half") != std::string::npos;
    std::vector<U8> px(static_cast<std::size_t>(w) * h * row.bytes_per_pixel);
    for (std::size_t i = 0; i + 1 < px.size(); i += 2) {
        // The multiplication scatters the index over the bits, and the shift and the cast keep
        // bits 7 to 22 of the product as the sample.
        uint16_t v = static_cast<uint16_t>(i * 2654435761u >> 7);
        // The mask clears bits 14 and 10, the top and bottom exponent bits. The exponent field
        // then reaches 14 at most, far from the 31 that marks infinity and NaN, and magnitudes
        // stay below 1.
        if (half) v &= 0xBBFF;  // finite, sign varied, never -0 (0x8000)
        if (v == 0x8000) v = 0;
        std::memcpy(&px[i], &v, 2);
    }
    // The encoder is given px itself, so the comparison uses a copy taken before the call.
    const std::vector<U8> written = px;
    const JxrSaveVals lossless{100, 100, 0, 3, 0};
    const std::string path = dir / "exact.jxr";
    EncodeRequest request =
        request_for(path, *row.format, w, h, w * row.bytes_per_pixel, px.data(), lossless);
    // The two resolutions differ so that swapping them on the way into or out of the file would be
    // noticed.
    request.xres = 300;
    request.yres = 150;
    request.float_coding = &kFullPrecisionFloat;
    ASSERT_EQ(encode_image(request).code, ErrorCode::None);
    const ReferenceImage d = decode_own_format(path);
    ASSERT_EQ(d.err, WMP_errSuccess);
    EXPECT_TRUE(IsEqualGUID(d.format, *row.format));
    const DecodedFile as_8bit = decode_file(path);
    EXPECT_FLOAT_EQ(as_8bit.xres, 300.0f);
    EXPECT_FLOAT_EQ(as_8bit.yres, 150.0f);
    // Comparing the vectors covers their sizes too, so missing rows or row padding fail as well as
    // changed samples.
    EXPECT_TRUE(d.pixels == written) << "the samples changed";
}

INSTANTIATE_TEST_SUITE_P(EachFormat, ExactEncode, ::testing::ValuesIn(kExactFormats),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
