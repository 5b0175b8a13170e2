#include "core/decode/decode.h"

#include <glib.h>

#include <array>
#include <cmath>

#include "core/jxr/jxr_holders.h"
#include "core/jxr/sizes.h"
#include "core/decode/decode_core.h"
#include "core/io/file_bytes.h"
#include "core/decode/format_names.h"
#include "core/jxr/memory_stream.h"
#include "core/metadata/metadata_read.h"
#include "core/jxr/neutralised_stream.h"
#include "core/decode/orientation.h"
#include "core/decode/thumbnail.h"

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

// What the container says before jxrlib's decoder reads it, and how much
// of it is there.
struct ContainerFacts {
    U32 directory_at = 0;
    bool directory_read = false;  // its count and every entry
    bool bad_orientation = false;
    U32 orientation = 0;
    bool has_format_entry = false;
    U32 format_at = 0;
    bool has_format = false;
    PKPixelFormatGUID format = {};
    // Where the coded image and planar alpha are said to be, as jxrlib takes them.
    U32 image_offset = 0, image_count = 0, alpha_offset = 0, alpha_count = 0;
    std::vector<ContainerEntry> entries;
    std::vector<U32> neutralise;  // entries jxrlib's decoder must not parse
};

// jxrlib reads containers of versions 0 and 1.
bool has_signature(const U8* bytes, std::size_t size) {
    return size >= 4 && bytes[0] == 'I' && bytes[1] == 'I' && bytes[2] == WMP_valWMPhotoID &&
           bytes[3] <= 1;
}

// Two container fields make jxrlib's decoder misbehave while it opens the
// file: an orientation of 8 or more ends the process on an assert, and a
// pixel format missing from its table leaves a value it then tests unset.
// So both are looked at first, and so are the metadata entries it would
// choke on. Whatever this scan cannot read is left for the decoder to
// report. The stream is put back at its start.
ERR scan_container(WMPStream* stream, ContainerFacts* facts) {
    U8 header[8];
    U8 count_bytes[2];
    if (!Failed(stream->Read(stream, header, sizeof header)) && header[0] == 'I' &&
        header[1] == 'I' && header[2] == WMP_valWMPhotoID) {
        facts->directory_at = le32(header + 4);
        if (!Failed(stream->SetPos(stream, facts->directory_at)) &&
            !Failed(stream->Read(stream, count_bytes, sizeof count_bytes))) {
            const U32 count = le16(count_bytes);
            U8 e[12];
            U32 i = 0;
            for (; i < count; ++i) {
                if (Failed(stream->Read(stream, e, sizeof e))) break;
                facts->entries.push_back({static_cast<U16>(le16(e)), static_cast<U16>(le16(e + 2)),
                                          le32(e + 4), le32(e + 8),
                                          facts->directory_at + 2 + 12 * i});
            }
            facts->directory_read = i == count;
        }
    }
    // Checked once all are read: a value's check moves the stream.
    for (const ContainerEntry& e : facts->entries) {
        if (e.tag == WMP_tagTransformation && e.value >= O_MAX) {
            facts->bad_orientation = true;
            facts->orientation = e.value;
        }
        if (entry_harms_jxrlib(stream, e)) facts->neutralise.push_back(e.at);
        if (e.tag == WMP_tagPixelFormat && e.count == 16) {
            facts->format_at = e.value;
            facts->has_format_entry = true;
        }
        if (e.count == 1) {
            if (e.tag == WMP_tagImageOffset) facts->image_offset = e.value;
            if (e.tag == WMP_tagImageByteCount) facts->image_count = e.value;
            if (e.tag == WMP_tagAlphaOffset) facts->alpha_offset = e.value;
            if (e.tag == WMP_tagAlphaByteCount) facts->alpha_count = e.value;
        }
    }
    U8 guid[16];
    if (facts->has_format_entry && !Failed(stream->SetPos(stream, facts->format_at)) &&
        !Failed(stream->Read(stream, guid, sizeof guid))) {
        facts->format.Data1 = le32(guid);
        facts->format.Data2 = static_cast<unsigned short>(le16(guid + 4));
        facts->format.Data3 = static_cast<unsigned short>(le16(guid + 6));
        std::memcpy(facts->format.Data4, guid + 8, 8);
        facts->has_format = true;
    }
    return stream->SetPos(stream, 0);
}

// Whether `count` bytes of coded data from `offset` lie within the file's
// `size` bytes. jxrlib's own encoder records the alpha plane's byte count,
// and its transcoder the image's, as the length of the whole file, so that
// reading counts too. A count of 0 declares nothing to check.
bool coded_data_present(U32 offset, U32 count, std::size_t size) {
    return count == 0 || static_cast<std::uint64_t>(offset) + count <= size || count == size;
}

