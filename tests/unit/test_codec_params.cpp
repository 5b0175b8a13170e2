// SPDX-License-Identifier: GPL-3.0-or-later
// The save settings as jxrlib's encoder parameters: quantisers, colour formats, tiles and packing.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "core/encode/codec_params.h"
#include "core/encode/codec_params_testing.h"

namespace {

using Quantisers = std::array<int, 6>;  // Y, U, V, Y HP, U HP, V HP

// The fill stands for whatever the memory held before. memset also reaches the padding, which the
// memcmp checks below compare along with the fields. The record lives on the heap because its tile
// arrays have MAX_TILES entries each.
std::unique_ptr<CWMIStrCodecParam> new_record(unsigned char fill = 0) {
    auto record = std::make_unique<CWMIStrCodecParam>();
    std::memset(record.get(), fill, sizeof *record);
    return record;
}

// The low-pass indices are left out, so a test that cares about them has to check them itself.
Quantisers quantisers_of(const CWMIStrCodecParam& r) {
    return {r.uiDefaultQPIndex,    r.uiDefaultQPIndexU,   r.uiDefaultQPIndexV,
            r.uiDefaultQPIndexYHP, r.uiDefaultQPIndexUHP, r.uiDefaultQPIndexVHP};
}

// The defaults are automatic overlap, 4:4:4 colour, no tiling and a lossless alpha plane, so a
// test names only what it varies. alpha_quality comes last here but second in JxrSaveVals.
JxrSaveVals settings_with(int32_t quality, int32_t overlap = 0, int32_t subsampling = 3,
                          int32_t tiling = 0, int32_t alpha_quality = 100) {
    // The initialiser goes by position: fields reordered in JxrSaveVals would silently swap
    // settings, as all of them are integers.
    return {quality, alpha_quality, overlap, subsampling, tiling};
}

// The 0xA5 fill makes a field that set_codec_params forgets show up as rubbish instead of a
// plausible 0. The null alpha record asks for the main record alone.
std::unique_ptr<CWMIStrCodecParam> params_for(const JxrSaveVals& vals,
                                              const PKPixelFormatGUID& format, I32 width = 64,
                                              I32 height = 64, int polarity = 0) {
    auto record = new_record(0xA5);
    set_codec_params(&vals, width, height, format, polarity, record.get(), nullptr);
    return record;
}

// Both records as encode_image fills them: the main one, then the alpha one
// from the copy that the encoder's Initialize makes.
struct Records {
    std::unique_ptr<CWMIStrCodecParam> main = new_record();
    std::unique_ptr<CWMIStrCodecParam> alpha = new_record();
};

// The order matters: the main record is filled, copied as Initialize would copy it, and only then
// is the alpha record adjusted. With no float_coding the mantissa and exponent fields stay 0.
Records records_for(const JxrSaveVals& vals, const PKPixelFormatGUID& format, QualityTables tables,
                    const FloatCoding* float_coding = nullptr) {
    Records r;
    set_codec_params(&vals, 64, 64, format, 0, r.main.get(), nullptr, float_coding, tables);
    std::memcpy(r.alpha.get(), r.main.get(), sizeof *r.main);
    // This call fills the main record a second time. That changes nothing, as
    // AlphaRecordGetsOnlyItsQuantiser checks.
    set_codec_params(&vals, 64, 64, format, 0, r.main.get(), r.alpha.get(), float_coding, tables);
    return r;
}

// Padding bytes are compared too. This works because set_codec_params sets every byte of a record,
// which EveryByteOfTheRecordIsSet checks.
bool same_record(const CWMIStrCodecParam& a, const CWMIStrCodecParam& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

struct WorkedValue {
    int quality;
    Quantisers expected;
};

// Lower quantisers mean finer steps, and 100 is the lossless row: 1 for Y and 0 elsewhere. New
// rows cannot be made by averaging these rounded ones: V at 85 is 36, while the middle of 42 at 80
// and 28 at 90 is 35.
const WorkedValue kWorkedValues[] = {
    {0, {67, 79, 86, 72, 90, 98}},  {50, {40, 56, 62, 42, 59, 66}},
    {80, {20, 36, 42, 20, 38, 44}}, {85, {15, 29, 36, 15, 31, 37}},
    {90, {10, 22, 28, 11, 23, 28}}, {94, {6, 16, 19, 7, 16, 19}},
    {95, {6, 14, 17, 7, 14, 17}},   {98, {3, 9, 10, 4, 9, 10}},
    {99, {3, 7, 8, 3, 7, 8}},       {100, {1, 0, 0, 0, 0, 0}},
};

// Colour, colour with alpha, and grey share one table. Black/white is left out because its
// quantiser comes from steps of its own, tested further down.
const PKPixelFormatGUID* const kTableFormats[] = {
    &GUID_PKPixelFormat24bppRGB, &GUID_PKPixelFormat32bppRGBA, &GUID_PKPixelFormat8bppGray};

}  // namespace

TEST(CodecParams, WorkedQuantisersForColourAndGrey) {
    for (const PKPixelFormatGUID* format : kTableFormats) {
        for (const WorkedValue& w : kWorkedValues) {
            // The last byte of the GUID is enough to tell these formats apart in a failure
            // message.
            SCOPED_TRACE(testing::Message() << "quality " << w.quality << " format "
                                            << int(format->Data4[7]));
            const auto record = params_for(settings_with(w.quality), *format);
            // Grey must hold the U and V quantisers as well, although it is coded with Y only.
            EXPECT_EQ(quantisers_of(*record), w.expected);
            EXPECT_EQ(record->uiDefaultQPIndexYLP, 0);
            EXPECT_EQ(record->uiDefaultQPIndexULP, 0);
            EXPECT_EQ(record->uiDefaultQPIndexVLP, 0);
            EXPECT_EQ(record->uiDefaultQPIndexAlpha, 0);
        }
    }
}

TEST(CodecParams, QuantisersAreSinglePrecisionResults) {
    // Qualities where the interpolation between the table's rows lands on
    // another quantiser when carried out in double precision: the record
    // must hold the single-precision ones, as jxrlib's own encoder computes
    // them.
    const struct {
        int quality;
        Quantisers single;
        // What double precision would give. Often a single column tells the two apart: at 81 only
        // U HP differs, 37 against 36.
        Quantisers in_double;
    } cases[] = {
        {81, {19, 35, 41, 19, 37, 43}, {19, 35, 41, 19, 36, 43}},
        {87, {13, 27, 33, 13, 27, 33}, {13, 26, 33, 13, 27, 33}},
        {89, {11, 24, 29, 11, 24, 29}, {11, 23, 29, 11, 24, 29}},
        {93, {7, 18, 22, 8, 18, 22}, {7, 17, 22, 8, 18, 22}},
        {94, {6, 16, 19, 7, 16, 19}, {7, 16, 20, 7, 16, 20}},
        {98, {3, 9, 10, 4, 9, 10}, {4, 9, 11, 4, 9, 11}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality);
        const Quantisers got =
            quantisers_of(*params_for(settings_with(c.quality), GUID_PKPixelFormat24bppRGB));
        EXPECT_EQ(got, c.single);
        // Keeps the table honest: a row whose two columns agreed would no longer prove which
        // precision was used.
        EXPECT_NE(got, c.in_double);
    }
}

// Neighbouring qualities are compared one step at a time, so a single bump is caught even where
// the worked values on both sides are right. The last step, from 99 to 100, enters the lossless
// row.
TEST(CodecParams, QuantisersNeverGrowWithQuality) {
    Quantisers previous = quantisers_of(*params_for(settings_with(0), GUID_PKPixelFormat24bppRGB));
    for (int quality = 1; quality <= 100; ++quality) {
        SCOPED_TRACE(quality);
        const Quantisers current =
            quantisers_of(*params_for(settings_with(quality), GUID_PKPixelFormat24bppRGB));
        for (int c = 0; c < 6; ++c) EXPECT_LE(current[c], previous[c]) << "column " << c;
        // Y stays at 1 or more even at quality 100, where the other five columns drop to 0.
        EXPECT_GE(current[0], 1);
        previous = current;
    }
}

// The cases sit at both ends of each step: 8 up to quality 10, 7 up to 30, 6 up to 50, 5 up to 70,
// 4 up to 90, 3 up to 99. Lossless then goes straight from 3 to 1.
TEST(CodecParams, BlackWhiteQuantiserByQuality) {
    const struct {
        int quality;
        int expected;
    } cases[] = {{0, 8},  {10, 8}, {11, 7}, {30, 7}, {31, 6}, {50, 6}, {51, 5}, {70, 5},
                 {71, 4}, {90, 4}, {91, 3}, {99, 3}, {100, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality);
        const auto record = params_for(settings_with(c.quality), GUID_PKPixelFormatBlackWhite);
        // Only Y carries a quantiser, unlike grey, which keeps all six.
        const Quantisers expected{c.expected, 0, 0, 0, 0, 0};
        EXPECT_EQ(quantisers_of(*record), expected);
    }
}

// Overlap 0 chooses by quality: two levels up to 40, one level from 41, none at 100. Settings 1, 2
// and 3 ask for none, one and two levels outright, but quality 100 overrules them, so 100 with
// setting 3 still gives OL_NONE.
TEST(CodecParams, Overlap) {
    const struct {
        int quality;
        int overlap;
        OVERLAP expected;
    } cases[] = {
        {40, 0, OL_TWO},   {41, 0, OL_ONE},   {0, 0, OL_TWO},    {99, 0, OL_ONE},
        {90, 1, OL_NONE},  {90, 2, OL_ONE},   {90, 3, OL_TWO},   {20, 1, OL_NONE},
        {100, 0, OL_NONE}, {100, 2, OL_NONE}, {100, 3, OL_NONE},
    };
    for (const PKPixelFormatGUID* format : {&GUID_PKPixelFormat24bppRGB,
                                            &GUID_PKPixelFormat8bppGray,
                                            &GUID_PKPixelFormatBlackWhite}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "quality " << c.quality << " overlap " << c.overlap);
            EXPECT_EQ(params_for(settings_with(c.quality, c.overlap), *format)->olOverlap,
                      c.expected);
        }
    }
}

