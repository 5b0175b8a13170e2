// SPDX-License-Identifier: GPL-3.0-or-later
// The decode's steps, from the container scan through jxrlib to the delivered layout.
#include "core/decode/decode.h"

#include <glib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "core/decode/container_scan.h"
#include "core/decode/decode_core.h"
#include "core/decode/format_names.h"
#include "core/decode/layout_choice.h"
#include "core/decode/orientation.h"
#include "core/decode/plausible_size.h"
#include "core/decode/row_conversion.h"
#include "core/decode/thumbnail.h"
#include "core/io/file_bytes.h"
#include "core/jxr/jxr_error.h"
#include "core/jxr/jxr_holders.h"
#include "core/jxr/memory_stream.h"
#include "core/jxr/neutralised_stream.h"
#include "core/jxr/sizes.h"
#include "core/metadata/metadata_read.h"

namespace {

// The export's settings that would code the file the way it is coded.
CodedSettings coded_settings_of(const PKPixelFormatGUID& source, const CWMIStrCodecParam& scp) {
    CodedSettings c;
    PKPixelInfo info;
    const bool known = !Failed(lookup_pixel_info(source, &info));
    if (known) {
        switch (info.bdBitDepth) {
            case BD_8: c.sample_format = 1; break;
            case BD_16: c.sample_format = 2; break;
            case BD_16F: c.sample_format = 3; break;
            case BD_32F: c.sample_format = 4; break;
            default: break;  // black/white, fixed point, RGBE, packed: as the image
        }
    }
    if (scp.cfColorFormat == YUV_420) c.subsampling = 1;
    if (scp.cfColorFormat == YUV_422) c.subsampling = 2;
    // Grey is always coded Y only; colour samples only when asked to.
    if (scp.cfColorFormat == Y_ONLY && known && info.cfColorFormat != Y_ONLY) c.subsampling = 0;
    if (scp.olOverlap >= OL_NONE && scp.olOverlap <= OL_TWO)
        c.overlap = static_cast<int32_t>(scp.olOverlap) + 1;
    // The export tiles in squares of 256, 512 or 1024: the nearest to the
    // file's first tile.
    const U32 tile_mbs = scp.cNumOfSliceMinus1V > 0   ? scp.uiTileX[1] - scp.uiTileX[0]
                         : scp.cNumOfSliceMinus1H > 0 ? scp.uiTileY[1] - scp.uiTileY[0]
                                                      : 0;
    if (tile_mbs > 0) c.tiling = tile_mbs * 16 <= 362 ? 1 : tile_mbs * 16 <= 724 ? 2 : 3;
    return c;
}

// How much of the coded image and alpha jxrlib has read, told to the sink
// in whole steps: a read of each byte once is all of it.
struct ProgressMeter {
    const PixelSink* sink = nullptr;
    std::uint64_t begin[2] = {};  // the image's bytes, then the alpha plane's
    std::uint64_t end[2] = {};
    std::uint64_t total = 0;
    std::uint64_t read = 0;
    U32 reported = 0;

    void add_part(int part, U32 offset, U32 count, std::size_t size) {
        begin[part] = std::min<std::uint64_t>(offset, size);
        end[part] = std::min<std::uint64_t>(std::uint64_t{offset} + count, size);
        total += end[part] - begin[part];
    }