// Whether the coded image and alpha the container points at lie within the file.
bool declared_data_present(const WmpDEMisc& misc, std::size_t size) {
    return coded_data_present(misc.uImageOffset, misc.uImageByteCount, size) &&
           coded_data_present(misc.uAlphaOffset, misc.uAlphaByteCount, size);
}

// What made a decode of the file's `size` bytes fail: the file's shape as
// far as the container scan shows it first, else what the failing step found.
DecodeFailure explain_failure(const U8* bytes, std::size_t size, const ContainerFacts& facts,
                              const DecodeFailure& step) {
    static const U8 kSignature[3] = {'I', 'I', WMP_valWMPhotoID};
    DecodeFailure f;
    if (size == 0) {
        f.kind = FailureKind::EmptyFile;
    } else if (size < 4 && std::memcmp(bytes, kSignature, size) == 0) {
        f.kind = FailureKind::HeaderCut;
    } else if (!has_signature(bytes, size)) {
        f.kind = FailureKind::NotJpegXr;
        f.first_count = static_cast<U32>(std::min<std::size_t>(size, 4));
        for (U32 i = 0; i < f.first_count; ++i)
            f.first_bytes |= static_cast<U32>(bytes[i]) << (24 - 8 * i);
    } else if (size >= 8 && facts.directory_at > size) {
        f.kind = FailureKind::HeaderPastEnd;
        f.begins = facts.directory_at;
    } else if (!facts.directory_read) {
        f.kind = FailureKind::HeaderCut;
    } else if (facts.has_format_entry && !facts.has_format) {
        f.kind = facts.format_at > size ? FailureKind::HeaderPastEnd : FailureKind::HeaderCut;
        f.begins = facts.format_at;
    } else if (!coded_data_present(facts.image_offset, facts.image_count, size)) {
        f.kind = FailureKind::ImageDataCut;
        f.begins = facts.image_offset;
        f.declared = facts.image_count;
    } else if (!coded_data_present(facts.alpha_offset, facts.alpha_count, size)) {
        f.kind = FailureKind::AlphaDataCut;
        f.begins = facts.alpha_offset;
        f.declared = facts.alpha_count;
    } else {
        f = step;
    }
    f.file_size = size;
    return f;
}

// The buffer is sized by the container's pixel format, but jxrlib decodes
// by the colour format and bit depth in the codestream's own header; a file
// where the two disagree would have it write rows of another size.
bool codestream_matches_container(const CWMImageInfo& coded, const PKPixelInfo& container) {
    // The codestream says which colour a set bit is; the container's format does not.
    const BITDEPTH_BITS depth = coded.bdBitDepth == BD_1alt ? BD_1 : coded.bdBitDepth;
    return coded.cfColorFormat == container.cfColorFormat && depth == container.bdBitDepth;
}

// How a row decoded in `decode_as` becomes a row of the delivered layout.
enum class RowConversion {
    None,
    KeepFirst,        // the first channels of each pixel, samples as they are (pad dropped)
    SwapRedBlue,      // B G R A to R G B A, 8-bit
    Fixed16ToFloat,   // s2.13 fixed point to float
    Fixed32ToDouble,  // s7.24 fixed point to double
    RgbeToFloat,      // shared-exponent RGBE to float RGB
    Rgb101010ToU16,   // 10-bit samples packed in 32 bits to the full 16-bit range
};

// What the full-precision path does with one source format.
struct PrecisePlan {
    const PKPixelFormatGUID* source;
    const PKPixelFormatGUID* decode_as;  // what jxrlib's converter delivers
    RowConversion conversion;
    U32 in_channels;  // samples per pixel of decode_as
    bool premultiplied;
    PixelLayout layout;
};

constexpr PixelLayout layout_of(SampleType sample, U32 channels, bool alpha, bool grey,
                                bool linear, bool cmyk = false) {
    PixelLayout l;
    l.sample = sample;
    l.channels = channels;
    l.alpha = alpha;
    l.grey = grey;
    l.linear = linear;
    l.cmyk = cmyk;
    return l;
}

using ST = SampleType;
using RC = RowConversion;
constexpr bool kLinear = true;
constexpr bool kGamma = false;

