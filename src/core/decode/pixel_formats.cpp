// SPDX-License-Identifier: GPL-3.0-or-later
// The full-precision plans' table and the lookups the decode makes in it and in jxrlib's.
#include "core/decode/pixel_formats.h"

// Describes pixel formats for the decode from two sources: jxrlib's own table, and a constant
// table of full-precision plans that name the row conversion and the resulting layout. A format
// found in the plans is decoded as it is and converted row by row; for the narrow path, jxrlib's
// description selects one of four 8-bit targets, whose layout narrow_layout then gives. The small
// predicates and size helpers let callers work out strides and choose a path from the same facts.
// Nothing here changes shared state, and the plan and target pointers handed out refer to
// constants that callers do not free.
ERR lookup_pixel_info(const PKPixelFormatGUID& format, PKPixelInfo* info) {
    *info = PKPixelInfo{};
    // The forward lookup searches by this pointer, so it has to be set after the clearing above
    // and before the call.
    info->pGUIDPixFmt = &format;
    return PixelFormatLookup(info, LOOKUP_FORWARD);
}

namespace {

// As three separate enum types, the arguments of layout_of cannot be swapped without a compile
// error, which plain bools would allow.
enum class Colour { Rgb, Grey, Cmyk };
// Sources with premultiplied alpha are listed as Straight too; the plan's premultiplied flag is
// what marks them.
enum class Alpha { None, Straight };
enum class Curve { Srgb, Linear };

// The channels follow from the colour and the alpha.
constexpr PixelLayout layout_of(SampleType sample, Colour colour, Alpha alpha, Curve curve) {
    // The bilevel flag is not set here; narrow_layout adds it for black and white.
    PixelLayout l;
    l.sample = sample;
    l.alpha = alpha == Alpha::Straight;
    l.grey = colour == Colour::Grey;
    l.cmyk = colour == Colour::Cmyk;
    l.linear = curve == Curve::Linear;
    // Cmyk with Straight alpha gives 4 + 1 = 5 channels, and Grey without alpha gives 1. A pad
    // channel is not counted, so 32bppRGB has 3 here although its plan reads 4.
    l.channels = (l.grey ? 1 : l.cmyk ? 4 : 3) + (l.alpha ? 1 : 0);
    return l;
}

using ST = SampleType;
using RC = RowConversion;

// The formats whose values need more than the narrow layouts hold, or that
// those cannot take at all. Formats not listed here and not refused load
// exactly as the narrow path loads them.
const PrecisePlan kPrecisePlans[] = {
    // 8-bit samples the narrow path has no conversion for.
    {&GUID_PKPixelFormat32bppRGB, RC::KeepFirst, 4, false,
     layout_of(ST::U8, Colour::Rgb, Alpha::None, Curve::Srgb)},
    {&GUID_PKPixelFormat32bppPRGBA, RC::None, 4, true,
     layout_of(ST::U8, Colour::Rgb, Alpha::Straight, Curve::Srgb)},
    {&GUID_PKPixelFormat32bppPBGRA, RC::SwapRedBlue, 4, true,
     layout_of(ST::U8, Colour::Rgb, Alpha::Straight, Curve::Srgb)},
    // 16-bit integers, on the same curve as 8-bit.
    {&GUID_PKPixelFormat48bppRGB, RC::None, 3, false,
     layout_of(ST::U16, Colour::Rgb, Alpha::None, Curve::Srgb)},
    {&GUID_PKPixelFormat64bppRGBA, RC::None, 4, false,
     layout_of(ST::U16, Colour::Rgb, Alpha::Straight, Curve::Srgb)},
    {&GUID_PKPixelFormat64bppPRGBA, RC::None, 4, true,
     layout_of(ST::U16, Colour::Rgb, Alpha::Straight, Curve::Srgb)},
    {&GUID_PKPixelFormat16bppGray, RC::None, 1, false,
     layout_of(ST::U16, Colour::Grey, Alpha::None, Curve::Srgb)},
    {&GUID_PKPixelFormat32bppRGB101010, RC::Rgb101010ToU16, 1, false,
     layout_of(ST::U16, Colour::Rgb, Alpha::None, Curve::Srgb)},
    // Half floats, linear.
    {&GUID_PKPixelFormat48bppRGBHalf, RC::None, 3, false,
     layout_of(ST::Half, Colour::Rgb, Alpha::None, Curve::Linear)},
    {&GUID_PKPixelFormat64bppRGBHalf, RC::KeepFirst, 4, false,
     layout_of(ST::Half, Colour::Rgb, Alpha::None, Curve::Linear)},
    {&GUID_PKPixelFormat64bppRGBAHalf, RC::None, 4, false,
     layout_of(ST::Half, Colour::Rgb, Alpha::Straight, Curve::Linear)},
    {&GUID_PKPixelFormat16bppGrayHalf, RC::None, 1, false,
     layout_of(ST::Half, Colour::Grey, Alpha::None, Curve::Linear)},
    // Floats, linear.
    {&GUID_PKPixelFormat96bppRGBFloat, RC::None, 3, false,
     layout_of(ST::Float, Colour::Rgb, Alpha::None, Curve::Linear)},
    {&GUID_PKPixelFormat128bppRGBFloat, RC::KeepFirst, 4, false,
     layout_of(ST::Float, Colour::Rgb, Alpha::None, Curve::Linear)},
    {&GUID_PKPixelFormat128bppRGBAFloat, RC::None, 4, false,
     layout_of(ST::Float, Colour::Rgb, Alpha::Straight, Curve::Linear)},
    {&GUID_PKPixelFormat128bppPRGBAFloat, RC::None, 4, true,
     layout_of(ST::Float, Colour::Rgb, Alpha::Straight, Curve::Linear)},
    {&GUID_PKPixelFormat32bppGrayFloat, RC::None, 1, false,
     layout_of(ST::Float, Colour::Grey, Alpha::None, Curve::Linear)},
    // s2.13 fixed point: every value is a float.
    {&GUID_PKPixelFormat48bppRGBFixedPoint, RC::Fixed16ToFloat, 3, false,
     layout_of(ST::Float, Colour::Rgb, Alpha::None, Curve::Linear)},
    {&GUID_PKPixelFormat64bppRGBFixedPoint, RC::Fixed16ToFloat, 4, false,
     layout_of(ST::Float, Colour::Rgb, Alpha::None, Curve::Linear)},
    {&GUID_PKPixelFormat64bppRGBAFixedPoint, RC::Fixed16ToFloat, 4, false,
     layout_of(ST::Float, Colour::Rgb, Alpha::Straight, Curve::Linear)},
    {&GUID_PKPixelFormat16bppGrayFixedPoint, RC::Fixed16ToFloat, 1, false,
     layout_of(ST::Float, Colour::Grey, Alpha::None, Curve::Linear)},
    // s7.24 fixed point: 31 significant bits, more than a float's 24.
    {&GUID_PKPixelFormat96bppRGBFixedPoint, RC::Fixed32ToDouble, 3, false,
     layout_of(ST::Double, Colour::Rgb, Alpha::None, Curve::Linear)},
    {&GUID_PKPixelFormat128bppRGBFixedPoint, RC::Fixed32ToDouble, 4, false,
     layout_of(ST::Double, Colour::Rgb, Alpha::None, Curve::Linear)},
    {&GUID_PKPixelFormat128bppRGBAFixedPoint, RC::Fixed32ToDouble, 4, false,
     layout_of(ST::Double, Colour::Rgb, Alpha::Straight, Curve::Linear)},
    {&GUID_PKPixelFormat32bppGrayFixedPoint, RC::Fixed32ToDouble, 1, false,
     layout_of(ST::Double, Colour::Grey, Alpha::None, Curve::Linear)},
    {&GUID_PKPixelFormat32bppRGBE, RC::RgbeToFloat, 4, false,
     layout_of(ST::Float, Colour::Rgb, Alpha::None, Curve::Linear)},
    // CMYK ink amounts, converted to RGB by the host's colour engine.
    {&GUID_PKPixelFormat32bppCMYK, RC::None, 4, false,
     layout_of(ST::U8, Colour::Cmyk, Alpha::None, Curve::Srgb)},
    {&GUID_PKPixelFormat40bppCMYKAlpha, RC::None, 5, false,
     layout_of(ST::U8, Colour::Cmyk, Alpha::Straight, Curve::Srgb)},
    {&GUID_PKPixelFormat64bppCMYK, RC::None, 4, false,
     layout_of(ST::U16, Colour::Cmyk, Alpha::None, Curve::Srgb)},
    {&GUID_PKPixelFormat80bppCMYKAlpha, RC::None, 5, false,
     layout_of(ST::U16, Colour::Cmyk, Alpha::Straight, Curve::Srgb)},
};

}  // namespace