    static void on_read(std::size_t at, std::size_t n, void* self) {
        auto* m = static_cast<ProgressMeter*>(self);
        for (int part = 0; part < 2; ++part) {
            const std::uint64_t from = std::max<std::uint64_t>(at, m->begin[part]);
            const std::uint64_t to = std::min<std::uint64_t>(std::uint64_t{at} + n, m->end[part]);
            if (to > from) m->read += to - from;
        }
        // Re-read packets may count twice: never past the last step.
        const U32 step = static_cast<U32>(std::min(m->read, m->total) * kProgressSteps / m->total);
        if (step <= m->reported) return;
        m->reported = step;
        m->sink->on_progress(step, m->sink->data);
    }
};

// A side of `stored` pixels, rounded up to whole macroblocks, at 1/r of
// its size (r a power of two up to 16, so each macroblock gives whole pixels).
I32 reduced_macroblock_extent(I32 stored, I32 r) {
    const std::int64_t macroblocks = (std::int64_t{stored} + 15) / 16;
    return static_cast<I32>(macroblocks * (16 / r));
}

// The decode; on failure *step says what the failing step found, and
// *facts_out what the container scan found, as far as each got.
ERR decode_steps(const U8* bytes, std::size_t size, const DecodeOptions& options,
                 const PixelSink& sink, DecodedImage* out, char** message,
                 ContainerFacts* facts_out, DecodeFailure* step) {
    const bool thumbnail = options.thumbnail_size > 0;
    const auto failed_with = [step](FailureKind kind, ERR err) {
        step->kind = kind;
        step->code = err;
        return err;
    };
    // Every read passes the watch; the meter hears of them only while the
    // pixels are decoded.
    ProgressMeter meter;
    ReadWatch watch;

    // Declared in creation order, so they go in reverse: converter, decoder
    // (which owns the stream once initialised), factories.
    PKCodecFactory* raw_codecs = nullptr;
    ERR err = PKCreateCodecFactory(&raw_codecs, WMP_SDK_VERSION);
    if (Failed(err)) return err;
    jxr::CodecFactoryPtr codecs(raw_codecs);

    // Opened by content: jxrlib's own opener goes by the name's extension.
    WMPStream* raw_stream = nullptr;
    err = create_bounded_memory_stream(bytes, size, &raw_stream, &watch);
    if (Failed(err)) return err;
    jxr::StreamPtr stream(raw_stream);
    ContainerFacts& facts = *facts_out;
    err = scan_container(stream.get(), &facts);
    if (Failed(err)) return err;
    if (facts.bad_orientation) {
        step->value = facts.orientation;
        return failed_with(FailureKind::BadOrientation, WMP_errUnsupportedFormat);
    }
    if (facts.has_format) {
        // The same refusal as for a format the decoder reports, only earlier.
        PKPixelInfo info;
        err = lookup_pixel_info(facts.format, &info);
        if (Failed(err)) {
            out->source = out->format = facts.format;
            *message = unsupported_format_message(facts.format);
            return err;
        }
    }

    // Damaged or oversized metadata is left out; it never stops the pixels.
    read_metadata(stream.get(), facts.entries, &out->metadata);
    err = stream->SetPos(stream.get(), 0);
    if (Failed(err)) return err;
    if (!facts.neutralise.empty()) {
        WMPStream* wrapped = nullptr;
        err = wrap_neutralised(stream.get(), facts.neutralise, &wrapped);
        if (Failed(err)) return err;
        stream.release();
        stream.reset(wrapped);
    }

    PKImageDecode* raw_decoder = nullptr;
    err = codecs->CreateCodec(&IID_PKImageWmpDecode, reinterpret_cast<void**>(&raw_decoder));
    if (Failed(err)) return err;
    jxr::DecoderPtr decoder(raw_decoder);
    err = decoder->Initialize(decoder.get(), stream.get());
    if (Failed(err)) return failed_with(FailureKind::HeaderRefused, err);
    decoder->fStreamOwner = !0;
    WMPStream* file = stream.release();

    // jxrlib decodes a file cut short without complaint, inventing the
    // missing part: the coded data the container declares must be there.
    if (!declared_data_present(decoder->WMP.wmiDEMisc, size)) return WMP_errFileIO;

    // Decode the stored pixels unturned (jxrlib cannot copy rotated ones)
    // and turn them afterwards. GetSize reports the stored size only once
    // the orientation is reset.
    const ORIENTATION orientation = decoder->WMP.wmiI.oOrientation;
    decoder->WMP.wmiI.oOrientation = O_NONE;

    I32 w = 0, h = 0;
    err = decoder->GetSize(decoder.get(), &w, &h);
    if (Failed(err)) return failed_with(FailureKind::HeaderRefused, err);
    out->width = out->full_width = w;
    out->height = out->full_height = h;
    // jxrlib hands sizes of 2^31 or more back as negative or zero.
    if (w <= 0 || h <= 0) return WMP_errOutOfMemory;
    if (orientation & 4) std::swap(out->full_width, out->full_height);
    // Both before any buffer is sized by the codestream's claim: jxrlib
    // takes the codestream's size alone, whatever the container says, and
    // a few bytes may claim gigapixels.
    if (!coded_size_matches_container(file, facts, static_cast<U32>(w), static_cast<U32>(h),
                                      orientation)) {
        step->width = static_cast<U32>(w);
        step->height = static_cast<U32>(h);
        step->declared_width = facts.width;
        step->declared_height = facts.height;
        return failed_with(FailureKind::SizeMismatch, WMP_errFail);
    }
    if (!size_is_plausible(static_cast<U32>(w), static_cast<U32>(h), size)) {
        step->width = static_cast<U32>(out->full_width);
        step->height = static_cast<U32>(out->full_height);
        return failed_with(FailureKind::ImplausibleSize, WMP_errOutOfMemory);
    }

    err = decoder->GetResolution(decoder.get(), &out->xres, &out->yres);
    if (Failed(err)) return failed_with(FailureKind::HeaderRefused, err);
    PKPixelFormatGUID source;
    err = decoder->GetPixelFormat(decoder.get(), &source);
    if (Failed(err)) return failed_with(FailureKind::HeaderRefused, err);
    out->source = out->format = source;
    out->black_white = decoder->WMP.wmiSCP.bBlackWhite;
    out->coded = coded_settings_of(source, decoder->WMP.wmiSCP);

    PKFormatConverter* raw_converter = nullptr;
    err = codecs->CreateFormatConverter(&raw_converter);
    if (Failed(err)) return err;
    jxr::ConverterPtr converter(raw_converter);

    // The format jxrlib's converter delivers, and what becomes of it.
    LayoutChoice choice;
    err = choose_layout(source, options, &choice);
    const bool own_format = choice.own_format;
    const PrecisePlan* plan = choice.plan;
    const PKPixelFormatGUID* target = choice.target;
    // A null extension: some extensions make the converter swap red and blue.
    if (!Failed(err)) err = converter->Initialize(converter.get(), decoder.get(), nullptr, *target);
    if (Failed(err)) {
        *message = unsupported_format_message(source);
        return err;
    }
    const PixelLayout layout = choice.layout;
    const PixelLayout delivered_layout = choice.delivered;

    PKPixelInfo source_info, target_info;
    err = lookup_pixel_info(source, &source_info);
    if (Failed(err)) return err;
    if (!codestream_matches_container(decoder->WMP.wmiI, source_info))
        return failed_with(FailureKind::ImageMismatch, WMP_errFail);
    // The coded colour format must be one jxrlib decodes (5 has no planes and
    // 7 up are external only), and bilevel pixels come only from a grey one:
    // otherwise it asserts or writes through a null plane.
    const COLORFORMAT coded = decoder->WMP.wmiSCP.cfColorFormat;
    if (coded < Y_ONLY || coded > NCOMPONENT || coded == NCOMPONENT - 1 ||
        (source_info.bdBitDepth == BD_1 && coded != Y_ONLY))
        return failed_with(FailureKind::ImageMismatch, WMP_errFail);
    err = lookup_pixel_info(*target, &target_info);
    if (Failed(err)) return err;
    if (layout.alpha && decoder->WMP.bHasAlpha &&
        !alpha_plane_matches_image(file, decoder->WMP.wmiDEMisc))
        return failed_with(FailureKind::AlphaMismatch, WMP_errFail);
    // Alpha is decoded only when asked for; 2 also decodes planar alpha right.
    decoder->WMP.wmiSCP.uAlphaMode = layout.alpha ? 2 : 0;

    // Copy has the decoder write source rows at this stride and converts
    // them in place, and our own conversion widens some rows further: the
    // buffer must hold the widest of the three, in whole sample words, and
    // black/white pixels unpacked to a byte each.
    const std::size_t converted_pixel = layout.bilevel ? 0 : pixel_bytes(layout);
    const std::size_t bits = std::max<std::size_t>(
        {source_info.cbitUnit, target_info.cbitUnit, converted_pixel * 8});
    const std::size_t word = sample_word_bytes(source_info.bdBitDepth);
    const std::size_t delivered_bytes =
        delivered_layout.bilevel ? 0 : pixel_bytes(delivered_layout);
    std::size_t stride = 0, buffer_size = 0, row = 0, unpacked = 0;
    const auto fits = [&](I32 width, I32 height) {
        std::size_t row_bits = 0;
        if (!checked_mul(static_cast<std::size_t>(width), bits, &row_bits) ||
            !checked_add(row_bits, 8 * word - 1, &row_bits))
            return false;
        stride = row_bits / (8 * word) * word;
        return stride <= std::numeric_limits<U32>::max() &&
               checked_mul(static_cast<std::size_t>(height), stride, &buffer_size) &&
               checked_mul(delivered_bytes, static_cast<std::size_t>(width), &row) &&
               checked_mul(static_cast<std::size_t>(width), static_cast<std::size_t>(height),
                           &unpacked);
    };
    // A preview refuses what the full load refuses, whatever it decodes.
    if (!fits(w, h)) return WMP_errOutOfMemory;

    // The reduced size: jxrlib decodes at 1/reduction of each side when the
    // thumbnail and region fields ask for it, and Copy takes that rectangle.
    const U32 reduction = thumbnail && (own_format || plan != nullptr) &&
                                  decodes_reduced(source_info) &&
                                  (!choice.keeps_hdr || reduced_decode_keeps_hdr(source_info))
                              ? thumbnail_reduction(w, h, options.thumbnail_size)
                              : 1;
    if (reduction > 1) {
        const I32 r = static_cast<I32>(reduction);
        // jxrlib decodes whole macroblocks, of 16 / r pixels a side at 1/r,
        // and may write the last ones whole: the buffer holds the stored
        // size rounded up to macroblocks, at the reduced scale, while the
        // rectangle and the rows handed over are the reduced size.
        const I32 aligned_w = reduced_macroblock_extent(w, r);
        const I32 aligned_h = reduced_macroblock_extent(h, r);
        w = (w + r - 1) / r;
        h = (h + r - 1) / r;
        CWMImageInfo& info = decoder->WMP.wmiI;
        info.cThumbnailWidth = info.cROIWidth = static_cast<size_t>(w);
        info.cThumbnailHeight = info.cROIHeight = static_cast<size_t>(h);
        info.cROILeftX = info.cROITopY = 0;
        if (!fits(w, h)) return WMP_errOutOfMemory;
        const std::size_t delivered_row = row;
        if (!fits(aligned_w, aligned_h)) return WMP_errOutOfMemory;
        row = delivered_row;
    }

    if (layout.bilevel) buffer_size = std::max(buffer_size, unpacked);

    out->layout = delivered_layout;
    DecodedImage header;
    header.width = header.full_width = out->full_width;
    header.height = header.full_height = out->full_height;
    header.xres = out->xres;
    header.yres = out->yres;
    header.source = source;
    header.format = out->format;
    header.layout = delivered_layout;
    header.black_white = out->black_white;
    header.coded = out->coded;
    header.reduction = reduction;
    // Moved rather than copied: the blocks may be large.
    header.metadata = std::move(out->metadata);
    jxr::PixelBuffer buffer;
    err = sink.on_header(header, buffer_size, &buffer, sink.data);
    out->metadata = std::move(header.metadata);
    if (Failed(err)) return err;

    if (sink.on_progress != nullptr) {
        const WmpDEMisc& misc = decoder->WMP.wmiDEMisc;
        meter.sink = &sink;
        meter.add_part(0, misc.uImageOffset, misc.uImageByteCount, size);
        if (layout.alpha && decoder->WMP.bHasAlpha)
            meter.add_part(1, misc.uAlphaOffset, misc.uAlphaByteCount, size);
        if (meter.total > 0) {
            watch.on_read = &ProgressMeter::on_read;
            watch.data = &meter;
        }
    }
    // One Copy for the whole image: a second one on the same decoder
    // corrupts the heap, and a partial rectangle gives zeroed rows.
    const PKRect rect = {0, 0, w, h};
    err = converter->Copy(converter.get(), &rect, buffer.get(), static_cast<U32>(stride));
    watch.on_read = nullptr;
    if (Failed(err)) return failed_with(FailureKind::DecodeFailed, err);

    if (plan != nullptr) {
        for (std::size_t r = 0; r < static_cast<std::size_t>(h); ++r) {
            U8* at = buffer.get() + r * stride;
            convert_row(*plan, at, static_cast<std::size_t>(w));
            if (plan->premultiplied) unpremultiply_row(layout, at, static_cast<std::size_t>(w));
            if (delivered_layout.sample != layout.sample)
                narrow_row(layout, at, static_cast<std::size_t>(w));
        }
    }

    if (!layout.bilevel && row != stride) {
        // Forward in r: a row's destination never reaches a row not yet moved.
        for (std::size_t r = 1; r < static_cast<std::size_t>(h); ++r)
            std::memmove(buffer.get() + r * row, buffer.get() + r * stride, row);
    }

    if (layout.bilevel) {
        // Rows of (w + 7) / 8 bytes: Copy wrote the packed rows at that stride.
        unpack_bilevel_in_place(buffer.get(), static_cast<U32>(w), static_cast<U32>(h));
    }

    U8* delivered = buffer.get();
    err = apply_orientation(orientation, pixel_bytes(delivered_layout), &w, &h, &delivered);
    if (Failed(err)) return err;

    out->width = w;
    out->height = h;
    out->reduction = reduction;
    if (plan == nullptr) out->format = *target;
    out->pixels = std::move(buffer);
    return WMP_errSuccess;
}

}  // namespace