// The formats whose values need more than the narrow layouts hold, or that
// those cannot take at all. Formats not listed here and not refused load
// exactly as the narrow path loads them.
const PrecisePlan kPrecisePlans[] = {
    // 8-bit samples the narrow path has no conversion for.
    {&GUID_PKPixelFormat32bppRGB, &GUID_PKPixelFormat32bppRGB, RC::KeepFirst, 4, false,
     layout_of(ST::U8, 3, false, false, kGamma)},
    {&GUID_PKPixelFormat32bppPRGBA, &GUID_PKPixelFormat32bppPRGBA, RC::None, 4, true,
     layout_of(ST::U8, 4, true, false, kGamma)},
    {&GUID_PKPixelFormat32bppPBGRA, &GUID_PKPixelFormat32bppPBGRA, RC::SwapRedBlue, 4, true,
     layout_of(ST::U8, 4, true, false, kGamma)},
    // 16-bit integers, on the same curve as 8-bit.
    {&GUID_PKPixelFormat48bppRGB, &GUID_PKPixelFormat48bppRGB, RC::None, 3, false,
     layout_of(ST::U16, 3, false, false, kGamma)},
    {&GUID_PKPixelFormat64bppRGBA, &GUID_PKPixelFormat64bppRGBA, RC::None, 4, false,
     layout_of(ST::U16, 4, true, false, kGamma)},
    {&GUID_PKPixelFormat64bppPRGBA, &GUID_PKPixelFormat64bppPRGBA, RC::None, 4, true,
     layout_of(ST::U16, 4, true, false, kGamma)},
    {&GUID_PKPixelFormat16bppGray, &GUID_PKPixelFormat16bppGray, RC::None, 1, false,
     layout_of(ST::U16, 1, false, true, kGamma)},
    {&GUID_PKPixelFormat32bppRGB101010, &GUID_PKPixelFormat32bppRGB101010, RC::Rgb101010ToU16, 1,
     false, layout_of(ST::U16, 3, false, false, kGamma)},
    // Half floats, linear.
    {&GUID_PKPixelFormat48bppRGBHalf, &GUID_PKPixelFormat48bppRGBHalf, RC::None, 3, false,
     layout_of(ST::Half, 3, false, false, kLinear)},
    {&GUID_PKPixelFormat64bppRGBHalf, &GUID_PKPixelFormat64bppRGBHalf, RC::KeepFirst, 4, false,
     layout_of(ST::Half, 3, false, false, kLinear)},
    {&GUID_PKPixelFormat64bppRGBAHalf, &GUID_PKPixelFormat64bppRGBAHalf, RC::None, 4, false,
     layout_of(ST::Half, 4, true, false, kLinear)},
    {&GUID_PKPixelFormat16bppGrayHalf, &GUID_PKPixelFormat16bppGrayHalf, RC::None, 1, false,
     layout_of(ST::Half, 1, false, true, kLinear)},
    // Floats, linear.
    {&GUID_PKPixelFormat96bppRGBFloat, &GUID_PKPixelFormat96bppRGBFloat, RC::None, 3, false,
     layout_of(ST::Float, 3, false, false, kLinear)},
    {&GUID_PKPixelFormat128bppRGBFloat, &GUID_PKPixelFormat128bppRGBFloat, RC::KeepFirst, 4, false,
     layout_of(ST::Float, 3, false, false, kLinear)},
    {&GUID_PKPixelFormat128bppRGBAFloat, &GUID_PKPixelFormat128bppRGBAFloat, RC::None, 4, false,
     layout_of(ST::Float, 4, true, false, kLinear)},
    {&GUID_PKPixelFormat128bppPRGBAFloat, &GUID_PKPixelFormat128bppPRGBAFloat, RC::None, 4, true,
     layout_of(ST::Float, 4, true, false, kLinear)},
    {&GUID_PKPixelFormat32bppGrayFloat, &GUID_PKPixelFormat32bppGrayFloat, RC::None, 1, false,
     layout_of(ST::Float, 1, false, true, kLinear)},
    // s2.13 fixed point: every value is a float.
    {&GUID_PKPixelFormat48bppRGBFixedPoint, &GUID_PKPixelFormat48bppRGBFixedPoint,
     RC::Fixed16ToFloat, 3, false, layout_of(ST::Float, 3, false, false, kLinear)},
    {&GUID_PKPixelFormat64bppRGBFixedPoint, &GUID_PKPixelFormat64bppRGBFixedPoint,
     RC::Fixed16ToFloat, 4, false, layout_of(ST::Float, 3, false, false, kLinear)},
    {&GUID_PKPixelFormat64bppRGBAFixedPoint, &GUID_PKPixelFormat64bppRGBAFixedPoint,
     RC::Fixed16ToFloat, 4, false, layout_of(ST::Float, 4, true, false, kLinear)},
    {&GUID_PKPixelFormat16bppGrayFixedPoint, &GUID_PKPixelFormat16bppGrayFixedPoint,
     RC::Fixed16ToFloat, 1, false, layout_of(ST::Float, 1, false, true, kLinear)},
    // s7.24 fixed point: 31 significant bits, more than a float's 24.
    {&GUID_PKPixelFormat96bppRGBFixedPoint, &GUID_PKPixelFormat96bppRGBFixedPoint,
     RC::Fixed32ToDouble, 3, false, layout_of(ST::Double, 3, false, false, kLinear)},
    {&GUID_PKPixelFormat128bppRGBFixedPoint, &GUID_PKPixelFormat128bppRGBFixedPoint,
     RC::Fixed32ToDouble, 4, false, layout_of(ST::Double, 3, false, false, kLinear)},
    {&GUID_PKPixelFormat128bppRGBAFixedPoint, &GUID_PKPixelFormat128bppRGBAFixedPoint,
     RC::Fixed32ToDouble, 4, false, layout_of(ST::Double, 4, true, false, kLinear)},
    {&GUID_PKPixelFormat32bppGrayFixedPoint, &GUID_PKPixelFormat32bppGrayFixedPoint,
     RC::Fixed32ToDouble, 1, false, layout_of(ST::Double, 1, false, true, kLinear)},
    {&GUID_PKPixelFormat32bppRGBE, &GUID_PKPixelFormat32bppRGBE, RC::RgbeToFloat, 4, false,
     layout_of(ST::Float, 3, false, false, kLinear)},
    // CMYK ink amounts, converted to RGB by the host's colour engine.
    {&GUID_PKPixelFormat32bppCMYK, &GUID_PKPixelFormat32bppCMYK, RC::None, 4, false,
     layout_of(ST::U8, 4, false, false, kGamma, true)},
    {&GUID_PKPixelFormat40bppCMYKAlpha, &GUID_PKPixelFormat40bppCMYKAlpha, RC::None, 5, false,
     layout_of(ST::U8, 5, true, false, kGamma, true)},
    {&GUID_PKPixelFormat64bppCMYK, &GUID_PKPixelFormat64bppCMYK, RC::None, 4, false,
     layout_of(ST::U16, 4, false, false, kGamma, true)},
    {&GUID_PKPixelFormat80bppCMYKAlpha, &GUID_PKPixelFormat80bppCMYKAlpha, RC::None, 5, false,
     layout_of(ST::U16, 5, true, false, kGamma, true)},
};

