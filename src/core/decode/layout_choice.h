// SPDX-License-Identifier: GPL-3.0-or-later
// The layout a decode delivers for a file's own pixel format, and what it
// asks jxrlib's converter for to get there.
#pragma once

#include "core/decode/pixel_formats.h"

// What a decode of `source` with `options` asks jxrlib's converter for,
// and what becomes of it. A preview decodes in the file's own format
// (jxrlib's converters fail at reduced sizes) and narrows afterwards;
// formats without a plan go through the narrow path at full size.
struct LayoutChoice {
    bool own_format = false;
    const PrecisePlan* plan = nullptr;  // null: one of the narrow targets
    const PKPixelFormatGUID* target = nullptr;
    PixelLayout layout;     // what the rows hold after our own conversion
    PixelLayout delivered;  // what is handed over: a preview is 8-bit unless it keeps HDR
    // A preview that keeps HDR samples (DecodeOptions::thumbnail_keeps_hdr).
    bool keeps_hdr = false;
};

// Whether jxrlib's reduced decode of `source` keeps values above 1.0: at
// reduced sizes its float and fixed-point samples come back wrong there
// (seen on 128bppRGBAFloat), while half and 10-bit ones are right.
bool reduced_decode_keeps_hdr(const PKPixelInfo& source);

ERR choose_layout(const PKPixelFormatGUID& source, const DecodeOptions& options,
                  LayoutChoice* choice);

// The format and layout a decode of `source` with `options` delivers; the
// lookup's error for a format that jxrlib does not know.
ERR delivered_layout(const PKPixelFormatGUID& source, const DecodeOptions& options,
                     PKPixelFormatGUID* format, PixelLayout* layout);
bool same_layout(const PixelLayout& a, const PixelLayout& b);

// Whether a decode of `source` with `options` delivers fewer bits per
// sample than the file holds: only the narrow path narrows; full precision
// keeps every bit, and a preview is never a loss to tell the user of.
bool loses_bit_depth(const PKPixelFormatGUID& source, const DecodeOptions& options);

// Calls options.on_lost_bit_depth when a decode of `source` with `options`
// loses bits.
void tell_lost_bit_depth(const PKPixelFormatGUID& source, const DecodeOptions& options);
