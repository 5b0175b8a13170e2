// SPDX-License-Identifier: GPL-3.0-or-later
// Alpha quality 100 promises a lossless alpha plane whatever the colour's
// quality: every alpha sample comes back as written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/encode_request.h"
#include "fixtures/reference_decode.h"
#include "fixtures/scratch_dir.h"
#include "core/encode/codec_params.h"
#include "core/encode/encode.h"

namespace {

// Encodes pseudo-random RGBA pixels at several colour qualities with alpha quality held at 100,
// decodes each file again and compares only the alpha bytes. Colour may change, so alpha_of first
// cuts the alpha out of both buffers, which must have rows without padding. Neither 45 nor 29 is a
// multiple of 16, so the macroblocks at the right and bottom edges are partly filled.
constexpr I32 kWidth = 45, kHeight = 29;

struct AlphaRow {
    const char* label;
    const PKPixelFormatGUID* format;
    U32 sample_bytes;  // one sample of four
    QualityTables tables;
};

void PrintTo(const AlphaRow& row, std::ostream* os) { *os << row.label; }

const AlphaRow kRows[] = {
    {"RGBA8_save", &GUID_PKPixelFormat32bppRGBA, 1, QualityTables::kEightBit},
    {"RGBA8_full_precision", &GUID_PKPixelFormat32bppRGBA, 1, QualityTables::kByDepth},
    {"RGBA16", &GUID_PKPixelFormat64bppRGBA, 2, QualityTables::kByDepth},
    {"RGBAHalf", &GUID_PKPixelFormat64bppRGBAHalf, 2, QualityTables::kByDepth},
};

// Busy colour and an alpha with edges and noise, which a lossy high-pass
// band would change.
std::vector<U8> busy_pixels(U32 sample_bytes) {
    std::vector<U8> px(static_cast<size_t>(kWidth) * kHeight * 4 * sample_bytes);
    uint32_t state = 12345;
    for (size_t i = 0; i < px.size(); ++i) {
        state = state * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the low bits of a generator modulo a power of two repeat
        // after short periods.
        px[i] = static_cast<U8>(state >> 16);
    }
    // Chosen by sample size alone, so the 16-bit integer row is masked too and its samples stay at
    // or below 0x3FFF.
    if (sample_bytes == 2) {
        // Half samples: keep them finite (exponent below 31) and in [0, 2).
        for (size_t i = 1; i < px.size(); i += 2) px[i] &= 0x3F;
    }
    return px;
}

std::vector<U8> alpha_of(const std::vector<U8>& pixels, U32 sample_bytes) {
    std::vector<U8> alpha;
    // With 2-byte samples the first alpha starts at byte 6 and the next at byte 14.
    for (size_t at = 3 * sample_bytes; at < pixels.size(); at += 4 * sample_bytes)
        alpha.insert(alpha.end(), pixels.begin() + static_cast<std::ptrdiff_t>(at),
                     pixels.begin() + static_cast<std::ptrdiff_t>(at + sample_bytes));
    return alpha;
}

class LosslessAlpha : public ::testing::TestWithParam<AlphaRow> {};

TEST_P(LosslessAlpha, AlphaQualityHundredKeepsEveryAlphaSample) {
    const AlphaRow& row = GetParam();
    std::vector<U8> pixels = busy_pixels(row.sample_bytes);
    // Copied out before the first encode, so the expected values stay independent of the pixel
    // buffer that each quality hands to the encoder again.
    const std::vector<U8> written_alpha = alpha_of(pixels, row.sample_bytes);
    ScratchDir dir;
    for (int quality : {0, 35, 50, 90, 99}) {
        SCOPED_TRACE(testing::Message() << "quality " << quality);
        const JxrSaveVals settings{quality, 100, 0, 3, 0};
        const std::string path = dir / "alpha.jxr";
        EncodeRequest request =
            request_for(path, *row.format, kWidth, kHeight,
                        static_cast<U32>(kWidth) * 4 * row.sample_bytes, pixels.data(), settings);
        request.tables = row.tables;
        ASSERT_EQ(encode_image(request).code, ErrorCode::None);
        const ReferenceImage decoded = decode_own_format(path);
        ASSERT_EQ(decoded.err, WMP_errSuccess);
        // Vector equality covers the length too: 1,305 alpha bytes for the 8-bit rows, 2,610 for
        // the 2-byte ones.
        EXPECT_TRUE(alpha_of(decoded.pixels, row.sample_bytes) == written_alpha)
            << "the alpha plane was not coded losslessly";
    }
}

INSTANTIATE_TEST_SUITE_P(EachFormat, LosslessAlpha, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