const PrecisePlan* precise_plan_for(const PKPixelFormatGUID& source) {
    for (const PrecisePlan& p : kPrecisePlans)
        if (IsEqualGUID(*p.source, source)) return &p;
    return nullptr;
}

// The layout of one of the four narrow targets.
PixelLayout narrow_layout(const PKPixelFormatGUID& target) {
    if (IsEqualGUID(target, GUID_PKPixelFormat32bppRGBA))
        return layout_of(ST::U8, 4, true, false, kGamma);
    if (IsEqualGUID(target, GUID_PKPixelFormat8bppGray))
        return layout_of(ST::U8, 1, false, true, kGamma);
    if (IsEqualGUID(target, GUID_PKPixelFormatBlackWhite)) {
        PixelLayout l = layout_of(ST::U8, 1, false, true, kGamma);
        l.bilevel = true;
        return l;
    }
    return layout_of(ST::U8, 3, false, false, kGamma);
}

// jxrlib's decoder steps from row to row in units of its sample words
// (stride / 2 for 16-bit samples, stride / 4 for 32-bit and 10-bit ones),
// so a stride that is not a multiple of the word puts every row after the
// first in the wrong place.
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
        case BD_10:
            return 4;
        default:
            return 1;
    }
}

template <typename T>
T load_at(const U8* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void store_at(U8* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Converts one row in place. Pixels are read whole before their result is
// written; widening runs from the last pixel, narrowing from the first, so
// no pixel is overwritten before it is read.
template <typename In, typename Out, typename F>
void convert_row_samples(U8* row, std::size_t width, U32 in_channels, U32 out_channels, F f) {
    const std::size_t in_px = sizeof(In) * in_channels;
    const std::size_t out_px = sizeof(Out) * out_channels;
    In in[8];
    const auto one = [&](std::size_t x) {
        for (U32 c = 0; c < in_channels; ++c) in[c] = load_at<In>(row + x * in_px + c * sizeof(In));
        for (U32 c = 0; c < out_channels; ++c) store_at<Out>(row + x * out_px + c * sizeof(Out), f(in[c]));
    };
    if (out_px > in_px) {
        for (std::size_t x = width; x-- > 0;) one(x);
    } else {
        for (std::size_t x = 0; x < width; ++x) one(x);
    }
}

template <typename T>
void keep_first_channels(U8* row, std::size_t width, U32 in_channels, U32 out_channels) {
    convert_row_samples<T, T>(row, width, in_channels, out_channels, [](T v) { return v; });
}

void convert_row(const PrecisePlan& plan, U8* row, std::size_t width) {
    const U32 out = plan.layout.channels;
    switch (plan.conversion) {
        case RC::None:
            return;
        case RC::KeepFirst:
            switch (sample_bytes(plan.layout.sample)) {
                case 1: return keep_first_channels<U8>(row, width, plan.in_channels, out);
                case 2: return keep_first_channels<U16>(row, width, plan.in_channels, out);
                default: return keep_first_channels<U32>(row, width, plan.in_channels, out);
            }
        case RC::SwapRedBlue:
            for (std::size_t x = 0; x < width; ++x) std::swap(row[4 * x], row[4 * x + 2]);
            return;
        case RC::Fixed16ToFloat:
            return convert_row_samples<I16, float>(row, width, plan.in_channels, out,
                                                   [](I16 v) { return v / 8192.0f; });
        case RC::Fixed32ToDouble:
            return convert_row_samples<I32, double>(row, width, plan.in_channels, out,
                                                    [](I32 v) { return v / 16777216.0; });
        case RC::RgbeToFloat:
            // Four bytes in, three floats out: always widening, from the end.
            for (std::size_t x = width; x-- > 0;) {
                U8 p[4];
                std::memcpy(p, row + 4 * x, 4);
                for (int c = 0; c < 3; ++c)
                    store_at<float>(row + 12 * x + 4 * c,
                                    p[3] == 0 ? 0.0f : std::ldexp(static_cast<float>(p[c]), p[3] - 136));
            }
            return;
        case RC::Rgb101010ToU16:
            for (std::size_t x = width; x-- > 0;) {
                const U32 v = load_at<U32>(row + 4 * x);
                for (int c = 0; c < 3; ++c) {
                    const U32 s = (v >> (20 - 10 * c)) & 0x3FF;
                    store_at<U16>(row + 6 * x + 2 * c, static_cast<U16>((s * 65535 + 511) / 1023));
                }
            }
            return;
    }
}

// Straight alpha from premultiplied samples; a zero alpha gives zero colour.
void unpremultiply_row(const PixelLayout& layout, U8* row, std::size_t width) {
    for (std::size_t x = 0; x < width; ++x) {
        switch (layout.sample) {
            case ST::U8: {
                U8* p = row + 4 * x;
                const U32 a = p[3];
                for (int c = 0; c < 3; ++c)
                    p[c] = a == 0 ? 0 : static_cast<U8>(std::min<U32>(255, (p[c] * 255u + a / 2) / a));
                break;
            }
            case ST::U16: {
                U8* p = row + 8 * x;
                const std::uint64_t a = load_at<U16>(p + 6);
                for (int c = 0; c < 3; ++c) {
                    const std::uint64_t v = load_at<U16>(p + 2 * c);
                    store_at<U16>(p + 2 * c, a == 0 ? 0
                                                    : static_cast<U16>(std::min<std::uint64_t>(
                                                          65535, (v * 65535 + a / 2) / a)));
                }
                break;
            }
            default: {
                U8* p = row + 16 * x;
                const float a = load_at<float>(p + 12);
                for (int c = 0; c < 3; ++c)
                    store_at<float>(p + 4 * c, a == 0.0f ? 0.0f : load_at<float>(p + 4 * c) / a);
                break;
            }
        }
    }
}

// The fields of a codestream header that decide where jxrlib writes.
struct CodedPlane {
    U32 colour = 0;
    U32 depth = 0;
    U32 width = 0;  // decoded size, after the window
    U32 height = 0;
    U32 top = 0;  // window margins that shift the decoded rows
    U32 left = 0;
};

// Reads bits from the most significant end, as jxrlib's header parser
// does, fetching bytes from the stream as they are needed.
struct BitReader {
    WMPStream* stream;
    U8 byte = 0;
    U32 left = 0;  // bits of `byte` not yet taken
    bool ok = true;
    U32 take(U32 n) {
        U32 v = 0;
        for (U32 i = 0; i < n && ok; ++i) {
            if (left == 0) {
                ok = !Failed(stream->Read(stream, &byte, 1));
                left = 8;
            }
            v = v << 1 | ((byte >> --left) & 1);
        }
        return ok ? v : 0;
    }
};

// Parses the header of the codestream at `offset` as jxrlib's ReadWMIHeader
// does; false when it cannot be read. The stream is put back where it was.
bool read_coded_plane(WMPStream* stream, U32 offset, CodedPlane* plane) {
    std::size_t pos = 0;
    U8 signature[8];
    if (Failed(stream->GetPos(stream, &pos)) || Failed(stream->SetPos(stream, offset)) ||
        Failed(stream->Read(stream, signature, sizeof signature)) ||
        std::memcmp(signature, "WMPHOTO", 8) != 0) {
        stream->SetPos(stream, pos);
        return false;
    }
    BitReader r{stream};
    r.take(8);  // version
    const bool tiling = r.take(1) != 0;
    r.take(1 + 3 + 1 + 2);  // bitstream format, orientation, index table, overlap
    const bool short_header = r.take(1) != 0;
    r.take(1);  // long words
    const bool windowing = r.take(1) != 0;
    r.take(1);  // trimmed flexbits
    const bool stretch = r.take(1) != 0;
    r.take(3);  // red-blue swap, reserved, alpha
    plane->colour = r.take(4);
    plane->depth = r.take(4);
    if (plane->depth == BD_1alt) plane->depth = BD_1;
    const U32 size_bits = short_header ? 16 : 32;
    const std::uint64_t width = std::uint64_t{r.take(size_bits)} + 1;
    const std::uint64_t height = std::uint64_t{r.take(size_bits)} + 1;
    U32 tiles_v = 0, tiles_h = 0;
    if (tiling) {
        tiles_v = r.take(12);
        tiles_h = r.take(12);
    }
    for (U32 i = 0; i < tiles_v + tiles_h; ++i) r.take(short_header ? 8 : 16);
    if (stretch)
        for (U32 i = 0; i < (tiles_v + 1) * (tiles_h + 1) && r.ok; ++i) r.take(8);
    U32 top = 0, left = 0, bottom = 0, right = 0;
    if (windowing) {
        top = r.take(6);
        left = r.take(6);
        bottom = r.take(6);
        right = r.take(6);
    } else {
        right = (16 - width % 16) % 16;
        bottom = (16 - height % 16) % 16;
    }
    if (Failed(stream->SetPos(stream, pos)) || !r.ok) return false;
    std::uint64_t w = width, h = height;
    if ((width + left + right) % 16 != 0 || (height + top + bottom) % 16 != 0) {
        if (width <= right || height <= bottom) return false;
        w -= right;
        h -= bottom;
    }
    plane->width = static_cast<U32>(std::min<std::uint64_t>(w, 0xFFFFFFFFu));
    plane->height = static_cast<U32>(std::min<std::uint64_t>(h, 0xFFFFFFFFu));
    plane->top = top;
    plane->left = left;
    return true;
}

// jxrlib decodes a planar alpha channel by its own codestream header into
// the buffer sized for the image: a plane of another depth or size writes
// past it. It must be grey, of the image's depth, size and window.
bool alpha_plane_matches_image(WMPStream* stream, const WmpDEMisc& misc) {
    CodedPlane image, alpha;
    return read_coded_plane(stream, misc.uImageOffset, &image) &&
           read_coded_plane(stream, misc.uAlphaOffset, &alpha) && alpha.colour == Y_ONLY &&
           alpha.depth == image.depth && alpha.width == image.width &&
           alpha.height == image.height && alpha.top == image.top && alpha.left == image.left;
}

// jxrlib's narrowing of linear scRGB colour to 8-bit sRGB, clipped to [0, 1].
U8 linear_to_srgb_u8(double v) {
    if (!(v > 0)) return 0;
    if (v <= 0.0031308) return static_cast<U8>(255.0f * static_cast<float>(v) * 12.92f + 0.5f);
    if (v < 1.0)
        return static_cast<U8>(
            255.0f * (1.055f * static_cast<float>(std::pow(v, 1.0 / 2.4)) - 0.055f) + 0.5f);
    return 255;
}

// Samples already on the 8-bit curve (and alpha), clipped to [0, 1].
U8 unit_to_u8(double v) {
    if (!(v > 0)) return 0;
    return v < 1.0 ? static_cast<U8>(255.0f * static_cast<float>(v) + 0.5f) : 255;
}

float half_to_float(U16 h) {
    const int exponent = (h >> 10) & 0x1F;
    const int mantissa = h & 0x3FF;
    float v;
    if (exponent == 0)
        v = std::ldexp(static_cast<float>(mantissa), -24);
    else if (exponent == 31)
        v = mantissa != 0 ? NAN : INFINITY;
    else
        v = std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
    return (h & 0x8000) != 0 ? -v : v;
}

// One row of `layout` (wider than 8 bits) narrowed in place to 8-bit
// samples the way jxrlib's converters narrow: 16-bit integers shifted, linear
// values through the sRGB curve, alpha scaled.
void narrow_row(const PixelLayout& layout, U8* row, std::size_t width) {
    const U32 channels = layout.channels;
    const std::size_t in_sample = sample_bytes(layout.sample);
    for (std::size_t i = 0; i < width * channels; ++i) {
        const U8* at = row + i * in_sample;
        const bool alpha = layout.alpha && i % channels == channels - 1;
        double v = 0;
        switch (layout.sample) {
            case ST::U8: row[i] = *at; continue;
            case ST::U16: row[i] = static_cast<U8>(load_at<U16>(at) >> 8); continue;
            case ST::Half: v = half_to_float(load_at<U16>(at)); break;
            case ST::Float: v = load_at<float>(at); break;
            case ST::Double: v = load_at<double>(at); break;
        }
        row[i] = layout.linear && !alpha ? linear_to_srgb_u8(v) : unit_to_u8(v);
    }
}

// Whether jxrlib decodes a file of this format right at reduced sizes: it
// repeats rows of 1-bit pixels, saturates RGBE at 1/2 and garbles CMYK.
bool decodes_reduced(const PKPixelInfo& source) {
    return source.bdBitDepth != BD_1 && source.cfColorFormat != CF_RGBE &&
           source.cfColorFormat != CMYK;
}

// Whether `format` is one of the four 8-bit layouts the narrow path delivers.
bool is_narrow_target(const PKPixelFormatGUID& format) {
    return IsEqualGUID(format, GUID_PKPixelFormat24bppRGB) ||
           IsEqualGUID(format, GUID_PKPixelFormat32bppRGBA) ||
           IsEqualGUID(format, GUID_PKPixelFormat8bppGray) ||
           IsEqualGUID(format, GUID_PKPixelFormatBlackWhite);
}

}  // namespace

bool holds_linear_samples(const PKPixelFormatGUID& format) {
    const PrecisePlan* plan = precise_plan_for(format);
    return plan != nullptr && plan->layout.linear;
}

U32 sample_bytes(SampleType sample) {
    switch (sample) {
        case ST::U8: return 1;
        case ST::U16:
        case ST::Half: return 2;
        case ST::Float: return 4;
        case ST::Double: return 8;
    }
    return 1;
}

U32 pixel_bytes(const PixelLayout& layout) { return sample_bytes(layout.sample) * layout.channels; }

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
    std::memcpy(buffer.get(), packed, (static_cast<std::size_t>(width) + 7) / 8 * height);
    unpack_bilevel_in_place(buffer.get(), width, height);
    *unpacked = buffer.release();
    return WMP_errSuccess;
}

