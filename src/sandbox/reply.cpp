/*
 * Converts a decoded image's description and its metadata to plain bytes and back, for passing
 * between two processes. The image fields travel in a fixed-size record, with the layout's
 * booleans packed into one flag word. The metadata travels as length-prefixed blocks whose order
 * is the only thing that identifies them, so writer and reader must list them alike. Numbers are
 * copied in memory order, which requires both ends to share byte order and type sizes.
 */
#include "sandbox/reply.h"

namespace {

// One bit per layout property, so alpha with linear gives 17. kLayoutAll is the sum of the others
// and must grow with a new bit, or image_from will refuse records that carry it.
constexpr U32 kLayoutAlpha = 1, kLayoutGrey = 2, kLayoutBilevel = 4, kLayoutCmyk = 8,
              kLayoutLinear = 16, kLayoutAll = 31;

}  // namespace

Reply reply_from(ReplyKind kind, const DecodedImage& image) {
    // The result code, message_for_source and the two size fields keep their defaults here; the
    // image has no part in them.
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
    r.flags = (l.alpha ? kLayoutAlpha : 0) | (l.grey ? kLayoutGrey : 0) |
              (l.bilevel ? kLayoutBilevel : 0) | (l.cmyk ? kLayoutCmyk : 0) |
              (l.linear ? kLayoutLinear : 0);
    r.black_white = image.black_white;
    return r;
}

bool image_from(const Reply& r, DecodedImage* image) {
    // Checked before anything is written, so a refused record leaves *image unchanged, and before
    // the cast, so no number above Double becomes a SampleType.
    if (r.sample > static_cast<U32>(SampleType::Double) || (r.flags & ~kLayoutAll) != 0 ||
        r.channels == 0 || r.channels > 5)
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
    return true;
}

namespace {

template <typename Bytes>
void put_block(std::vector<U8>* out, const Bytes& block) {
    const std::uint64_t n = block.size();
    const U8* size = reinterpret_cast<const U8*>(&n);
    out->insert(out->end(), size, size + sizeof n);
    out->insert(out->end(), block.begin(), block.end());
}

// Takes one block from `at`, no longer than the decoder keeps one.
template <typename Bytes>
bool take_block(const std::vector<U8>& in, std::size_t* at, Bytes* block) {
    std::uint64_t n = 0;
    // *at never passes the end of the input, so this subtraction cannot wrap.
    if (in.size() - *at < sizeof n) return false;
    std::memcpy(&n, in.data() + *at, sizeof n);
    *at += sizeof n;
    // Compares with the bytes that remain instead of adding n to *at, because a huge n could
    // overflow that sum and seem to fit.
    if (n > kMaxMetadataBlock || n > in.size() - *at) return false;
    block->assign(in.begin() + static_cast<std::ptrdiff_t>(*at),
                  in.begin() + static_cast<std::ptrdiff_t>(*at + n));
    *at += n;
    return true;
}

// The text fields, in one order for both sides.
template <typename Fields, typename F>
void each_text(Fields& d, F f) {
    // Fields may be const or not, so the writer and the reader share this one list; a field added
    // here changes both sides together.
    for (auto* text : {&d.caption, &d.image_description, &d.camera_make, &d.camera_model,
                       &d.software, &d.date_time, &d.artist, &d.copyright, &d.host_computer})
        f(*text);
}

}  // namespace

std::vector<U8> metadata_bytes(const DecodedMetadata& m) {
    std::vector<U8> out;
    // An empty block still writes its 8-byte length, so the 13 blocks take at least 104 bytes
    // before the rating.
    for (const auto* block : {&m.icc_profile, &m.xmp, &m.exif, &m.iptc}) put_block(&out, *block);
    each_text(m.descriptive, [&out](const std::string& text) { put_block(&out, text); });
    const I32 rating = m.descriptive.rating_stars;
    const U8* r = reinterpret_cast<const U8*>(&rating);
    out.insert(out.end(), r, r + sizeof rating);
    return out;
}

bool metadata_from(const std::vector<U8>& in, DecodedMetadata* m) {
    std::size_t at = 0;
    bool ok = true;
    for (auto* block : {&m->icc_profile, &m->xmp, &m->exif, &m->iptc})
        ok = ok && take_block(in, &at, block);
    // Once a block fails, ok stays false and the short circuit skips the rest, since the position
    // no longer marks the start of a block. Blocks read earlier remain in *m, so its content
    // counts only when the result is true.
    each_text(m->descriptive, [&](std::string& text) { ok = ok && take_block(in, &at, &text); });
    I32 rating = 0;
    // The rating has no length before it: exactly its size must be left.
    if (!ok || in.size() - at != sizeof rating) return false;
    std::memcpy(&rating, in.data() + at, sizeof rating);
    m->descriptive.rating_stars = rating;
    return true;
}