// Two-level overlap and 4:2:0 are both requested at quality 100. The overlap is dropped but the
// subsampling is kept, so this setting makes the quantisers lossless while the colour planes are
// still stored at a lower resolution.
TEST(CodecParams, LosslessKeepsTheColourFormat) {
    const auto record = params_for(settings_with(100, 3, 1), GUID_PKPixelFormat24bppRGB);
    EXPECT_EQ(record->olOverlap, OL_NONE);
    EXPECT_EQ(record->cfColorFormat, YUV_420);
    EXPECT_EQ(quantisers_of(*record), (Quantisers{1, 0, 0, 0, 0, 0}));
}

// Colour formats follow the setting: 0 keeps Y alone, 1 is 4:2:0, 2 is 4:2:2 and 3 is 4:4:4. Grey
// and black/white have no colour planes, so the setting must not reach them.
TEST(CodecParams, ColourFormat) {
    const struct {
        const PKPixelFormatGUID* format;
        int subsampling;
        COLORFORMAT expected;
    } cases[] = {
        {&GUID_PKPixelFormat8bppGray, 1, Y_ONLY},     {&GUID_PKPixelFormat8bppGray, 3, Y_ONLY},
        {&GUID_PKPixelFormatBlackWhite, 2, Y_ONLY},   {&GUID_PKPixelFormatBlackWhite, 3, Y_ONLY},
        {&GUID_PKPixelFormat24bppRGB, 0, Y_ONLY},     {&GUID_PKPixelFormat24bppRGB, 1, YUV_420},
        {&GUID_PKPixelFormat24bppRGB, 2, YUV_422},    {&GUID_PKPixelFormat24bppRGB, 3, YUV_444},
        {&GUID_PKPixelFormat32bppRGBA, 0, Y_ONLY},    {&GUID_PKPixelFormat32bppRGBA, 1, YUV_420},
        {&GUID_PKPixelFormat32bppRGBA, 2, YUV_422},   {&GUID_PKPixelFormat32bppRGBA, 3, YUV_444},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << int(c.format->Data4[7]) << " subsampling "
                                        << c.subsampling);
        EXPECT_EQ(params_for(settings_with(90, 0, c.subsampling), *c.format)->cfColorFormat,
                  c.expected);
    }
}

