// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the profile, Exif, XMP, IPTC and descriptive fields, bounded by the file and the limit.
#include "core/metadata/metadata_read.h"

#include <glib.h>

#include "core/io/little_endian.h"
#include "core/metadata/tiff_ifd.h"

namespace {

// The stream's length; 0 when it cannot be known (then nothing is read).
std::uint64_t stream_size(WMPStream* stream) {
    if (stream->fMem) return stream->state.buf.cbBuf;
    struct stat st;
    if (stream->state.file.pFile == nullptr || fstat(fileno(stream->state.file.pFile), &st) != 0 ||
        st.st_size < 0)
        return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

ByteSource stream_source(WMPStream* stream) {
    const std::uint64_t size = stream_size(stream);
    return [stream, size](std::uint64_t at, std::size_t n, U8* out) {
        if (at > size || n > size - at) return false;
        return n == 0 || (!Failed(stream->SetPos(stream, static_cast<size_t>(at))) &&
                          !Failed(stream->Read(stream, out, n)));
    };
}

// The first `limit` bytes at most of an entry's value, inline or where it
// points; false when the whole value is not in the file.
bool entry_bytes(const ByteSource& source, const ContainerEntry& e, std::size_t limit,
                 std::vector<U8>* out) {
    const U32 unit = tiff_type_size(e.type);
    const std::uint64_t size = static_cast<std::uint64_t>(unit) * e.count;
    if (unit == 0) return false;
    out->resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, limit)));
    if (size <= 4) {
        for (std::size_t i = 0; i < out->size(); ++i) (*out)[i] = static_cast<U8>(e.value >> (8 * i));
        return true;
    }
    return source(std::uint64_t{e.value} + size, 0, nullptr) &&
           source(e.value, out->size(), out->data());
}

// Blocks of bytes: any type, counted in bytes as jxrlib writes them, and
// handed over as they are.
bool block_bytes(const ByteSource& source, const ContainerEntry& e, std::vector<U8>* out) {
    if (e.count == 0 || !metadata_block_kept(e.count)) return false;
    out->resize(e.count);
    if (source(e.value, out->size(), out->data())) return true;
    out->clear();
    return false;
}

// Text ends at its first NUL. Only as much is read as could still be kept:
// longer text is left out by keep_metadata_within_limit.
std::string ascii_field(const ByteSource& source, const ContainerEntry& e) {
    std::vector<U8> bytes;
    if (e.type != WMP_typASCII || !entry_bytes(source, e, kMaxMetadataBlock + 1, &bytes)) return {};
    std::string s(bytes.begin(), bytes.end());
    return s.substr(0, s.find('\0'));
}

// Every UTF-16 unit gives at least one UTF-8 byte, so the units read here
// are enough to tell whether the text is kept.
std::string utf16_field(const ByteSource& source, const ContainerEntry& e) {
    std::vector<U8> bytes;
    if ((e.type != WMP_typBYTE && e.type != WMP_typUNDEFINED) || e.count % 2 != 0 ||
        !entry_bytes(source, e, 2 * (kMaxMetadataBlock + 1), &bytes))
        return {};
    std::vector<gunichar2> units(bytes.size() / 2);
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<gunichar2>(le16(bytes.data() + 2 * i));
    std::size_t n = 0;
    while (n < units.size() && units[n] != 0) ++n;
    if (n == 0) return {};  // glib refuses a null string even of length 0
    gchar* text = g_utf16_to_utf8(units.data(), static_cast<glong>(n), nullptr, nullptr, nullptr);
    std::string s = text ? text : "";
    g_free(text);
    return s;
}

std::string* ascii_target(DescriptiveFields* d, U16 tag) {
    switch (tag) {
        case WMP_tagImageDescription: return &d->image_description;
        case WMP_tagCameraMake: return &d->camera_make;
        case WMP_tagCameraModel: return &d->camera_model;
        case WMP_tagSoftware: return &d->software;
        case WMP_tagDateTime: return &d->date_time;
        case WMP_tagArtist: return &d->artist;
        case WMP_tagCopyright: return &d->copyright;
        case WMP_tagHostComputer: return &d->host_computer;
        default: return nullptr;
    }
}

