// SPDX-License-Identifier: GPL-3.0-or-later
// Writing and checking the child's reply blocks: header, progress, pixels and metadata.
#include "core/sandbox/reply.h"

#include "core/decode/decode_core.h"

namespace {

// Flattens a DecodedImage into a fixed-size Reply and its metadata into length-prefixed bytes, and
// rebuilds both on the other side of the socket. Writers and readers mirror each other: reply_from
// and image_from field by field, metadata_bytes and metadata_from through the same block visitor,
// so a change to one side needs its match in the other. Readers check ranges as they go, while
// whether the sizes suit the file is left to the caller. A new layout flag must also be added to
// kLayoutAll, or image_from refuses it.
constexpr U32 kLayoutAlpha = 1, kLayoutGrey = 2, kLayoutBilevel = 4, kLayoutCmyk = 8,
              kLayoutLinear = 16, kLayoutAll = 31;

}  // namespace

// Leaves code, system_errno, message_for_source, progress, buffer_size and metadata_size at zero;
// the parent reads them too, so the sender has to set them separately.
Reply reply_from(ReplyKind kind, const DecodedImage& image) {
    Reply r;
    r.kind = static_cast<U32>(kind);
    r.width = image.width;
    r.height = image.height;
    r.full_width = image.full_width;
    r.full_height = image.full_height;
    r.reduction = image.reduction;
    r.xres = image.xres;
    r.yres = image.yres;
    r.source = image.source;
    r.format = image.format;
    const PixelLayout& l = image.layout;
    r.sample = static_cast<U32>(l.sample);
    r.channels = l.channels;
    // An image with alpha and grey set packs to 1 | 2 = 3.
    r.flags = (l.alpha ? kLayoutAlpha : 0) | (l.grey ? kLayoutGrey : 0) |
              (l.bilevel ? kLayoutBilevel : 0) | (l.cmyk ? kLayoutCmyk : 0) |
              (l.linear ? kLayoutLinear : 0);
    r.black_white = image.black_white;
    r.coded_sample_format = image.coded.sample_format;
    r.coded_subsampling = image.coded.subsampling;
    r.coded_overlap = image.coded.overlap;
    r.coded_tiling = image.coded.tiling;
    const DecodeFailure& f = image.failure;
    r.failure_kind = static_cast<U32>(f.kind);
    r.failure_code = f.code;
    r.failure_value = f.value;
    r.failure_first_bytes = f.first_bytes;
    r.failure_first_count = f.first_count;
    r.failure_file_size = f.file_size;
    r.failure_begins = f.begins;
    r.failure_declared = f.declared;
    r.failure_width = f.width;
    r.failure_height = f.height;
    r.failure_declared_width = f.declared_width;
    r.failure_declared_height = f.declared_height;
    return r;
}

// All checks come before the first write, so a refused reply leaves `image` untouched. Widths,
// heights, reduction and formats are copied as they come; plausible() judges them afterwards.
bool image_from(const Reply& r, DecodedImage* image) {
    // The enums are compared as integers first, so the casts below stay within range. These limits
    // bind failed decodes too: a Done record without a header still needs 1 to 5 channels.
    if (r.sample > static_cast<U32>(SampleType::Double) || (r.flags & ~kLayoutAll) != 0 ||
        r.channels == 0 || r.channels > 5 ||
        r.failure_kind > static_cast<U32>(kLastDecodingFailure) || r.failure_first_count > 4 ||
        r.code > static_cast<U32>(kLastErrorCode) || r.unused != 0 ||
        !coded_settings_in_range({r.coded_sample_format, r.coded_subsampling, r.coded_overlap,
                                  r.coded_tiling}))
        return false;
    image->width = r.width;
    image->height = r.height;
    image->full_width = r.full_width;
    image->full_height = r.full_height;
    image->reduction = r.reduction;
    image->xres = r.xres;
    image->yres = r.yres;
    image->source = r.source;
    image->format = r.format;
    PixelLayout& l = image->layout;
    l.sample = static_cast<SampleType>(r.sample);
    l.channels = r.channels;
    l.alpha = (r.flags & kLayoutAlpha) != 0;
    l.grey = (r.flags & kLayoutGrey) != 0;
    l.bilevel = (r.flags & kLayoutBilevel) != 0;
    l.cmyk = (r.flags & kLayoutCmyk) != 0;
    l.linear = (r.flags & kLayoutLinear) != 0;
    image->black_white = r.black_white;
    image->coded = {r.coded_sample_format, r.coded_subsampling, r.coded_overlap, r.coded_tiling};
    DecodeFailure& f = image->failure;
    f.kind = static_cast<FailureKind>(r.failure_kind);
    f.code = r.failure_code;
    f.value = r.failure_value;
    f.first_bytes = r.failure_first_bytes;
    f.first_count = r.failure_first_count;
    f.file_size = r.failure_file_size;
    f.begins = r.failure_begins;
    f.declared = r.failure_declared;
    f.width = r.failure_width;
    f.height = r.failure_height;
    f.declared_width = r.failure_declared_width;
    f.declared_height = r.failure_declared_height;
    return true;
}