TEST(CodecParams, FixedFieldsAlphaModeAndPolarity) {
    const struct {
        const PKPixelFormatGUID* format;
        int polarity;
        // jxrlib takes 0 as no alpha and 2 as an alpha plane beside the image. Only the RGBA
        // format may get 2.
        U8 alpha_mode;
    } cases[] = {
        {&GUID_PKPixelFormat24bppRGB, 0, 0},   {&GUID_PKPixelFormat32bppRGBA, 0, 2},
        {&GUID_PKPixelFormat8bppGray, 0, 0},   {&GUID_PKPixelFormatBlackWhite, 0, 0},
        {&GUID_PKPixelFormatBlackWhite, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << int(c.format->Data4[7]) << " polarity "
                                        << c.polarity);
        const auto r = params_for(settings_with(90), *c.format, 64, 64, c.polarity);
        EXPECT_EQ(r->uAlphaMode, c.alpha_mode);
        // The polarity is passed on as it is, and it is the one field here that tells the two
        // black/white rows apart.
        EXPECT_EQ(r->bBlackWhite, c.polarity);
        EXPECT_EQ(r->bVerbose, 0);
        EXPECT_EQ(r->bdBitDepth, BD_LONG);
        EXPECT_EQ(r->bfBitstreamFormat, FREQUENCY);
        EXPECT_EQ(r->bProgressiveMode, 1);
        EXPECT_EQ(r->sbSubband, SB_ALL);
        EXPECT_EQ(r->cChannel, 0u);
        // The zeros below are real checks, since params_for starts from 0xA5 bytes: a stream
        // pointer left unset would be a wild one.
        EXPECT_EQ(r->pWStream, nullptr);
        EXPECT_EQ(r->cbStream, 0u);
        EXPECT_EQ(r->uiTrimFlexBits, 0);
        // The mantissa and exponent fields are 0 because params_for passes no FloatCoding.
        EXPECT_EQ(r->nLenMantissaOrShift, 0);
        EXPECT_EQ(r->nExpBias, 0);
        EXPECT_EQ(r->bUseHardTileBoundaries, 0);
        EXPECT_EQ(r->bYUVData, 0);
        EXPECT_EQ(r->bUnscaledArith, 0);
        EXPECT_EQ(r->fMeasurePerf, 0);
    }
}

