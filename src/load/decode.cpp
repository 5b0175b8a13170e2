#include "load/decode.h"

#include <glib.h>

#include <array>

#include "common/jxr_holders.h"
#include "common/sizes.h"
#include "load/format_names.h"
#include "load/orientation.h"

namespace {

const char kBitDepthNotice[] =
    "Warning:\nThe image you are loading has a pixel format that is not directly supported by "
    "GIMP. In order to load this image it needs to be converted to a lower bit depth first. "
    "Information will be lost because of this conversion.";

ERR lookup(const PKPixelFormatGUID& format, PKPixelInfo* info) {
    *info = PKPixelInfo{};
    info->pGUIDPixFmt = &format;
    return PixelFormatLookup(info, LOOKUP_FORWARD);
}

U32 le32(const U8* b) {
    return static_cast<U32>(b[0]) | static_cast<U32>(b[1]) << 8 | static_cast<U32>(b[2]) << 16 |
           static_cast<U32>(b[3]) << 24;
}

U32 le16(const U8* b) { return static_cast<U32>(b[0]) | static_cast<U32>(b[1]) << 8; }

// What the container says before jxrlib's decoder reads it.
struct ContainerFacts {
    bool bad_orientation = false;
    bool bad_metadata = false;
    bool has_format = false;
    PKPixelFormatGUID format = {};
};

// The last `n` bytes of an entry's value, inline or where it points; false
// when they are not in the file.
bool value_tail(WMPStream* stream, const U8* entry, U32 n, U8* out) {
    const U32 count = le32(entry + 4);
    if (count < n) return false;
    if (count <= 4) {
        std::memcpy(out, entry + 8 + count - n, n);
        return true;
    }
    const std::uint64_t at = static_cast<std::uint64_t>(le32(entry + 8)) + count - n;
    return at <= 0xFFFFFFFFu && !Failed(stream->SetPos(stream, static_cast<size_t>(at))) &&
           !Failed(stream->Read(stream, out, n));
}

// jxrlib's parser asserts on descriptive metadata of any other shape than
// these, and allocates a value's declared size before reading it: ASCII
// ending in NUL, one rating short, two page-number shorts, and a caption of
// bytes ending in a 16-bit NUL, all within the file.
bool metadata_entry_ok(WMPStream* stream, const U8* entry) {
    const U32 type = le16(entry + 2);
    const U32 count = le32(entry + 4);
    U8 tail[2];
    switch (le16(entry)) {
        case WMP_tagRatingStars:
        case WMP_tagRatingValue:
            return type == WMP_typSHORT && count == 1;
        case WMP_tagPageNumber:
            return type == WMP_typSHORT && count == 2;
        case WMP_tagCaption:
            return (type == WMP_typBYTE || type == WMP_typUNDEFINED) && count % 2 == 0 &&
                   value_tail(stream, entry, 2, tail) && tail[0] == 0 && tail[1] == 0;
        case WMP_tagDocumentName:
        case WMP_tagImageDescription:
        case WMP_tagCameraMake:
        case WMP_tagCameraModel:
        case WMP_tagPageName:
        case WMP_tagSoftware:
        case WMP_tagDateTime:
        case WMP_tagArtist:
        case WMP_tagHostComputer:
        case WMP_tagCopyright:
            return type == WMP_typASCII && value_tail(stream, entry, 1, tail) && tail[0] == 0;
        default:
            return true;
    }
}

// Two container fields make jxrlib's decoder misbehave while it opens the
// file: an orientation of 8 or more ends the process on an assert, and a
// pixel format missing from its table leaves a value it then tests unset.
// So both are looked at first. Whatever this scan cannot read is left for
// the decoder to report. The stream is put back at its start.
ERR scan_container(WMPStream* stream, ContainerFacts* facts) {
    U8 header[8];
    U8 count_bytes[2];
    U32 format_at = 0;
    bool format_found = false;
    std::vector<std::array<U8, 12>> entries;
    if (!Failed(stream->Read(stream, header, sizeof header)) && header[0] == 'I' &&
        header[1] == 'I' && header[2] == WMP_valWMPhotoID &&
        !Failed(stream->SetPos(stream, le32(header + 4))) &&
        !Failed(stream->Read(stream, count_bytes, sizeof count_bytes))) {
        const U32 count = le16(count_bytes);
        std::array<U8, 12> entry;
        for (U32 i = 0; i < count; ++i) {
            if (Failed(stream->Read(stream, entry.data(), entry.size()))) break;
            entries.push_back(entry);
        }
    }
    // Checked once all are read: a value's check moves the stream.
    for (const auto& e : entries) {
        const U32 tag = le16(e.data());
        if (tag == WMP_tagTransformation && le32(e.data() + 8) >= O_MAX)
            facts->bad_orientation = true;
        if (!metadata_entry_ok(stream, e.data())) facts->bad_metadata = true;
        if (tag == WMP_tagPixelFormat && le32(e.data() + 4) == 16) {
            format_at = le32(e.data() + 8);
            format_found = true;
        }
    }
    U8 guid[16];
    if (format_found && !Failed(stream->SetPos(stream, format_at)) &&
        !Failed(stream->Read(stream, guid, sizeof guid))) {
        facts->format.Data1 = le32(guid);
        facts->format.Data2 = static_cast<unsigned short>(le16(guid + 4));
        facts->format.Data3 = static_cast<unsigned short>(le16(guid + 6));
        std::memcpy(facts->format.Data4, guid + 8, 8);
        facts->has_format = true;
    }
    return stream->SetPos(stream, 0);
}

// Whether the coded image and alpha the container points at lie within the
// file. jxrlib's own encoder records the alpha plane's byte count, and its
// transcoder the image's, as the length of the whole file, so that reading
// counts too. A count of 0 declares nothing to check.
bool declared_data_present(const WmpDEMisc& misc, WMPStream* file) {
    struct stat st;
    if (file->fMem || file->state.file.pFile == nullptr ||
        fstat(fileno(file->state.file.pFile), &st) != 0 || !S_ISREG(st.st_mode))
        return true;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const auto present = [size](U32 offset, U32 count) {
        return count == 0 || static_cast<std::uint64_t>(offset) + count <= size || count == size;
    };
    return present(misc.uImageOffset, misc.uImageByteCount) &&
           present(misc.uAlphaOffset, misc.uAlphaByteCount);
}

// The buffer is sized by the container's pixel format, but jxrlib decodes
// by the colour format and bit depth in the codestream's own header; a file
// where the two disagree would have it write rows of another size.
bool codestream_matches_container(const CWMImageInfo& coded, const PKPixelInfo& container) {
    // The codestream says which colour a set bit is; the container's format does not.
    const BITDEPTH_BITS depth = coded.bdBitDepth == BD_1alt ? BD_1 : coded.bdBitDepth;
    return coded.cfColorFormat == container.cfColorFormat && depth == container.bdBitDepth;
}

}  // namespace