namespace {

// What a decode of `source` with `options` asks jxrlib's converter for,
// and what becomes of it. A preview decodes in the file's own format
// (jxrlib's converters fail at reduced sizes) and narrows afterwards;
// formats without a plan go through the narrow path at full size.
struct LayoutChoice {
    bool own_format = false;
    const PrecisePlan* plan = nullptr;  // null: one of the narrow targets
    const PKPixelFormatGUID* target = nullptr;
    PixelLayout layout;     // what the rows hold after our own conversion
    PixelLayout delivered;  // what is handed over: a preview is always 8-bit
};

ERR choose_layout(const PKPixelFormatGUID& source, const DecodeOptions& options,
                  LayoutChoice* choice) {
    const bool full = options.depth == DecodeDepth::Full;
    const bool thumbnail = options.thumbnail_size > 0;
    choice->own_format = thumbnail && is_narrow_target(source);
    choice->plan =
        full || (thumbnail && !choice->own_format) ? precise_plan_for(source) : nullptr;
    ERR err = WMP_errSuccess;
    if (choice->plan != nullptr)
        choice->target = choice->plan->decode_as;
    else
        err = choose_target_format(source, &choice->target);
    if (Failed(err)) return err;
    choice->layout = choice->plan != nullptr ? choice->plan->layout : narrow_layout(*choice->target);
    choice->delivered = choice->layout;
    if (thumbnail && choice->layout.sample != ST::U8) {
        choice->delivered.sample = ST::U8;
        choice->delivered.linear = false;
    }
    return WMP_errSuccess;
}

}  // namespace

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