TEST(CodecParams, EveryByteOfTheRecordIsSet) {
    // Whatever the record held before, the result is the same, padding included.
    const JxrSaveVals vals = settings_with(85, 0, 2, 1, 60);
    // 0x00 and 0xFF differ in every bit, so a single bit left untouched makes the two results
    // differ. Tiling 600 x 300 into 3 x 2 tiles also leaves most tile entries unused, and those
    // have to be cleared as well.
    auto from_zero = new_record(0x00);
    auto from_ones = new_record(0xFF);
    set_codec_params(&vals, 600, 300, GUID_PKPixelFormat32bppRGBA, 0, from_zero.get(), nullptr);
    set_codec_params(&vals, 600, 300, GUID_PKPixelFormat32bppRGBA, 0, from_ones.get(), nullptr);
    EXPECT_EQ(std::memcmp(from_zero.get(), from_ones.get(), sizeof *from_zero), 0);
}

TEST(CodecParams, AlphaRecordGetsOnlyItsQuantiser) {
    const struct {
        int quality;
        int alpha_quality;
        // This is the Y quantiser that the main record would have at the alpha quality: 0 gives
        // 67, 50 gives 40 and 94 gives 6, as in kWorkedValues. The main quality plays no part.
        int expected;
    } cases[] = {{50, 100, 1}, {0, 100, 1}, {100, 90, 10}, {90, 90, 10},
                 {80, 0, 67},  {94, 94, 6}, {60, 98, 3},   {100, 50, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality << " alpha " << c.alpha_quality);
        const JxrSaveVals vals = settings_with(c.quality, 3, 1, 1, c.alpha_quality);
        auto main = new_record();
        set_codec_params(&vals, 600, 300, GUID_PKPixelFormat32bppRGBA, 0, main.get(), nullptr);
        // What the encoder's Initialize leaves in its alpha record.
        auto alpha = new_record();
        std::memcpy(alpha.get(), main.get(), sizeof *main);
        // Another fill than the first record's, so that equal results cannot come from equal
        // leftovers.
        auto again = new_record(0x3C);
        set_codec_params(&vals, 600, 300, GUID_PKPixelFormat32bppRGBA, 0, again.get(),
                         alpha.get());
        EXPECT_EQ(std::memcmp(again.get(), main.get(), sizeof *main), 0)
            << "the main record is filled again identically";
        EXPECT_EQ(alpha->uiDefaultQPIndex, c.expected);
        // The fields that are meant to differ are set back to the main record's, so that one
        // memcmp can then prove that nothing else was changed.
        alpha->uiDefaultQPIndex = main->uiDefaultQPIndex;
        // A lossless alpha plane is lossless in its high-pass band too.
        if (c.alpha_quality == 100) {
            // The copied record brings the main image's high-pass quantiser along: at quality 50
            // that is 42, which would make a lossless alpha plane lossy. Below alpha quality 100
            // the copied value stays.
            EXPECT_EQ(alpha->uiDefaultQPIndexYHP, 0);
            alpha->uiDefaultQPIndexYHP = main->uiDefaultQPIndexYHP;
        }
        EXPECT_EQ(std::memcmp(alpha.get(), main.get(), sizeof *main), 0)
            << "every other field stays the main record's";
    }
}

// An alpha record is passed although the format has no alpha. It must keep its 0x5A bytes, even
// with an alpha quality of 20 that would otherwise give it a quantiser of its own.
TEST(CodecParams, AlphaRecordUntouchedWithoutAlpha) {
    for (const PKPixelFormatGUID* format : {&GUID_PKPixelFormat24bppRGB,
                                            &GUID_PKPixelFormat8bppGray,
                                            &GUID_PKPixelFormatBlackWhite}) {
        SCOPED_TRACE(int(format->Data4[7]));
        const JxrSaveVals vals = settings_with(50, 0, 3, 2, 20);
        auto main = new_record();
        auto alpha = new_record(0x5A);
        auto pattern = new_record(0x5A);
        set_codec_params(&vals, 100, 100, *format, 1, main.get(), alpha.get());
        EXPECT_EQ(std::memcmp(alpha.get(), pattern.get(), sizeof *alpha), 0);
        EXPECT_EQ(main->uAlphaMode, 0);
    }
}

