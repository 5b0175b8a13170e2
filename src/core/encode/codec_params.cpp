// SPDX-License-Identifier: GPL-3.0-or-later
// The quality tables and the rest of the mapping from save settings to jxrlib's parameters.
#include "core/encode/codec_params.h"
#include "core/encode/codec_params_testing.h"

#include <cfloat>

// The quantisers are defined by single-precision arithmetic with one rounding
// per operation: a fused multiply-add or wider intermediates would move values
// that land near a whole number (qualities 94 and 98, for instance).
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif
#if FLT_EVAL_METHOD != 0
#error "float arithmetic must not be carried out in a wider type"
#endif

const int32_t quality_qp_table[12][6] = {
    {67, 79, 86, 72, 90, 98}, {59, 74, 80, 64, 83, 89}, {53, 68, 75, 57, 76, 83},
    {49, 64, 71, 53, 70, 77}, {45, 60, 67, 48, 67, 74}, {40, 56, 62, 42, 59, 66},
    {33, 49, 55, 35, 51, 58}, {27, 44, 49, 28, 45, 50}, {20, 36, 42, 20, 38, 44},
    {13, 27, 34, 13, 28, 34}, {7, 17, 21, 8, 17, 21},   {2, 5, 6, 2, 5, 6},
};

namespace {

// jxrlib's tables for deep samples, as its encoder application has them
// (DPK_QPS_16, DPK_QPS_16f, DPK_QPS_32f): rows 0..10 for qualities 0.0 to
// 1.0 in steps of 0.1, with no spreading of the top qualities.
const int32_t quality_qp_table_16bit[11][6] = {
    {197, 203, 210, 202, 207, 213}, {174, 188, 193, 180, 189, 196}, {152, 167, 173, 156, 169, 174},
    {135, 152, 157, 137, 153, 158}, {119, 137, 141, 119, 138, 142}, {102, 120, 125, 100, 120, 124},
    {82, 98, 104, 79, 98, 103},     {60, 76, 81, 58, 76, 81},       {39, 52, 58, 36, 52, 58},
    {16, 27, 33, 14, 27, 33},       {5, 8, 9, 4, 7, 8},
};
const int32_t quality_qp_table_half[11][6] = {
    {148, 177, 171, 165, 187, 191}, {133, 155, 153, 147, 172, 181}, {114, 133, 138, 130, 157, 167},
    {97, 118, 120, 109, 137, 144},  {76, 98, 103, 85, 115, 121},    {63, 86, 91, 62, 96, 99},
    {46, 68, 71, 43, 73, 75},       {29, 48, 52, 27, 48, 51},       {16, 30, 35, 14, 29, 34},
    {8, 14, 17, 7, 13, 17},         {3, 5, 7, 3, 5, 6},
};
const int32_t quality_qp_table_float[11][6] = {
    {194, 206, 209, 204, 211, 217}, {175, 187, 196, 186, 193, 205}, {157, 170, 177, 167, 180, 190},
    {133, 152, 156, 144, 163, 168}, {116, 138, 142, 117, 143, 148}, {98, 120, 123, 96, 123, 126},
    {80, 99, 102, 78, 99, 102},     {65, 79, 84, 63, 79, 84},       {48, 61, 67, 45, 60, 66},
    {27, 41, 46, 24, 40, 45},       {3, 22, 24, 2, 21, 22},
};

using QpRows = const int32_t (*)[6];

struct TableRow {
    QpRows rows;
    int row;
    float fraction;
};

// The 8-bit table spreads qualities above 0.8 over its last rows; the deep
// tables are read straight.
TableRow table_position(QpRows rows, bool spread_top, float q) {
    float s = q;
    if (spread_top && s > 0.8f) {
        const float above = s - 0.8f;
        const float spread = above * 1.5f;
        s = spread + 0.8f;
    }
    const float x = s * 10.0f;
    const int row = static_cast<int>(x);
    const float fraction = x - static_cast<float>(row);
    return {rows, row, fraction};
}

U8 interpolate(const TableRow& pos, int column) {
    const float low = static_cast<float>(pos.rows[pos.row][column]);
    const float high = static_cast<float>(pos.rows[pos.row + 1][column]);
    const float keep = 1.0f - pos.fraction;
    const float low_part = low * keep;
    const float rounded = low_part + 0.5f;
    const float high_part = high * pos.fraction;
    const float sum = rounded + high_part;
    return static_cast<U8>(static_cast<int32_t>(sum));
}

// jxrlib's table for the format's sample depth, or null for 8-bit samples
// and for depths it has none for.
QpRows deep_table(const PKPixelFormatGUID& format) {
    PKPixelInfo info{};
    info.pGUIDPixFmt = &format;
    if (Failed(PixelFormatLookup(&info, LOOKUP_FORWARD))) return nullptr;
    switch (info.bdBitDepth) {
        case BD_16: return quality_qp_table_16bit;
        case BD_16F: return quality_qp_table_half;
        case BD_32F: return quality_qp_table_float;
        default: return nullptr;
    }
}

// jxrlib's float table is made for its default 13-bit mantissa: a longer
// one scales every coded value up, and each quantiser would then quantise
// that much more finely. Lossless planes keep the coding's own.
U8 mantissa_bits(const FloatCoding& coding, QpRows deep, bool lossless) {
    constexpr U8 kTableMantissaBits = 13;
    return deep == quality_qp_table_float && !lossless ? kTableMantissaBits
                                                        : coding.mantissa_bits;
}

TableRow quality_position(QpRows deep, float q) {
    return deep != nullptr ? table_position(deep, false, q)
                           : table_position(quality_qp_table, true, q);
}

float unit_quality(int32_t quality) { return static_cast<float>(quality) / 100.0f; }

bool is_format(const PKPixelFormatGUID& a, const PKPixelFormatGUID& b) {
    return IsEqualGUID(a, b) != 0;
}

// Equal tiles of `edge` pixels covering `extent`; the last may reach past it.
U32 fill_tiles(U32 extent, U32 edge, U32* tiles) {
    U32 count = 0;
    U32 covered = 0;
    do {
        tiles[count++] = edge / 16;
        covered += edge;
    } while (covered < extent && count < MAX_TILES);
    return count;
}

}  // namespace