Error decode_jxr_from_memory(const U8* bytes, std::size_t size, const DecodeOptions& options,
                             const PixelSink& sink, DecodedImage* out) {
    out->pixels.reset();
    out->failure = DecodeFailure{};
    char* message = nullptr;
    ContainerFacts facts;
    DecodeFailure step;
    const ERR err = decode_steps(bytes, size, options, sink, out, &message, &facts, &step);
    if (Failed(err)) out->failure = explain_failure(bytes, size, facts, step);
    // jxrlib's code ends here: from now on the failure is ours.
    Error error = jxr_error(err);
    if (message != nullptr) {
        error.cause = message;
        g_free(message);
    }
    return error;
}

Error end_decode(const DecodeOptions& options, Error error, DecodedImage* out) {
    // A size the file cannot hold is no lack of memory, though
    // "file-jxr-load" says "Out of memory." for it as it always has.
    if (error.failed() && options.explain_failure && error.cause.empty() &&
        (error.code != ErrorCode::OutOfMemory ||
         out->failure.kind == FailureKind::ImplausibleSize)) {
        if (char* text = failure_message(out->failure)) {
            error.cause = text;
            g_free(text);
        }
    }
    return error;
}

namespace {

// In this process: the caller's own hooks, PKAllocAligned memory.
struct InProcessSink {
    const DecodeOptions* options;