// Tile sizes are 256, 512 and 1024 pixels for settings 1 to 3, stored in macroblocks of 16 pixels:
// 16, 32 and 64. Counts round up, so 600 x 300 at 256 takes 3 columns and 2 rows, while exactly
// 512 takes 2.
TEST(CodecParams, Tiles) {
    const struct {
        I32 width, height;
        int tiling;
        U32 columns, rows, entry;
    } cases[] = {
        {600, 300, 1, 3, 2, 16},   {1024, 1025, 3, 1, 2, 64}, {512, 100, 1, 2, 1, 16},
        {511, 257, 1, 2, 2, 16},   {100, 100, 2, 1, 1, 32},   {1, 1, 3, 1, 1, 64},
        {513, 1024, 2, 2, 2, 32},  {1048576, 16, 1, 4096, 1, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " tiling " << c.tiling);
        const auto r =
            params_for(settings_with(90, 0, 3, c.tiling), GUID_PKPixelFormat24bppRGB, c.width,
                       c.height);
        // The fields hold the count minus one, so 0 stands for a single tile.
        EXPECT_EQ(r->cNumOfSliceMinus1V, c.columns - 1);
        EXPECT_EQ(r->cNumOfSliceMinus1H, c.rows - 1);
        for (U32 i = 0; i < MAX_TILES; ++i) {
            // Each used entry holds a tile's size, not its position, and the last tile gets the
            // full size even if the image ends inside it: the third column of 600 pixels covers 88
            // but is entered as 16. Entries past the count must be 0.
            ASSERT_EQ(r->uiTileX[i], i < c.columns ? c.entry : 0u) << "column " << i;
            ASSERT_EQ(r->uiTileY[i], i < c.rows ? c.entry : 0u) << "row " << i;
        }
    }
}

TEST(CodecParams, TileCountIsBounded) {
    // 4097 tiles of 256 pixels would be needed: the arrays hold 4096.
    const auto r = params_for(settings_with(90, 0, 3, 1), GUID_PKPixelFormat24bppRGB,
                              4096 * 256 + 1, 4096 * 256 + 1);
    // The count is cut to what the arrays hold, for columns and rows alike. Without the limit the
    // 4097th entry would be written past the end of the array.
    EXPECT_EQ(r->cNumOfSliceMinus1V, MAX_TILES - 1u);
    EXPECT_EQ(r->cNumOfSliceMinus1H, MAX_TILES - 1u);
    EXPECT_EQ(r->uiTileX[MAX_TILES - 1], 16u);
    EXPECT_EQ(r->uiTileY[MAX_TILES - 1], 16u);
}

// The image is large enough to be split at any tile size. One tile by setting 0 is not the same
// record as one tile by size: here even the first entry is 0, while 100 x 100 at setting 2 has 32
// there.
TEST(CodecParams, NoTiling) {
    const auto r = params_for(settings_with(90, 0, 3, 0), GUID_PKPixelFormat24bppRGB, 5000, 3000);
    EXPECT_EQ(r->cNumOfSliceMinus1V, 0u);
    EXPECT_EQ(r->cNumOfSliceMinus1H, 0u);
    for (U32 i = 0; i < MAX_TILES; ++i) {
        ASSERT_EQ(r->uiTileX[i], 0u);
        ASSERT_EQ(r->uiTileY[i], 0u);
    }
}

// ---- the deep tables ---------------------------------------------------------

const PKPixelFormatGUID* const kEightBitFormats[] = {
    &GUID_PKPixelFormat24bppRGB, &GUID_PKPixelFormat32bppRGBA, &GUID_PKPixelFormat8bppGray,
    &GUID_PKPixelFormatBlackWhite};

struct DepthFormats {
    const char* depth;
    const PKPixelFormatGUID* grey;
    const PKPixelFormatGUID* rgba;
    std::vector<const PKPixelFormatGUID*> colour;  // every colour format, rgba included
};

// Each colour list must have an entry, since DeepQuantisersNeverGrowWithQuality takes its first.
// The grey format serves as the reference for its depth: the tests below compare colour and alpha
// against the quantisers it gets.
const DepthFormats kDepths[] = {
    {"16-bit", &GUID_PKPixelFormat16bppGray, &GUID_PKPixelFormat64bppRGBA,
     {&GUID_PKPixelFormat48bppRGB, &GUID_PKPixelFormat64bppRGBA}},
    {"half", &GUID_PKPixelFormat16bppGrayHalf, &GUID_PKPixelFormat64bppRGBAHalf,
     {&GUID_PKPixelFormat48bppRGBHalf, &GUID_PKPixelFormat64bppRGBHalf,
      &GUID_PKPixelFormat64bppRGBAHalf}},
    {"float", &GUID_PKPixelFormat32bppGrayFloat, &GUID_PKPixelFormat128bppRGBAFloat,
     {&GUID_PKPixelFormat96bppRGBFloat, &GUID_PKPixelFormat128bppRGBFloat,
      &GUID_PKPixelFormat128bppRGBAFloat}},
};

