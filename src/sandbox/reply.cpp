#include "sandbox/reply.h"

namespace {

constexpr U32 kLayoutAlpha = 1, kLayoutGrey = 2, kLayoutBilevel = 4, kLayoutCmyk = 8,
              kLayoutLinear = 16, kLayoutAll = 31;

}  // namespace

Reply reply_from(ReplyKind kind, const DecodedImage& image) {
    Reply r;
    r.kind = static_cast<U32>(kind);
    r.width = image.width;
    r.height = image.height;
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
    if (r.sample > static_cast<U32>(SampleType::Double) || (r.flags & ~kLayoutAll) != 0 ||
        r.channels == 0 || r.channels > 5)
        return false;
    image->width = r.width;
    image->height = r.height;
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