    static void on_progress(U32 step, void* self) {
        const DecodeOptions& options = *static_cast<InProcessSink*>(self)->options;
        options.on_progress(static_cast<double>(step) / kProgressSteps, options.progress_data);
    }

    static ERR on_header(const DecodedImage& header, std::size_t size, jxr::PixelBuffer* buffer,
                         void* self) {
        const DecodeOptions& options = *static_cast<InProcessSink*>(self)->options;
        tell_lost_bit_depth(header.source, options);
        if (options.on_header != nullptr) options.on_header(header, options.data);
        jxr::AlignedBuffer aligned;
        const ERR err = jxr::alloc_aligned(size, &aligned);
        if (Failed(err)) return err;
        *buffer = jxr::pixels_from(std::move(aligned));
        return WMP_errSuccess;
    }
};

}  // namespace

Error begin_decode(const char* filename, DecodedImage* out, FileBytes* file) {
    out->pixels.reset();
    out->failure = DecodeFailure{};
    Error error = read_file_bytes(filename, file);
    if (file->special != SpecialFile::None) {
        out->failure.kind = FailureKind::NotAFile;
        out->failure.value = static_cast<U32>(file->special);
    }
    return error;
}

Error decode_jxr_in_process(const char* filename, const DecodeOptions& options,
                            DecodedImage* out) {
    FileBytes file;
    Error error = begin_decode(filename, out, &file);
    if (error.failed()) return end_decode(options, std::move(error), out);
    InProcessSink in_process{&options};
    const PixelSink sink = {&InProcessSink::on_header,
                            options.on_progress != nullptr ? &InProcessSink::on_progress : nullptr,
                            &in_process};
    return end_decode(options,
                      decode_jxr_from_memory(file.data.get(), file.size, options, sink, out), out);
}