TEST(QualityTables, EightBitFormatsGetTheSameRecordsEitherWay) {
    // So the full-precision export writes what "file-jxr-save" writes.
    for (const PKPixelFormatGUID* format : kEightBitFormats) {
        for (int quality = 0; quality <= 100; ++quality) {
            for (int subsampling = 0; subsampling <= 3; ++subsampling) {
                SCOPED_TRACE(testing::Message() << "format " << int(format->Data4[7]) << " quality "
                                                << quality << " subsampling " << subsampling);
                // The alpha quality runs backwards as the quality rises, so all 101 values of both
                // are covered without another loop.
                const JxrSaveVals vals = settings_with(quality, 0, subsampling, 0, 100 - quality);
                const Records plain = records_for(vals, *format, QualityTables::kEightBit);
                const Records deep = records_for(vals, *format, QualityTables::kByDepth);
                ASSERT_TRUE(same_record(*plain.main, *deep.main));
                ASSERT_TRUE(same_record(*plain.alpha, *deep.alpha));
            }
        }
    }
}

// Only quantisers are compared, not whole records, because other fields differ by format: grey,
// for instance, is coded as Y_ONLY.
TEST(QualityTables, EightBitTableGivesDeepFormatsTheEightBitQuantisers) {
    for (const DepthFormats& d : kDepths) {
        for (int quality : {0, 30, 50, 85, 94, 99}) {
            SCOPED_TRACE(testing::Message() << d.depth << " quality " << quality);
            const JxrSaveVals vals = settings_with(quality, 0, 3, 0, quality);
            // The reference is an RGBA format so that it has an alpha quantiser to compare with as
            // well.
            const Records eight = records_for(vals, GUID_PKPixelFormat32bppRGBA,
                                              QualityTables::kEightBit);
            for (const PKPixelFormatGUID* format : d.colour) {
                const Records r = records_for(vals, *format, QualityTables::kEightBit);
                EXPECT_EQ(quantisers_of(*r.main), quantisers_of(*eight.main));
            }
            const Records grey = records_for(vals, *d.grey, QualityTables::kEightBit);
            EXPECT_EQ(quantisers_of(*grey.main), quantisers_of(*eight.main));
            const Records rgba = records_for(vals, *d.rgba, QualityTables::kEightBit);
            EXPECT_EQ(rgba.alpha->uiDefaultQPIndex, eight.alpha->uiDefaultQPIndex);
        }
    }
}

// Quality 100 is left out because every table gives the same lossless quantisers there, and the
// check that the tables differ would fail.
TEST(QualityTables, ColourTakesItsDepthsTableAt444Only) {
    // The grey formats' quantisers are checked against JxrEncApp's files.
    for (const DepthFormats& d : kDepths) {
        for (int quality : {0, 13, 50, 75, 90, 99}) {
            const Quantisers grey = quantisers_of(
                *records_for(settings_with(quality), *d.grey, QualityTables::kByDepth).main);
            const Quantisers eight = quantisers_of(*params_for(settings_with(quality),
                                                               GUID_PKPixelFormat24bppRGB));
            // If the two tables agreed at one of these qualities, the comparison below could not
            // show which of them was used.
            EXPECT_NE(grey, eight) << d.depth << " quality " << quality;
            for (const PKPixelFormatGUID* format : d.colour) {
                for (int subsampling = 0; subsampling <= 3; ++subsampling) {
                    SCOPED_TRACE(testing::Message()
                                 << d.depth << " format " << int(format->Data4[7]) << " quality "
                                 << quality << " subsampling " << subsampling);
                    const JxrSaveVals vals = settings_with(quality, 0, subsampling);
                    const Records r = records_for(vals, *format, QualityTables::kByDepth);
                    // Setting 0 codes colour as Y only, yet it still takes the 8-bit table. Being
                    // a grey format is what brings the depth's table at every setting, not being
                    // coded without colour.
                    EXPECT_EQ(quantisers_of(*r.main), subsampling == 3 ? grey : eight);
                }
            }
        }
    }
}

TEST(QualityTables, GreyIgnoresSubsamplingAsItIsCodedYOnly) {
    for (const DepthFormats& d : kDepths) {
        for (int quality : {20, 50, 90}) {
            SCOPED_TRACE(testing::Message() << d.depth << " quality " << quality);
            const Records at_444 =
                records_for(settings_with(quality, 0, 3), *d.grey, QualityTables::kByDepth);
            for (int subsampling = 0; subsampling < 3; ++subsampling) {
                const Records r = records_for(settings_with(quality, 0, subsampling), *d.grey,
                                              QualityTables::kByDepth);
                // The whole record is compared, so no field at all may depend on the subsampling,
                // not just the quantisers.
                EXPECT_TRUE(same_record(*r.main, *at_444.main)) << "subsampling " << subsampling;
            }
        }
    }
}