// The pointer leads into the constant table and stays valid for the whole run. The first match
// wins, so a second row for the same format would never be reached.
const PrecisePlan* precise_plan_for(const PKPixelFormatGUID& source) {
    for (const PrecisePlan& p : kPrecisePlans)
        if (IsEqualGUID(*p.source, source)) return &p;
    return nullptr;
}

// Expects one of the four narrow targets: whatever matches none of the three tests is described as
// 24-bit RGB, without an error.
PixelLayout narrow_layout(const PKPixelFormatGUID& target) {
    if (IsEqualGUID(target, GUID_PKPixelFormat32bppRGBA))
        return layout_of(ST::U8, Colour::Rgb, Alpha::Straight, Curve::Srgb);
    if (IsEqualGUID(target, GUID_PKPixelFormat8bppGray))
        return layout_of(ST::U8, Colour::Grey, Alpha::None, Curve::Srgb);
    if (IsEqualGUID(target, GUID_PKPixelFormatBlackWhite)) {
        PixelLayout l = layout_of(ST::U8, Colour::Grey, Alpha::None, Curve::Srgb);
        // Black and white is described as grey with one byte per pixel, so this flag alone tells
        // its 0 and 1 from the 0 to 255 of 8bppGray.
        l.bilevel = true;
        return l;
    }
    return layout_of(ST::U8, Colour::Rgb, Alpha::None, Curve::Srgb);
}

