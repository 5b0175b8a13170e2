// SPDX-License-Identifier: GPL-3.0-or-later
// The container scan: reading the directory and codestream headers, and the checks on them.
#include "core/decode/container_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/io/little_endian.h"

namespace {

// Whether `count` bytes of coded data from `offset` lie within the file's
// `size` bytes. jxrlib's own encoder records the alpha plane's byte count,
// and its transcoder the image's, as the length of the whole file, so that
// reading counts too. A count of 0 declares nothing to check.
bool coded_data_present(U32 offset, U32 count, std::size_t size) {
    return count == 0 || static_cast<std::uint64_t>(offset) + count <= size || count == size;
}

// The fields of a codestream header that decide where jxrlib writes.
struct CodedPlane {
    U32 colour = 0;
    U32 depth = 0;
    U32 width = 0;  // decoded size, after the window
    U32 height = 0;
    U32 top = 0;  // window margins that shift the decoded rows
    U32 left = 0;
    U32 orientation = 0;  // the codestream's own (jxrlib's transcoder records its turns here)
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
    r.take(1);  // bitstream format
    plane->orientation = r.take(3);
    r.take(1 + 2);  // index table, overlap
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

}  // namespace

bool has_signature(const U8* bytes, std::size_t size) {
    return size >= 4 && bytes[0] == 'I' && bytes[1] == 'I' && bytes[2] == WMP_valWMPhotoID &&
           bytes[3] <= 1;
}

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
    bool has_width = false, has_height = false;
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
        if (e.count == 1 && (e.tag == WMP_tagImageWidth || e.tag == WMP_tagImageHeight) &&
            (e.type == WMP_typSHORT || e.type == WMP_typLONG)) {
            // A short value sits in the entry's first two bytes.
            const U32 value = e.type == WMP_typSHORT ? e.value & 0xFFFF : e.value;
            if (e.tag == WMP_tagImageWidth) {
                facts->width = value;
                has_width = true;
            } else {
                facts->height = value;
                has_height = true;
            }
        }
        if (e.count == 1) {
            if (e.tag == WMP_tagImageOffset) facts->image_offset = e.value;
            if (e.tag == WMP_tagImageByteCount) facts->image_count = e.value;
            if (e.tag == WMP_tagAlphaOffset) facts->alpha_offset = e.value;
            if (e.tag == WMP_tagAlphaByteCount) facts->alpha_count = e.value;
        }
    }
    facts->has_size = has_width && has_height;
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

bool declared_data_present(const WmpDEMisc& misc, std::size_t size) {
    return coded_data_present(misc.uImageOffset, misc.uImageByteCount, size) &&
           coded_data_present(misc.uAlphaOffset, misc.uAlphaByteCount, size);
}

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

bool codestream_matches_container(const CWMImageInfo& coded, const PKPixelInfo& container) {
    // The codestream says which colour a set bit is; the container's format does not.
    const BITDEPTH_BITS depth = coded.bdBitDepth == BD_1alt ? BD_1 : coded.bdBitDepth;
    return coded.cfColorFormat == container.cfColorFormat && depth == container.bdBitDepth;
}

bool coded_size_matches_container(WMPStream* stream, const ContainerFacts& facts, U32 width,
                                  U32 height, ORIENTATION orientation) {
    if (!facts.has_size || (facts.width == width && facts.height == height)) return true;
    if (facts.width != height || facts.height != width) return false;
    CodedPlane image;
    return (orientation & 4) != 0 ||
           (read_coded_plane(stream, facts.image_offset, &image) && (image.orientation & 4) != 0);
}

bool alpha_plane_matches_image(WMPStream* stream, const WmpDEMisc& misc) {
    CodedPlane image, alpha;
    return read_coded_plane(stream, misc.uImageOffset, &image) &&
           read_coded_plane(stream, misc.uAlphaOffset, &alpha) && alpha.colour == Y_ONLY &&
           alpha.depth == image.depth && alpha.width == image.width &&
           alpha.height == image.height && alpha.top == image.top && alpha.left == image.left;
}