TEST(QualityTables, AlphaTakesTheGreyQuantiserOfItsDepthWhateverTheSubsampling) {
    for (const DepthFormats& d : kDepths) {
        for (int alpha_quality = 0; alpha_quality <= 100; ++alpha_quality) {
            // The reference is the Y quantiser of a grey image of the same depth, saved with the
            // alpha quality as its main quality.
            const int grey_y = records_for(settings_with(alpha_quality), *d.grey,
                                           QualityTables::kByDepth)
                                   .main->uiDefaultQPIndex;
            for (int subsampling = 0; subsampling <= 3; ++subsampling) {
                SCOPED_TRACE(testing::Message() << d.depth << " alpha quality " << alpha_quality
                                                << " subsampling " << subsampling);
                // The main quality stays at 70, so its quantisers are lossy and lie in the copied
                // record. A high-pass value of 0 below then shows that it was cleared and not
                // inherited, whatever the alpha quality.
                const JxrSaveVals vals = settings_with(70, 0, subsampling, 0, alpha_quality);
                const Records r = records_for(vals, *d.rgba, QualityTables::kByDepth);
                ASSERT_EQ(r.alpha->uiDefaultQPIndex, grey_y);
                // One quantiser for the whole plane, as JxrEncApp's -Q gives.
                ASSERT_EQ(r.alpha->uiDefaultQPIndexYHP, 0);
                ASSERT_EQ(r.alpha->uiDefaultQPIndexYLP, 0);
                // Everything else is the main record's.
                CWMIStrCodecParam rest = *r.alpha;
                // A copy gets the two fields that may differ set back to the main record's, so the
                // comparison covers all the others.
                rest.uiDefaultQPIndex = r.main->uiDefaultQPIndex;
                rest.uiDefaultQPIndexYHP = r.main->uiDefaultQPIndexYHP;
                ASSERT_TRUE(same_record(rest, *r.main));
            }
        }
    }
}

TEST(QualityTables, DeepQuantisersNeverGrowWithQuality) {
    for (const DepthFormats& d : kDepths) {
        SCOPED_TRACE(d.depth);
        const PKPixelFormatGUID& format = *d.colour.front();
        Quantisers previous =
            quantisers_of(*records_for(settings_with(0), format, QualityTables::kByDepth).main);
        // The loop stops at 99 because the floor of 1 in every column holds for lossy qualities
        // only. At 100 five columns drop to 0, which is checked on its own below.
        for (int quality = 1; quality < 100; ++quality) {
            const Quantisers current = quantisers_of(
                *records_for(settings_with(quality), format, QualityTables::kByDepth).main);
            for (int c = 0; c < 6; ++c) {
                EXPECT_LE(current[c], previous[c]) << "quality " << quality << " column " << c;
                EXPECT_GE(current[c], 1) << "quality " << quality << " column " << c;
            }
            previous = current;
        }
        EXPECT_EQ(quantisers_of(*records_for(settings_with(100), format, QualityTables::kByDepth)
                                     .main),
                  (Quantisers{1, 0, 0, 0, 0, 0}));
    }
}

TEST(QualityTables, LossyFloatPlanesTakeTheTablesMantissa) {
    const FloatCoding coding = kFullPrecisionFloat;
    const struct {
        int quality, alpha_quality, subsampling;
        QualityTables tables;
        // What colour formats expect. 13 applies where a plane is lossy and takes its depth's
        // table; otherwise the caller's mantissa_bits stay. The planes are judged separately:
        // quality 100 with alpha 50 keeps the full mantissa for the image and cuts only the alpha.
        U8 main_bits, alpha_bits;
    } cases[] = {
        {50, 100, 3, QualityTables::kByDepth, 13, coding.mantissa_bits},
        {100, 50, 3, QualityTables::kByDepth, coding.mantissa_bits, 13},
        {100, 100, 3, QualityTables::kByDepth, coding.mantissa_bits, coding.mantissa_bits},
        {0, 99, 3, QualityTables::kByDepth, 13, 13},
        // Subsampled colour keeps the 8-bit table (jxrlib refuses to code it);
        // the alpha plane is never subsampled.
        {50, 50, 1, QualityTables::kByDepth, coding.mantissa_bits, 13},
        {50, 50, 3, QualityTables::kEightBit, coding.mantissa_bits, coding.mantissa_bits},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality << " alpha " << c.alpha_quality
                                        << " subsampling " << c.subsampling);
        const JxrSaveVals vals = settings_with(c.quality, 0, c.subsampling, 0, c.alpha_quality);
        for (const PKPixelFormatGUID* format :
             {&GUID_PKPixelFormat128bppRGBAFloat, &GUID_PKPixelFormat128bppRGBFloat,
              &GUID_PKPixelFormat32bppGrayFloat}) {
            // Grey takes its depth's table at any subsampling, so in the row with subsampling 1 it
            // expects 13 where the colour formats keep the caller's bits.
            const bool grey = IsEqualGUID(*format, GUID_PKPixelFormat32bppGrayFloat) != 0;
            const Records r = records_for(vals, *format, c.tables, &coding);
            EXPECT_EQ(r.main->nLenMantissaOrShift,
                      grey && c.tables == QualityTables::kByDepth && c.quality < 100
                          ? 13
                          : c.main_bits)
                << int(format->Data4[7]);
            // The bias is stored less 128 to fit a signed byte: a bias of 127 would be stored as
            // -1. It does not change with the quality or the table.
            EXPECT_EQ(r.main->nExpBias, static_cast<I8>(coding.exponent_bias - 128));
        }
        const Records rgba = records_for(vals, GUID_PKPixelFormat128bppRGBAFloat, c.tables, &coding);
        EXPECT_EQ(rgba.alpha->nLenMantissaOrShift, c.alpha_bits);
        EXPECT_EQ(rgba.alpha->nExpBias, rgba.main->nExpBias);
        // Integer samples take no mantissa, and without a coding jxrlib's
        // default (the table's) stays.
        for (const PKPixelFormatGUID* format :
             {&GUID_PKPixelFormat64bppRGBA, &GUID_PKPixelFormat64bppRGBAHalf}) {
            // The coding is passed on purpose, to show that it is ignored. Half floats behave like
            // 16-bit integers here: neither format stores a mantissa length.
            const Records integer = records_for(vals, *format, c.tables, &coding);
            EXPECT_EQ(integer.main->nLenMantissaOrShift, 0);
            EXPECT_EQ(integer.alpha->nLenMantissaOrShift, 0);
        }
        // No coding is passed this time, so even a lossy float image keeps 0 in both records.
        const Records plain = records_for(vals, GUID_PKPixelFormat128bppRGBAFloat, c.tables);
        EXPECT_EQ(plain.main->nLenMantissaOrShift, 0);
        EXPECT_EQ(plain.alpha->nLenMantissaOrShift, 0);
    }
}