// The container's Exif and GPS directories under one IFD0.
void read_exif(const ByteSource& source, const std::vector<ContainerEntry>& entries,
               std::vector<U8>* out) {
    TiffTree tree;
    tree.ifds.emplace_back();
    for (const ContainerEntry& e : entries) {
        if ((e.tag != kTagExifIfd && e.tag != kTagGpsIfd) || ifd_child(tree, 0, e.tag) >= 0)
            continue;
        TiffTree sub;
        bool over_limit = false;
        const bool read = read_ifd_tree(source, e.value, kMaxMetadataBlock, &sub, &over_limit);
        // A directory over the limit makes the blob larger still.
        if (over_limit) return;
        if (!read) continue;
        // The sub-tree's directories go after the ones already there.
        const int base = static_cast<int>(tree.ifds.size());
        for (Ifd& ifd : sub.ifds) {
            for (IfdEntry& x : ifd.entries)
                if (x.child >= 0) x.child += base;
            tree.ifds.push_back(std::move(ifd));
        }
        IfdEntry pointer;
        pointer.tag = e.tag;
        pointer.type = WMP_typLONG;
        pointer.count = 1;
        pointer.child = base;
        tree.ifds[0].entries.push_back(pointer);
    }
    if (!tree.ifds[0].entries.empty()) *out = tiff_blob(tree);
}

// jxrlib sizes the Exif and GPS directories by following every nested
// pointer, with no end for a directory that points back at itself.
bool ifd_walk_ends(const ByteSource& source, U32 at, int depth) {
    if (depth > 3) return false;
    U8 count_bytes[2];
    if (!source(at, 2, count_bytes)) return true;  // jxrlib stops at the failed read
    const U32 count = le16(count_bytes);
    for (U32 i = 0; i < count; ++i) {
        U8 e[12];
        if (!source(static_cast<std::uint64_t>(at) + 2 + 12 * i, 12, e)) return true;
        const U16 tag = static_cast<U16>(le16(e));
        const U32 type = le16(e + 2);
        if (type == 0 || type > 12) return true;  // jxrlib fails out here
        if (tag == kTagExifIfd || tag == kTagGpsIfd || tag == kTagInteropIfd) {
            const U32 child = le32(e + 8);
            if (!ifd_walk_ends(source, child, depth + 1)) return false;
        }
    }
    return true;
}

}  // namespace

bool metadata_block_kept(std::size_t delivered_bytes) {
    return delivered_bytes <= kMaxMetadataBlock;
}

void keep_metadata_within_limit(FileMetadata* metadata) {
    for_each_metadata_block(*metadata, [](auto& block) {
        if (!metadata_block_kept(block.size())) block = std::decay_t<decltype(block)>();
    });
}

void read_metadata(WMPStream* stream, const std::vector<ContainerEntry>& entries,
                   FileMetadata* out) {
    const ByteSource source = stream_source(stream);
    DescriptiveFields& d = out->descriptive;
    for (const ContainerEntry& e : entries) {
        switch (e.tag) {
            case WMP_tagIccProfile: block_bytes(source, e, &out->icc_profile); break;
            case WMP_tagXMPMetadata: block_bytes(source, e, &out->xmp); break;
            case WMP_tagIPTCNAAMetadata: block_bytes(source, e, &out->iptc); break;
            case WMP_tagCaption: d.caption = utf16_field(source, e); break;
            case WMP_tagRatingStars:
                if (e.type == WMP_typSHORT && e.count == 1) d.rating_stars = e.value & 0xFFFF;
                break;
            default:
                if (std::string* field = ascii_target(&d, e.tag)) *field = ascii_field(source, e);
                break;
        }
    }
    read_exif(source, entries, &out->exif);
    keep_metadata_within_limit(out);
}

bool entry_harms_jxrlib(WMPStream* stream, const ContainerEntry& e) {
    const ByteSource source = stream_source(stream);
    // Its parser asserts on descriptive fields of any other shape than these,
    // and allocates a value's declared size before reading it: ASCII ending
    // in NUL, one rating short, two page-number shorts, and a caption of
    // bytes ending in a 16-bit NUL, all within the file.
    U8 tail[2];
    const auto tail_is_nul = [&](U32 n) {
        if (e.count < n) return false;
        if (e.count <= 4) {
            for (U32 i = e.count - n; i < e.count; ++i)
                if (((e.value >> (8 * i)) & 0xFF) != 0) return false;
            return true;
        }
        return source(static_cast<std::uint64_t>(e.value) + e.count - n, n, tail) && tail[0] == 0 &&
               (n == 1 || tail[1] == 0);
    };
    switch (e.tag) {
        case WMP_tagRatingStars:
        case WMP_tagRatingValue:
            return !(e.type == WMP_typSHORT && e.count == 1);
        case WMP_tagPageNumber:
            return !(e.type == WMP_typSHORT && e.count == 2);
        case WMP_tagCaption:
            return !((e.type == WMP_typBYTE || e.type == WMP_typUNDEFINED) && e.count % 2 == 0 &&
                     tail_is_nul(2));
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
            return !(e.type == WMP_typASCII && tail_is_nul(1));
        case kTagExifIfd:
        case kTagGpsIfd:
            return !ifd_walk_ends(source, e.value, 0);
        default:
            return false;
    }
}