void log_lost_bit_depth(const PKPixelFormatGUID& source, const DecodeOptions& options) {
    // Only the narrow path loses bits; full precision keeps them all, and a
    // preview is no reason to tell the user.
    LayoutChoice choice;
    PKPixelInfo source_info, target_info;
    if (options.depth == DecodeDepth::Full || options.thumbnail_size > 0 ||
        Failed(choose_layout(source, options, &choice)) || Failed(lookup(source, &source_info)) ||
        Failed(lookup(*choice.target, &target_info)))
        return;
    if (target_info.cbitUnit < source_info.cbitUnit)
        g_log(nullptr, G_LOG_LEVEL_MESSAGE, "%s", kBitDepthNotice);
}

void unpack_bilevel_in_place(U8* buffer, U32 width, U32 height) {
    const std::size_t w = width;
    const std::size_t in_row = (w + 7) / 8;
    // From the last pixel back: a pixel's byte never lies before the packed
    // byte it comes from, and a packed byte is read before anything lands on it.
    for (std::size_t y = height; y-- > 0;)
        for (std::size_t x = w; x-- > 0;)
            buffer[y * w + x] = (buffer[y * in_row + x / 8] >> (7 - x % 8)) & 1;
}

namespace {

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
        err = lookup(facts.format, &info);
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