bool has_alpha_plane(const PKPixelFormatGUID& format) {
    return is_format(format, GUID_PKPixelFormat32bppRGBA) ||
           is_format(format, GUID_PKPixelFormat64bppRGBA) ||
           is_format(format, GUID_PKPixelFormat64bppRGBAHalf) ||
           is_format(format, GUID_PKPixelFormat128bppRGBAFloat);
}

bool is_grey_format(const PKPixelFormatGUID& format) {
    return is_format(format, GUID_PKPixelFormat8bppGray) ||
           is_format(format, GUID_PKPixelFormat16bppGray) ||
           is_format(format, GUID_PKPixelFormat16bppGrayHalf) ||
           is_format(format, GUID_PKPixelFormat32bppGrayFloat);
}

bool is_float_format(const PKPixelFormatGUID& format) {
    return is_format(format, GUID_PKPixelFormat32bppGrayFloat) ||
           is_format(format, GUID_PKPixelFormat96bppRGBFloat) ||
           is_format(format, GUID_PKPixelFormat128bppRGBFloat) ||
           is_format(format, GUID_PKPixelFormat128bppRGBAFloat);
}

void set_codec_params(const JxrSaveVals* settings, I32 width, I32 height,
                      const PKPixelFormatGUID& format, int polarity, CWMIStrCodecParam* record,
                      CWMIStrCodecParam* alpha_record, const FloatCoding* float_coding,
                      QualityTables tables) {
    const bool rgba = has_alpha_plane(format);
    const bool black_white = is_format(format, GUID_PKPixelFormatBlackWhite);
    const bool grey = is_grey_format(format);

    std::memset(record, 0, sizeof *record);
    record->bVerbose = 0;
    record->bdBitDepth = BD_LONG;
    record->bfBitstreamFormat = FREQUENCY;
    record->bProgressiveMode = 1;
    record->sbSubband = SB_ALL;

    record->uAlphaMode = rgba ? 2 : 0;
    record->bBlackWhite = polarity;
    record->cfColorFormat =
        (black_white || grey) ? Y_ONLY : static_cast<COLORFORMAT>(settings->subsampling);

    // jxrlib's deep tables are made for 4:4:4 (grey is Y only whatever the
    // setting); the alpha plane is never subsampled, so it always takes them.
    const QpRows deep = tables == QualityTables::kByDepth ? deep_table(format) : nullptr;
    const QpRows colour_deep = (grey || record->cfColorFormat == YUV_444) ? deep : nullptr;

    const float q = unit_quality(settings->quality);
    const bool lossless = q == 1.0f;
    if (lossless) {
        record->olOverlap = OL_NONE;
    } else if (settings->overlap != 0) {
        record->olOverlap = static_cast<OVERLAP>(settings->overlap - 1);
    } else {
        record->olOverlap = q > 0.4f ? OL_ONE : OL_TWO;
    }

    if (lossless) {
        record->uiDefaultQPIndex = 1;
    } else if (black_white) {
        const float scaled = q * 5.0f;
        const float index = 8.0f - scaled;
        const float rounded = index + 0.5f;
        record->uiDefaultQPIndex = static_cast<U8>(static_cast<int32_t>(rounded));
    } else {
        const TableRow pos = quality_position(colour_deep, q);
        record->uiDefaultQPIndex = interpolate(pos, 0);
        record->uiDefaultQPIndexU = interpolate(pos, 1);
        record->uiDefaultQPIndexV = interpolate(pos, 2);
        record->uiDefaultQPIndexYHP = interpolate(pos, 3);
        record->uiDefaultQPIndexUHP = interpolate(pos, 4);
        record->uiDefaultQPIndexVHP = interpolate(pos, 5);
    }

    // For integer formats the same field is a shift of the samples: only
    // float formats take it.
    const bool floats = float_coding != nullptr && is_float_format(format);
    if (floats) {
        record->nLenMantissaOrShift = mantissa_bits(*float_coding, colour_deep, lossless);
        record->nExpBias = static_cast<I8>(float_coding->exponent_bias - 128);
    }

    // The encoder's alpha record is its own copy of the main record: only
    // the quantisers (and a float plane's mantissa) differ.
    if (alpha_record != nullptr && rgba) {
        const float a = unit_quality(settings->alpha_quality);
        const bool alpha_lossless = a == 1.0f;
        alpha_record->uiDefaultQPIndex =
            alpha_lossless ? 1 : interpolate(quality_position(deep, a), 0);
        if (floats)
            alpha_record->nLenMantissaOrShift = mantissa_bits(*float_coding, deep, alpha_lossless);
        // jxrlib codes a plane's high-pass band with uiDefaultQPIndexYHP
        // when it is set, so the copy would quantise alpha there as the
        // colour: cleared for deep formats, and wherever alpha is to be
        // lossless. Other 8-bit files stay as "file-jxr-save" has always
        // written them.
        if (deep != nullptr || alpha_lossless) alpha_record->uiDefaultQPIndexYHP = 0;
    }

    if (settings->tiling != 0) {
        const U32 edge = 256u << (settings->tiling - 1);
        record->cNumOfSliceMinus1H =
            fill_tiles(static_cast<U32>(height), edge, record->uiTileY) - 1;
        record->cNumOfSliceMinus1V =
            fill_tiles(static_cast<U32>(width), edge, record->uiTileX) - 1;
    }
}

void pack_bilevel(U8* pixels, U32 width, U32 height) {
    const std::size_t row_bytes = (static_cast<std::size_t>(width) + 7) / 8;
    const U8* in = pixels;
    U8* out = pixels;
    for (U32 y = 0; y < height; ++y) {
        // out never passes in: each packed row is at most as long as its source.
        for (std::size_t b = 0; b < row_bytes; ++b) {
            const std::size_t first = b * 8;
            const std::size_t count = std::min<std::size_t>(8, width - first);
            U8 byte = 0;
            for (std::size_t k = 0; k < count; ++k)
                byte = static_cast<U8>((byte << 1) | in[first + k]);
            out[b] = static_cast<U8>(byte << (8 - count));
        }
        in += width;
        out += row_bytes;
    }
}