ERR choose_target_format(const PKPixelFormatGUID& source, const PKPixelFormatGUID** target) {
    PKPixelInfo info;
    ERR err = lookup(source, &info);
    if (Failed(err)) return err;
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

ERR unpack_bilevel(const U8* packed, U32 width, U32 height, U8** unpacked) {
    *unpacked = nullptr;
    std::size_t size = 0;
    if (!checked_mul(width, height, &size)) return WMP_errOutOfMemory;
    jxr::AlignedBuffer buffer;
    ERR err = jxr::alloc_aligned(size, &buffer);
    if (Failed(err)) return err;

    U8* out = buffer.get();
    const std::size_t in_row = (static_cast<std::size_t>(width) + 7) / 8;
    const U32 whole = width / 8;
    const U32 rest = width % 8;
    for (U32 y = 0; y < height; ++y) {
        const U8* in = packed + y * in_row;
        for (U32 i = 0; i < whole; ++i)
            for (int bit = 7; bit >= 0; --bit) *out++ = (in[i] >> bit) & 1;
        for (U32 i = 0; i < rest; ++i) *out++ = (in[whole] >> (7 - i)) & 1;
    }
    *unpacked = buffer.release();
    return WMP_errSuccess;
}

ERR decode_image(const char* filename, I32* width, I32* height, Float* xres, Float* yres,
                 PKPixelFormatGUID* format, int* black_white, U8** pixels, char** message) {
    *pixels = nullptr;
    *message = nullptr;

    // Declared in creation order, so they go in reverse: converter, decoder
    // (which owns the stream once initialised), factories.
    PKFactory* raw_factory = nullptr;
    ERR err = PKCreateFactory(&raw_factory, PK_SDK_VERSION);
    if (Failed(err)) return err;
    jxr::StreamFactoryPtr stream_factory(raw_factory);

    PKCodecFactory* raw_codecs = nullptr;
    err = PKCreateCodecFactory(&raw_codecs, WMP_SDK_VERSION);
    if (Failed(err)) return err;
    jxr::CodecFactoryPtr codecs(raw_codecs);

    // Opened by content: jxrlib's own opener goes by the name's extension.
    WMPStream* raw_stream = nullptr;
    err = stream_factory->CreateStreamFromFilename(&raw_stream, filename, "rb");
    jxr::StreamPtr stream(raw_stream);
    if (Failed(err)) return err;
    ContainerFacts facts;
    err = scan_container(stream.get(), &facts);
    if (Failed(err)) return err;
    if (facts.bad_orientation || facts.bad_metadata) return WMP_errUnsupportedFormat;
    if (facts.has_format) {
        // The same refusal as for a format the decoder reports, only earlier.
        PKPixelInfo info;
        err = lookup(facts.format, &info);
        if (Failed(err)) {
            *format = facts.format;
            *message = unsupported_format_message(facts.format);
            return err;
        }
    }

    PKImageDecode* raw_decoder = nullptr;
    err = codecs->CreateCodec(&IID_PKImageWmpDecode, reinterpret_cast<void**>(&raw_decoder));
    if (Failed(err)) return err;
    jxr::DecoderPtr decoder(raw_decoder);
    err = decoder->Initialize(decoder.get(), stream.get());
    if (Failed(err)) return err;
    decoder->fStreamOwner = !0;
    WMPStream* file = stream.release();

    // jxrlib decodes a file cut short without complaint, inventing the
    // missing part: the coded data the container declares must be there.
    if (!declared_data_present(decoder->WMP.wmiDEMisc, file)) return WMP_errFileIO;

    // Decode the stored pixels unturned (jxrlib cannot copy rotated ones)
    // and turn them afterwards. GetSize reports the stored size only once
    // the orientation is reset.
    const ORIENTATION orientation = decoder->WMP.wmiI.oOrientation;
    decoder->WMP.wmiI.oOrientation = O_NONE;

    I32 w = 0, h = 0;
    err = decoder->GetSize(decoder.get(), &w, &h);
    if (Failed(err)) return err;
    *width = w;
    *height = h;
    // jxrlib hands sizes of 2^31 or more back as negative or zero.
    if (w <= 0 || h <= 0) return WMP_errOutOfMemory;

    err = decoder->GetResolution(decoder.get(), xres, yres);
    if (Failed(err)) return err;
    PKPixelFormatGUID source;
    err = decoder->GetPixelFormat(decoder.get(), &source);
    if (Failed(err)) return err;
    *format = source;
    *black_white = decoder->WMP.wmiSCP.bBlackWhite;

    PKFormatConverter* raw_converter = nullptr;
    err = codecs->CreateFormatConverter(&raw_converter);
    if (Failed(err)) return err;
    jxr::ConverterPtr converter(raw_converter);

    const PKPixelFormatGUID* target = nullptr;
    err = choose_target_format(source, &target);
    // A null extension: some extensions make the converter swap red and blue.
    if (!Failed(err)) err = converter->Initialize(converter.get(), decoder.get(), nullptr, *target);
    if (Failed(err)) {
        *message = unsupported_format_message(source);
        return err;
    }

    PKPixelInfo source_info, target_info;
    err = lookup(source, &source_info);
    if (Failed(err)) return err;
    if (!codestream_matches_container(decoder->WMP.wmiI, source_info)) return WMP_errFail;
    // The coded colour format must be one jxrlib decodes (5 has no planes and
    // 7 up are external only), and bilevel pixels come only from a grey one:
    // otherwise it asserts or writes through a null plane.
    const COLORFORMAT coded = decoder->WMP.wmiSCP.cfColorFormat;
    if (coded < Y_ONLY || coded > NCOMPONENT || coded == NCOMPONENT - 1 ||
        (source_info.bdBitDepth == BD_1 && coded != Y_ONLY))
        return WMP_errFail;
    err = lookup(*target, &target_info);
    if (Failed(err)) return err;
    if (target_info.cbitUnit < source_info.cbitUnit)
        g_log(nullptr, G_LOG_LEVEL_MESSAGE, "%s", kBitDepthNotice);

    const bool rgba = IsEqualGUID(*target, GUID_PKPixelFormat32bppRGBA);
    const bool bilevel = IsEqualGUID(*target, GUID_PKPixelFormatBlackWhite);
    // Alpha is decoded only when asked for; 2 also decodes planar alpha right.
    decoder->WMP.wmiSCP.uAlphaMode = rgba ? 2 : 0;

    // Copy has the decoder write source rows at this stride and converts
    // them in place, so the buffer must hold the wider of the two formats.
    const std::size_t bits = std::max(source_info.cbitUnit, target_info.cbitUnit);
    std::size_t row_bits = 0, stride = 0, size = 0;
    if (!checked_mul(static_cast<std::size_t>(w), bits, &row_bits) ||
        !checked_add(row_bits, 7, &row_bits))
        return WMP_errOutOfMemory;
    stride = row_bits / 8;
    if (stride > std::numeric_limits<U32>::max() ||
        !checked_mul(static_cast<std::size_t>(h), stride, &size))
        return WMP_errOutOfMemory;

    jxr::AlignedBuffer buffer;
    err = jxr::alloc_aligned(size, &buffer);
    if (Failed(err)) return err;

    // One Copy for the whole image: a second one on the same decoder
    // corrupts the heap, and a partial rectangle gives zeroed rows.
    const PKRect rect = {0, 0, w, h};
    err = converter->Copy(converter.get(), &rect, buffer.get(), static_cast<U32>(stride));
    if (Failed(err)) return err;

    std::size_t bytes_per_pixel = target_info.cbitUnit / 8;
    if (!bilevel && source_info.cbitUnit > target_info.cbitUnit && h >= 2) {
        std::size_t row = 0;
        if (!checked_mul(bytes_per_pixel, static_cast<std::size_t>(w), &row))
            return WMP_errOutOfMemory;
        // Forward in r: a row's destination never reaches a row not yet moved.
        for (std::size_t r = 1; r < static_cast<std::size_t>(h); ++r)
            std::memmove(buffer.get() + r * row, buffer.get() + r * stride, row);
    }

    if (bilevel) {
        U8* expanded = nullptr;
        err = unpack_bilevel(buffer.get(), static_cast<U32>(w), static_cast<U32>(h), &expanded);
        if (Failed(err)) return err;
        buffer.reset(expanded);
        bytes_per_pixel = 1;
    }

    U8* delivered = buffer.release();
    err = apply_orientation(orientation, static_cast<U32>(bytes_per_pixel), &w, &h, &delivered);
    buffer.reset(delivered);
    if (Failed(err)) return err;

    *width = w;
    *height = h;
    *format = *target;
    *pixels = buffer.release();
    return WMP_errSuccess;
}