// A stride has to be a multiple of this. With 4-byte words, a stride of 30 becomes 30 / 4 = 7
// words, or 28 bytes, and the second row lands two bytes early.
std::size_t sample_word_bytes(BITDEPTH_BITS depth) {
    switch (depth) {
        case BD_16:
        case BD_16S:
        case BD_16F:
        case BD_5:
        case BD_565:
            return 2;
        case BD_32:
        case BD_32S:
        case BD_32F:
        // The three 10-bit samples of a pixel share one 32-bit word, so the word is 4 bytes and
        // not 2.
        case BD_10:
            return 4;
        // Byte-sized and 1-bit samples end up here, where any stride fits.
        default:
            return 1;
    }
}

bool decodes_reduced(const PKPixelInfo& source) {
    // Testing the colour format rather than the identifier covers CMYK at each depth with a single
    // comparison.
    return source.bdBitDepth != BD_1 && source.cfColorFormat != CF_RGBE &&
           source.cfColorFormat != CMYK;
}

// This list has to match the targets choose_target_format can pick. A preview of a format listed
// here skips the plan lookup in choose_layout.
bool is_narrow_target(const PKPixelFormatGUID& format) {
    return IsEqualGUID(format, GUID_PKPixelFormat24bppRGB) ||
           IsEqualGUID(format, GUID_PKPixelFormat32bppRGBA) ||
           IsEqualGUID(format, GUID_PKPixelFormat8bppGray) ||
           IsEqualGUID(format, GUID_PKPixelFormatBlackWhite);
}

// Without a plan the answer is false, as it is for the integer and CMYK plans, which are on the
// sRGB curve.
bool holds_linear_samples(const PKPixelFormatGUID& format) {
    const PrecisePlan* plan = precise_plan_for(format);
    return plan != nullptr && plan->layout.linear;
}

U32 sample_bytes(SampleType sample) {
    // With no default case, a compiler that warns about switches can point out a sample type added
    // later. The return after the switch serves values outside the enum.
    switch (sample) {
        case ST::U8: return 1;
        case ST::U16:
        case ST::Half: return 2;
        case ST::U32:
        case ST::Float: return 4;
        case ST::Double: return 8;
    }
    return 1;
}

// This is the size after conversion, not in the file: 64bppRGBHalf is stored in 8 bytes per pixel,
// but without its pad it takes 2 * 3 = 6.
U32 pixel_bytes(const PixelLayout& layout) { return sample_bytes(layout.sample) * layout.channels; }

// On a failed lookup the error is passed on and *target is left unset, so callers must check the
// result before they follow the pointer.
ERR choose_target_format(const PKPixelFormatGUID& source, const PKPixelFormatGUID** target) {
    PKPixelInfo info;
    ERR err = lookup_pixel_info(source, &info);
    if (Failed(err)) return err;
    // Alpha is tested first because 32bppRGBA is the only narrow target that can hold it, whatever
    // the colour format. After that, anything with colour becomes RGB, and grey splits into 1-bit
    // and the rest, so 16bppGray comes out as 8bppGray.
    if (info.grBit & PK_pixfmtHasAlpha)
        *target = &GUID_PKPixelFormat32bppRGBA;
    else if (info.cfColorFormat != Y_ONLY)
        *target = &GUID_PKPixelFormat24bppRGB;
    else if (info.cbitUnit == 1)
        *target = &GUID_PKPixelFormatBlackWhite;
    else
        *target = &GUID_PKPixelFormat8bppGray;
    return WMP_errSuccess;
}
