// SPDX-License-Identifier: GPL-3.0-or-later
// Lossy deep files beside what jxrlib's own encoder application writes for
// the same pixels: with the deep tables (and jxrlib's own float coding, as
// JxrEncApp has no other) the two files are the same bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fixtures/encode_request.h"
#include "fixtures/enc_app.h"
#include "fixtures/photo_pixels.h"
#include "fixtures/scratch_dir.h"
#include "core/encode/codec_params.h"
#include "core/encode/encode.h"

namespace {

constexpr I32 kWidth = 48, kHeight = 32;

struct DeepFormat {
    const char* label;
    const PKPixelFormatGUID* format;
    bool every_quality;  // else a sample of qualities
};

void PrintTo(const DeepFormat& f, std::ostream* os) { *os << f.label; }

// Each format the full-precision export writes whose TIFF JxrEncApp reads
// as it is (128bppRGBFloat's pad is not in a TIFF); one of each table is
// tried at every quality.
const DeepFormat kDeepFormats[] = {
    {"RGB16", &GUID_PKPixelFormat48bppRGB, true},
    {"RGBA16", &GUID_PKPixelFormat64bppRGBA, false},
    {"Grey16", &GUID_PKPixelFormat16bppGray, false},
    {"RGBHalf", &GUID_PKPixelFormat48bppRGBHalf, true},
    {"RGBAHalf", &GUID_PKPixelFormat64bppRGBAHalf, false},
    {"GreyHalf", &GUID_PKPixelFormat16bppGrayHalf, false},
    {"RGBAFloat", &GUID_PKPixelFormat128bppRGBAFloat, true},
    {"GreyFloat", &GUID_PKPixelFormat32bppGrayFloat, false},
};

std::vector<int> qualities_for(const DeepFormat& f) {
    if (!f.every_quality) return {0, 13, 37, 49, 50, 64, 81, 94, 99};
    std::vector<int> all;
    for (int q = 0; q < 100; ++q) all.push_back(q);
    return all;
}

// Ours, as the full-precision export encodes but with jxrlib's default
// float coding; overlap given explicitly, since the automatic choices differ
// below quality 50.
std::string our_file(const std::string& path, const DeepFormat& f, int quality,
                     QualityTables tables) {
    std::vector<U8> pixels = photo_pixels(*f.format, kWidth, kHeight);
    const U32 stride = static_cast<U32>(pixels.size() / kHeight);
    const JxrSaveVals settings{quality, 100, quality < 50 ? 3 : 2, 3, 0};
    EncodeRequest request =
        request_for(path, *f.format, kWidth, kHeight, stride, pixels.data(), settings);
    request.tables = tables;
    const Error err = encode_image(request);
    EXPECT_EQ(err.code, ErrorCode::None) << "quality " << quality << ": " << err.cause;
    return read_bytes(path);
}

// JxrEncApp's -q takes a quality below 1 and a quantiser from 1 up, so
// lossless is 1; -l and -Q (the alpha plane's quantiser) as given.
std::string enc_app_file(const std::string& tiff, const std::string& path, int quality,
                         const char* overlap, int alpha_qp = 1) {
    char q[16];
    std::snprintf(q, sizeof q, "%.2f", quality == 100 ? 1.0 : quality / 100.0);
    const std::string alpha = std::to_string(alpha_qp);
    std::string said;
    EXPECT_TRUE(run_enc_app(JXR_ENC_APP, tiff, path, {"-q", q, "-l", overlap, "-Q", alpha}, &said))
        << "JxrEncApp at quality " << q << ":\n" << said;
    return read_bytes(path);
}

std::string enc_app_file(const std::string& tiff, const std::string& path, int quality) {
    return enc_app_file(tiff, path, quality, quality < 50 ? "2" : "1");
}

class DeepQuality : public ::testing::TestWithParam<DeepFormat> {};

TEST_P(DeepQuality, FilesAreJxrEncAppsByteForByte) {
    const DeepFormat& f = GetParam();
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string tiff = dir / "source.tif";
    ASSERT_TRUE(write_enc_app_tiff(tiff, *f.format, kWidth, kHeight,
                                   photo_pixels(*f.format, kWidth, kHeight)));
    for (int quality : qualities_for(f)) {
        const std::string theirs = enc_app_file(tiff, dir / "enc_app.jxr", quality);
        ASSERT_FALSE(theirs.empty());
        const std::string ours = our_file(dir / "ours.jxr", f, quality, QualityTables::kByDepth);
        EXPECT_TRUE(ours == theirs) << "quality " << quality << ": " << ours.size()
                                    << " bytes, JxrEncApp " << theirs.size();
    }
}

TEST_P(DeepQuality, TheEightBitTableWritesOtherFiles) {
    // The comparison tells the tables apart: the 8-bit one quantises deep
    // samples more finely.
    const DeepFormat& f = GetParam();
    ScratchDir dir;
    const std::string tiff = dir / "source.tif";
    ASSERT_TRUE(write_enc_app_tiff(tiff, *f.format, kWidth, kHeight,
                                   photo_pixels(*f.format, kWidth, kHeight)));
    const std::string theirs = enc_app_file(tiff, dir / "enc_app.jxr", 50);
    const std::string eight_bit = our_file(dir / "ours.jxr", f, 50, QualityTables::kEightBit);
    EXPECT_FALSE(eight_bit == theirs);
    EXPECT_GT(eight_bit.size(), theirs.size());
}

TEST(DeepQualityAlpha, AlphaPlaneIsJxrEncAppsAtTheSameQuantiser) {
    // JxrEncApp codes the alpha plane with one quantiser given by -Q; ours
    // comes from alpha-quality through the same table as the colour (the
    // quantiser itself is checked against grey files in test_codec_params).
    const PKPixelFormatGUID* const formats[] = {&GUID_PKPixelFormat64bppRGBA,
                                                &GUID_PKPixelFormat64bppRGBAHalf,
                                                &GUID_PKPixelFormat128bppRGBAFloat};
    const struct {
        int quality, alpha_quality;
    } pairs[] = {{60, 40}, {90, 75}, {55, 95}, {100, 50}, {70, 0}};
    ScratchDir dir;
    for (const PKPixelFormatGUID* format : formats) {
        const std::string tiff = dir / "source.tif";
        std::vector<U8> pixels = photo_pixels(*format, kWidth, kHeight);
        ASSERT_TRUE(write_enc_app_tiff(tiff, *format, kWidth, kHeight, pixels));
        for (const auto& p : pairs) {
            SCOPED_TRACE(testing::Message() << "format " << int(format->Data4[7]) << " quality "
                                            << p.quality << " alpha " << p.alpha_quality);
            const JxrSaveVals settings{p.quality, p.alpha_quality, 2, 3, 0};
            CWMIStrCodecParam main;
            set_codec_params(&settings, kWidth, kHeight, *format, 0, &main, nullptr, nullptr,
                             QualityTables::kByDepth);
            CWMIStrCodecParam alpha = main;
            set_codec_params(&settings, kWidth, kHeight, *format, 0, &main, &alpha, nullptr,
                             QualityTables::kByDepth);
            const std::string ours = dir / "ours.jxr";
            EncodeRequest request = request_for(ours, *format, kWidth, kHeight,
                                                static_cast<U32>(pixels.size() / kHeight),
                                                pixels.data(), settings);
            request.tables = QualityTables::kByDepth;
            ASSERT_EQ(encode_image(request).code, ErrorCode::None);
            const std::string theirs =
                enc_app_file(tiff, dir / "enc_app.jxr", p.quality, p.quality == 100 ? "0" : "1",
                             alpha.uiDefaultQPIndex);
            ASSERT_FALSE(theirs.empty());
            EXPECT_TRUE(read_bytes(ours) == theirs)
                << "alpha quantiser " << int(alpha.uiDefaultQPIndex);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachFormat, DeepQuality, ::testing::ValuesIn(kDeepFormats),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
