// SPDX-License-Identifier: GPL-3.0-or-later
// Mapping the save settings onto jxrlib's encoder parameters.
#pragma once

#include "core/jxr/jxrlib.h"
#include "core/encode/float_coding.h"
#include "core/settings/save_vals.h"

// Which quality-to-quantiser tables set_codec_params reads.
enum class QualityTables {
    // The 8-bit table for every format ("file-jxr-save").
    kEightBit,
    // jxrlib's own tables for 16-bit integer, half and float samples, as
    // its encoder application chooses them: for 4:4:4 colour, grey and the
    // alpha plane; the 8-bit table for 8-bit samples and other subsampling.
    kByDepth,
};

// Fills `record` completely from the settings. When `alpha_record` is given
// and the format has an alpha plane (32bppRGBA, 64bppRGBA, 64bppRGBAHalf,
// 128bppRGBAFloat), it also sets the alpha plane's quantiser there and
// touches nothing else of it; with the deep tables, also its high-pass
// quantiser (to none of its own) and, for floats, its mantissa length.
// `float_coding` applies to float formats only; null leaves jxrlib's
// defaults. Planes that take jxrlib's float table at a quality below 100
// are coded with its 13-bit mantissa instead of the coding's own.
void set_codec_params(const JxrSaveVals* settings, I32 width, I32 height,
                      const PKPixelFormatGUID& format, int polarity, CWMIStrCodecParam* record,
                      CWMIStrCodecParam* alpha_record, const FloatCoding* float_coding = nullptr,
                      QualityTables tables = QualityTables::kEightBit);

// Formats coded with an alpha plane, as Y only, and as floats.
bool has_alpha_plane(const PKPixelFormatGUID& format);
bool is_grey_format(const PKPixelFormatGUID& format);
bool is_float_format(const PKPixelFormatGUID& format);

// Packs rows of `width` bytes (0 or 1) to (width + 7) / 8 bytes, first pixel
// in bit 7, in place from the start of the buffer.
void pack_bilevel(U8* pixels, U32 width, U32 height);