    err = decoder->GetResolution(decoder.get(), &out->xres, &out->yres);
    if (Failed(err)) return failed_with(FailureKind::HeaderRefused, err);
    PKPixelFormatGUID source;
    err = decoder->GetPixelFormat(decoder.get(), &source);
    if (Failed(err)) return failed_with(FailureKind::HeaderRefused, err);
    out->source = out->format = source;
    out->black_white = decoder->WMP.wmiSCP.bBlackWhite;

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
    err = lookup(source, &source_info);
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
    err = lookup(*target, &target_info);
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
                                  decodes_reduced(source_info)
                              ? thumbnail_reduction(w, h, options.thumbnail_size)
                              : 1;
    if (reduction > 1) {
        const I32 r = static_cast<I32>(reduction);
        w = (w + r - 1) / r;
        h = (h + r - 1) / r;
        CWMImageInfo& info = decoder->WMP.wmiI;
        info.cThumbnailWidth = info.cROIWidth = static_cast<size_t>(w);
        info.cThumbnailHeight = info.cROIHeight = static_cast<size_t>(h);
        info.cROILeftX = info.cROITopY = 0;
        if (!fits(w, h)) return WMP_errOutOfMemory;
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

ERR decode_jxr_from_memory(const U8* bytes, std::size_t size, const DecodeOptions& options,
                           const PixelSink& sink, DecodedImage* out, char** message) {
    out->pixels.reset();
    out->failure = DecodeFailure{};
    *message = nullptr;
    ContainerFacts facts;
    DecodeFailure step;
    const ERR err = decode_steps(bytes, size, options, sink, out, message, &facts, &step);
    if (Failed(err)) out->failure = explain_failure(bytes, size, facts, step);
    return err;
}

ERR end_decode(const DecodeOptions& options, ERR err, DecodedImage* out, char** message) {
    if (Failed(err) && options.explain_failure && *message == nullptr &&
        err != WMP_errOutOfMemory)
        *message = failure_message(out->failure);
    return err;
}

namespace {

// In this process: the notice, the caller's own hooks, PKAllocAligned memory.
struct InProcessSink {
    const DecodeOptions* options;

    static void on_progress(U32 step, void* self) {
        const DecodeOptions& options = *static_cast<InProcessSink*>(self)->options;
        options.on_progress(static_cast<double>(step) / kProgressSteps, options.progress_data);
    }

    static ERR on_header(const DecodedImage& header, std::size_t size, jxr::PixelBuffer* buffer,
                         void* self) {
        const DecodeOptions& options = *static_cast<InProcessSink*>(self)->options;
        log_lost_bit_depth(header.source, options);
        if (options.on_header != nullptr) options.on_header(header, options.data);
        jxr::AlignedBuffer aligned;
        const ERR err = jxr::alloc_aligned(size, &aligned);
        if (Failed(err)) return err;
        *buffer = jxr::pixels_from(std::move(aligned));
        return WMP_errSuccess;
    }
};

}  // namespace

ERR begin_decode(const char* filename, DecodedImage* out, char** message, FileBytes* file) {
    out->pixels.reset();
    out->failure = DecodeFailure{};
    *message = nullptr;
    return read_file_bytes(filename, file);
}

ERR decode_jxr_in_process(const char* filename, const DecodeOptions& options, DecodedImage* out,
                          char** message) {
    FileBytes file;
    const ERR err = begin_decode(filename, out, message, &file);
    if (Failed(err)) return end_decode(options, err, out, message);
    InProcessSink in_process{&options};
    const PixelSink sink = {&InProcessSink::on_header,
                            options.on_progress != nullptr ? &InProcessSink::on_progress : nullptr,
                            &in_process};
    return end_decode(options,
                      decode_jxr_from_memory(file.data.get(), file.size, options, sink, out, message),
                      out, message);
}

ERR decode_image(const char* filename, I32* width, I32* height, Float* xres, Float* yres,
                 PKPixelFormatGUID* format, int* black_white, U8** pixels, char** message) {
    *pixels = nullptr;
    DecodedImage image;
    image.width = *width;
    image.height = *height;
    image.xres = *xres;
    image.yres = *yres;
    image.black_white = *black_white;
    const ERR err = decode_jxr_in_process(filename, DecodeOptions{}, &image, message);
    // The out-parameters get what the decoder reported, as far as it got.
    *width = image.width;
    *height = image.height;
    *xres = image.xres;
    *yres = image.yres;
    *black_white = image.black_white;
    // An all-zero format: the decoder never got as far as reporting one.
    if (!IsEqualGUID(image.format, PKPixelFormatGUID{})) *format = image.format;
    if (Failed(err)) return err;
    *pixels = image.pixels.release();
    return err;
}
