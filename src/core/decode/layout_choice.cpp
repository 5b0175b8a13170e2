// SPDX-License-Identifier: GPL-3.0-or-later
// Choosing the layout and the converter's target for a file's own pixel format.
#include "core/decode/layout_choice.h"

namespace {

using ST = SampleType;

}  // namespace

// Decides how a source format is decoded and what the caller receives, then answers questions
// about that decision. choose_layout takes either a full-precision plan, whose target is the
// source format itself, or one of the narrow targets; the other functions call it rather than
// repeat its rules, so their answers agree with it. The layout after row conversion is kept apart
// from the delivered one, because a preview may be narrowed in between.
ERR choose_layout(const PKPixelFormatGUID& source, const DecodeOptions& options,
                  LayoutChoice* choice) {
    const bool full = options.depth == DecodeDepth::Full;
    const bool thumbnail = options.thumbnail_size > 0;
    choice->own_format = thumbnail && is_narrow_target(source);
    // Even without full depth a preview looks for a plan, unless its source is already a narrow
    // target. A null plan means the narrow path below.
    choice->plan =
        full || (thumbnail && !choice->own_format) ? precise_plan_for(source) : nullptr;
    ERR err = WMP_errSuccess;
    if (choice->plan != nullptr)
        choice->target = choice->plan->source;
    else
        err = choose_target_format(source, &choice->target);
    if (Failed(err)) return err;
    choice->layout = choice->plan != nullptr ? choice->plan->layout : narrow_layout(*choice->target);
    choice->delivered = choice->layout;
    const bool keeps_hdr = options.thumbnail_keeps_hdr && full &&
                           (holds_linear_samples(source) ||
                            IsEqualGUID(source, GUID_PKPixelFormat32bppRGB101010));
    choice->keeps_hdr = thumbnail && keeps_hdr;
    // A 48bppRGBHalf preview that does not keep HDR has linear Half rows in layout, but 8-bit
    // samples on the sRGB curve in delivered. Channels and alpha stay the same.
    if (thumbnail && choice->layout.sample != ST::U8 && !keeps_hdr) {
        choice->delivered.sample = ST::U8;
        choice->delivered.linear = false;
    }
    return WMP_errSuccess;
}

ERR delivered_layout(const PKPixelFormatGUID& source, const DecodeOptions& options,
                     PKPixelFormatGUID* format, PixelLayout* layout) {
    LayoutChoice choice;
    const ERR err = choose_layout(source, options, &choice);
    if (Failed(err)) return err;
    *format = choice.plan != nullptr ? source : *choice.target;
    *layout = choice.delivered;
    return WMP_errSuccess;
}

bool same_layout(const PixelLayout& a, const PixelLayout& b) {
    return a.sample == b.sample && a.channels == b.channels && a.alpha == b.alpha &&
           a.grey == b.grey && a.bilevel == b.bilevel && a.cmyk == b.cmyk && a.linear == b.linear;
}

bool loses_bit_depth(const PKPixelFormatGUID& source, const DecodeOptions& options) {
    LayoutChoice choice;
    PKPixelInfo source_info, target_info;
    // The order matters: choice.target is set only once choose_layout succeeds, and the last
    // lookup dereferences it.
    if (options.depth == DecodeDepth::Full || options.thumbnail_size > 0 ||
        Failed(choose_layout(source, options, &choice)) ||
        Failed(lookup_pixel_info(source, &source_info)) ||
        Failed(lookup_pixel_info(*choice.target, &target_info)))
        return false;
    // cbitUnit counts the bits of a whole pixel: 48bppRGB goes to 24bppRGB, and 24 < 48 is a loss.
    return target_info.cbitUnit < source_info.cbitUnit;
}

void tell_lost_bit_depth(const PKPixelFormatGUID& source, const DecodeOptions& options) {
    if (options.on_lost_bit_depth != nullptr && loses_bit_depth(source, options))
        options.on_lost_bit_depth(options.data);
}

bool reduced_decode_keeps_hdr(const PKPixelInfo& source) {
    return source.bdBitDepth == BD_16F || source.bdBitDepth == BD_10;
}
