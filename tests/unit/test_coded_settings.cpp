// SPDX-License-Identifier: GPL-3.0-or-later
// What a decode reports of how a file was coded (what an export of an image
// opened from it starts from), its text in the image's parasite, and the
// subsampling that half and float samples can be coded with.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/decode/decode.h"
#include "core/encode/encode.h"
#include "core/encode/float_coding.h"
#include "core/encode/sample_format.h"
#include "core/settings/export_choices.h"
#include "fixtures/encode_request.h"
#include "fixtures/decoded_file.h"
#include "fixtures/fixture_writer.h"
#include "fixtures/scratch_dir.h"

namespace {

// The two brace lists of a row don't share an order. `settings` is what the encoder is asked for,
// with overlap third, subsampling fourth and tiling fifth; `coded` is what a decode must report,
// as sample format, subsampling, overlap, tiling. So in "rgba16_422_none" the 1, 2, 0 that end
// `settings` come back as 2, 1, 0 after the leading sample format.
struct CodingRow {
    const char* label;
    const PKPixelFormatGUID* format;
    // Rows that ask for tiles are wider than two tiles of the size in their label: 600 for 256,
    // 1100 for 512, 2100 for 1024. An image narrower than one tile would have nothing to split.
    I32 width;
    JxrSaveVals settings;
    CodedSettings coded;
};

// Quality 80: lossless coding would have no overlap whatever is asked.
const CodingRow kCodings[] = {
    {"rgb8_420_one", &GUID_PKPixelFormat24bppRGB, 40, {80, 100, 2, 1, 0}, {1, 1, 2, 0}},
    {"rgba16_422_none", &GUID_PKPixelFormat64bppRGBA, 40, {80, 100, 1, 2, 0}, {2, 2, 1, 0}},
    {"rgb_half_two_tiles_256", &GUID_PKPixelFormat48bppRGBHalf, 600, {80, 100, 3, 3, 1}, {3, 3, 3, 1}},
    {"rgb_float_tiles_512", &GUID_PKPixelFormat128bppRGBFloat, 1100, {80, 100, 2, 3, 2}, {4, 3, 2, 2}},
    {"rgb8_tiles_1024", &GUID_PKPixelFormat24bppRGB, 2100, {80, 100, 2, 3, 3}, {1, 3, 2, 3}},
    // A colour file coded Y only keeps its colour samples' format.
    {"rgb8_y_only", &GUID_PKPixelFormat24bppRGB, 40, {80, 100, 2, 0, 0}, {1, 0, 2, 0}},
    {"rgba_half_y_only", &GUID_PKPixelFormat64bppRGBAHalf, 40, {80, 100, 2, 0, 0}, {3, 0, 2, 0}},
    // Grey is coded Y only: that says nothing of a colour export's subsampling.
    {"grey16_y_only", &GUID_PKPixelFormat16bppGray, 40, {80, 100, 2, 1, 0}, {2, 3, 2, 0}},
    // One bit per pixel is kept by "auto" alone.
    {"black_white", &GUID_PKPixelFormatBlackWhite, 40, {80, 100, 2, 3, 0}, {0, 3, 2, 0}},
};

// gtest finds this overload by the argument's type and prints the label when a case fails, in
// place of the raw bytes of the record.
void PrintTo(const CodingRow& row, std::ostream* os) { *os << row.label; }

class CodedSettingsOfFile : public ::testing::TestWithParam<CodingRow> {};

// Encodes one small image with the row's settings and decodes it twice. The report must describe
// the file, so it has to be the same whether the samples are then narrowed or delivered in full.
TEST_P(CodedSettingsOfFile, AreWhatTheFileWasWrittenWith) {
    const CodingRow& row = GetParam();
    ScratchDir dir;
    const std::string path = dir.path + "/coded.jxr";
    const I32 height = 20;
    // Held in a named vector so that the pointer handed to the request is still valid when
    // encode_image runs.
    std::vector<U8> pixels = fixture_pixels(*row.format, row.width, height);
    EncodeRequest request = request_for(path, *row.format, row.width, height,
                                        packed_row_bytes(*row.format, row.width), pixels.data(),
                                        row.settings);
    // Set for integer rows too, so that one path serves the whole table. The request keeps the
    // address, not a copy of the record.
    request.float_coding = &kFullPrecisionFloat;
    // Fatal, because without a written file the decodes below would fail for a reason that has
    // nothing to do with the report.
    ASSERT_EQ(encode_image(request).code, ErrorCode::None);
    for (const DecodeDepth depth : {DecodeDepth::Narrow, DecodeDepth::Full}) {
        const DecodedFile decoded = decode_file(path, depth);
        ASSERT_EQ(decoded.err, ErrorCode::None);
        const CodedSettings& c = decoded.coded;
        EXPECT_EQ(c.sample_format, row.coded.sample_format);
        EXPECT_EQ(c.subsampling, row.coded.subsampling);
        EXPECT_EQ(c.overlap, row.coded.overlap);
        EXPECT_EQ(c.tiling, row.coded.tiling);
    }
}

// The labels become part of the test names, so each must be unique and made of letters, digits and
// underscores; gtest rejects others when the tests are registered.
INSTANTIATE_TEST_SUITE_P(Files, CodedSettingsOfFile, ::testing::ValuesIn(kCodings),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(CodedSettingsText, ReadsBackEveryCombination) {
    // Runs through 5 * 4 * 4 * 4 = 320 records. A value added to one of the settings needs its
    // loop bound raised here, or its text goes untested.
    for (int32_t f = 0; f <= 4; ++f)
        for (int32_t s = 0; s <= 3; ++s)
            for (int32_t o = 0; o <= 3; ++o)
                for (int32_t t = 0; t <= 3; ++t) {
                    const CodedSettings written{f, s, o, t};
                    // 9 lies outside each of the four ranges, so a field that the parser reports
                    // as read but doesn't store shows up below.
                    CodedSettings read{9, 9, 9, 9};
                    ASSERT_TRUE(coded_settings_from_text(coded_settings_text(written), &read))
                        << coded_settings_text(written);
                    EXPECT_EQ(read.sample_format, f);
                    EXPECT_EQ(read.subsampling, s);
                    EXPECT_EQ(read.overlap, o);
                    EXPECT_EQ(read.tiling, t);
                }
}

TEST(CodedSettingsText, OtherTextsLeaveTheRecord) {
    const char* const kTexts[] = {
        "",
        "sample-format=half subsampling=444 overlap=one",             // one missing
        "sample-format=half subsampling=411 overlap=one tiling=none",  // no such nick
        "sample-format=half subsampling=444 overlap=one tiling=none quality=90",
        "sample-format=half subsampling=444 overlap=one tiling",
        "sample-format=half  subsampling=444 overlap=one tiling=none",
    };
    for (const char* text : kTexts) {
        // Made afresh for each text, so a field changed by one text can't hide or cause a failure
        // in the next.
        CodedSettings read{9, 9, 9, 9};
        EXPECT_FALSE(coded_settings_from_text(text, &read)) << text;
        // Apart from the empty one, the texts begin with a valid "sample-format=half". A parser
        // that stored fields as it went would already have replaced this 9 when it met the bad
        // part, so the check shows that nothing is stored until the whole text is accepted.
        EXPECT_EQ(read.sample_format, 9) << text;
        EXPECT_EQ(read.tiling, 9) << text;
    }
}

// jxrlib's encoder itself is the judge: what coded_subsampling keeps must
// encode, what it changes must fail.
TEST(CodedSubsampling, IsWhatJxrlibsEncoderTakes) {
    // `format` goes to the encoder, `depth` and `layout` to the functions under test. The three
    // must describe the same samples, or the two sides would be judged on different cases.
    const struct {
        const PKPixelFormatGUID* format;
        SampleType depth;
        ExportLayout layout;
    } kFormats[] = {
        {&GUID_PKPixelFormat24bppRGB, SampleType::U8, ExportLayout::kRgb},
        {&GUID_PKPixelFormat64bppRGBA, SampleType::U16, ExportLayout::kRgba},
        {&GUID_PKPixelFormat48bppRGBHalf, SampleType::Half, ExportLayout::kRgb},
        {&GUID_PKPixelFormat64bppRGBAHalf, SampleType::Half, ExportLayout::kRgba},
        {&GUID_PKPixelFormat128bppRGBFloat, SampleType::Float, ExportLayout::kRgb},
        {&GUID_PKPixelFormat128bppRGBAFloat, SampleType::Float, ExportLayout::kRgba},
        {&GUID_PKPixelFormat16bppGrayHalf, SampleType::Half, ExportLayout::kGrey},
        {&GUID_PKPixelFormat32bppGrayFloat, SampleType::Float, ExportLayout::kGrey},
    };
    ScratchDir dir;
    for (const auto& f : kFormats) {
        // 0 is Y only, 1 is 4:2:0, 2 is 4:2:2 and 3 is 4:4:4.
        for (int32_t subsampling = 0; subsampling <= 3; ++subsampling) {
            const int32_t kept = coded_subsampling(f.depth, f.layout, subsampling);
            const std::string refusal = subsampling_refusal(f.depth, f.layout, subsampling);
            // The two functions must agree: a refusal text exists exactly when the asked value is
            // replaced.
            EXPECT_EQ(refusal.empty(), kept == subsampling);
            if (kept != subsampling) {
                // The one replacement is 4:4:4, and the text has to name it so that the user
                // learns what is used instead.
                EXPECT_EQ(kept, 3);
                EXPECT_NE(refusal.find("4:4:4"), std::string::npos) << refusal;
            }
            const std::string path = dir.path + "/s.jxr";
            std::vector<U8> pixels = fixture_pixels(*f.format, 40, 20);
            // The encoder gets the value that was asked for, not `kept`. Passing `kept` would make
            // each encode succeed and prove nothing about the refused ones.
            const JxrSaveVals settings{80, 100, 2, subsampling, 0};
            EncodeRequest request = request_for(path, *f.format, 40, 20,
                                                packed_row_bytes(*f.format, 40), pixels.data(),
                                                settings);
            request.float_coding = &kFullPrecisionFloat;
            const Error err = encode_image(request);
            // Checks both directions at once: a kept value that fails to encode is an error, and
            // so is a replaced value that would have encoded.
            EXPECT_EQ(!err.failed(), kept == subsampling)
                << "subsampling " << subsampling << ", error '" << err.cause << "', refusal '" << refusal
                << "'";
        }
    }
}

TEST(QualityTexts, PromiseLosslessOnlyWhereItIs) {
    // Built from the constant, so the texts have to follow it if the number of mantissa bits
    // changes.
    const std::string bits = std::to_string(kFullPrecisionFloat.mantissa_bits) + " of";
    for (const SampleType depth :
         {SampleType::U8, SampleType::U16, SampleType::Half, SampleType::Float}) {
        const QualityTexts t = quality_texts(depth);
        // Float is the one depth here whose samples lose mantissa bits. Its texts must state the
        // number of bits kept and leave out the word "lossless"; those of the other three depths
        // must do the reverse.
        const bool lossless = depth != SampleType::Float;
        for (const std::string& text : {t.hint, t.quality_tooltip, t.alpha_quality_tooltip}) {
            EXPECT_EQ(text.find("lossless") != std::string::npos, lossless) << text;
            EXPECT_EQ(text.find(bits) != std::string::npos, !lossless) << text;
        }
    }
    // With the depth not yet known, the tooltips still have to give the float limit. The word
    // "lossless" isn't checked here, since it holds for some depths.
    const QualityTexts any = quality_texts_for_any_depth();
    for (const std::string& text : {any.quality_tooltip, any.alpha_quality_tooltip})
        EXPECT_NE(text.find(bits), std::string::npos) << text;
}

}  // namespace