Reply progress_reply(U32 step) {
    Reply r;
    r.kind = static_cast<U32>(ReplyKind::Progress);
    r.progress = step;
    return r;
}

bool is_progress_after(const Reply& reply, U32 last) {
    // Rebuilding the record from its own step and comparing all bytes refuses any other field that
    // is set. Steps may skip but not repeat: after 2, another 2 fails.
    const Reply expected = progress_reply(reply.progress);
    return reply.progress > last && reply.progress <= kProgressSteps &&
           std::memcmp(&reply, &expected, sizeof reply) == 0;
}

namespace {

// An empty block still writes its eight length bytes, which keeps later blocks in place; three
// bytes of data take eleven.
template <typename Bytes>
void put_block(std::vector<U8>* out, const Bytes& block) {
    const std::uint64_t n = block.size();
    const U8* size = reinterpret_cast<const U8*>(&n);
    out->insert(out->end(), size, size + sizeof n);
    out->insert(out->end(), block.begin(), block.end());
}

// Takes one block from `at`, one the decoder would have kept.
template <typename Bytes>
bool take_block(const std::vector<U8>& in, std::size_t* at, Bytes* block) {
    std::uint64_t n = 0;
    if (in.size() - *at < sizeof n) return false;
    std::memcpy(&n, in.data() + *at, sizeof n);
    *at += sizeof n;
    // Comparing with what is left, rather than adding n to the position, cannot wrap for a huge n.
    // Both tests precede the copy, so a false length allocates nothing.
    if (!metadata_block_kept(n) || n > in.size() - *at) return false;
    block->assign(in.begin() + static_cast<std::ptrdiff_t>(*at),
                  in.begin() + static_cast<std::ptrdiff_t>(*at + n));
    *at += n;
    return true;
}

}  // namespace

std::vector<U8> metadata_bytes(const FileMetadata& m) {
    std::vector<U8> out;
    // Blocks carry no tag: the visiting order alone tells the reader which is which.
    for_each_metadata_block(m, [&out](const auto& block) { put_block(&out, block); });
    const I32 rating = m.descriptive.rating_stars;
    const U8* r = reinterpret_cast<const U8*>(&rating);
    out.insert(out.end(), r, r + sizeof rating);
    return out;
}

// Counts the blocks by visiting an empty FileMetadata, so the limit grows by itself when a block
// is added.
std::uint64_t max_metadata_bytes() {
    FileMetadata m;
    std::uint64_t blocks = 0;
    for_each_metadata_block(m, [&blocks](const auto&) { ++blocks; });
    return blocks * (sizeof(std::uint64_t) + kMaxMetadataBlock) + sizeof(I32);
}

// On failure, blocks read before the bad one stay in `m`, but the rating is unchanged.
bool metadata_from(const std::vector<U8>& in, FileMetadata* m) {
    std::size_t at = 0;
    bool ok = true;
    // After one failure `ok` skips the remaining blocks, as the position may no longer be at a
    // length.
    for_each_metadata_block(*m, [&](auto& block) { ok = ok && take_block(in, &at, &block); });
    I32 rating = 0;
    if (!ok || in.size() - at != sizeof rating) return false;
    std::memcpy(&rating, in.data() + at, sizeof rating);
    m->descriptive.rating_stars = rating;
    return true;
}