TEST(PackBilevel, ExampleRows) {
    std::vector<U8> ten = {1, 0, 0, 0, 0, 0, 0, 1, 1, 1};
    // The first pixel goes to the highest bit. Pixels 1 0 0 0 0 0 0 1 make 0x81, and the last two
    // make 0xC0, with the six unused low bits at 0.
    pack_bilevel(ten.data(), 10, 1);
    EXPECT_EQ(ten[0], 0x81);
    EXPECT_EQ(ten[1], 0xC0);

    std::vector<U8> eight = {1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1};
    // Two rows of exactly eight pixels take one byte each, with no padding byte between them:
    // 10101010 is 0xAA and 00001111 is 0x0F.
    pack_bilevel(eight.data(), 8, 2);
    EXPECT_EQ(eight[0], 0xAA);
    EXPECT_EQ(eight[1], 0x0F);

    std::vector<U8> one = {1, 0, 1};
    // Each row starts on a new byte, so three rows of one pixel do not share one. The packed image
    // is then as long as its source, the tightest case for packing in place.
    pack_bilevel(one.data(), 1, 3);
    EXPECT_EQ(one, (std::vector<U8>{0x80, 0x00, 0x80}));
}

TEST(PackBilevel, RowsFollowEachOtherAndTheRestIsKept) {
    // The widths lie around multiples of eight, where the bytes in a row change: 8 takes one, 9
    // takes two, 16 two and 17 three.
    for (U32 width : {1u, 3u, 7u, 8u, 9u, 10u, 15u, 16u, 17u, 33u}) {
        SCOPED_TRACE(width);
        const U32 height = 5;
        std::vector<U8> pixels(width * height);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = (i * 7 + i / 3) % 5 < 2;
        // Packing overwrites its input, so the expected bytes must be worked out from a copy taken
        // beforehand.
        const std::vector<U8> source = pixels;

        std::vector<U8> expected = source;  // bytes after the packed image keep their contents
        const U32 row_bytes = (width + 7) / 8;
        // Only the packed part is cleared, so the unused low bits of each row are expected to be
        // 0. At width 9 that is 10 of the 45 bytes, and the other 35 keep their old pixels.
        std::fill(expected.begin(), expected.begin() + row_bytes * height, 0);
        for (U32 y = 0; y < height; ++y)
            for (U32 x = 0; x < width; ++x)
                if (source[y * width + x]) expected[y * row_bytes + x / 8] |= 0x80 >> (x % 8);

        // A packed byte never lies behind the pixels it is made from, which is what lets one
        // buffer serve as source and result when it is worked through from the front.
        pack_bilevel(pixels.data(), width, height);
        EXPECT_EQ(pixels, expected);
    }
}

// A height of 0 is accepted and writes nothing. Packing even one row would turn the first byte
// into 0xB0.
TEST(PackBilevel, NoRowsChangeNothing) {
    std::vector<U8> pixels = {1, 0, 1, 1};
    pack_bilevel(pixels.data(), 4, 0);
    EXPECT_EQ(pixels, (std::vector<U8>{1, 0, 1, 1}));
}
