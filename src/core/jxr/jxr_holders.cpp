// SPDX-License-Identifier: GPL-3.0-or-later
// How the holders release jxrlib's streams, pixels and encoders.
#include "core/jxr/jxr_holders.h"

#include <sys/mman.h>

#include "core/jxr/sizes.h"

namespace jxr {

// Releases jxrlib's objects according to how each was obtained or how far its setup got: a flag, a
// length or a null pointer picks the way. The size check for pixel rows runs before their
// allocation.
void StreamClose::operator()(WMPStream* s) const {
    if (!s->fMem && s->state.file.pFile == nullptr) {
        void* v = s;
        PKFree(&v);
        return;
    }
    s->Close(&s);
}

void PixelRelease::operator()(U8* p) const {
    if (mapped_length != 0) {
        munmap(p, mapped_length);
        return;
    }
    void* v = p;
    PKFreeAligned(&v);
}

namespace {

ERR close_placeholder(WMPStream** stream) {
    *stream = nullptr;
    return WMP_errSuccess;
}

}  // namespace

void release_encoder(PKImageEncode* encoder) {
    if (encoder == nullptr) return;
    // Give an encoder without a stream one whose Close does nothing.
    WMPStream placeholder{};
    // The placeholder lives on this stack frame, so its Close must free nothing; it has to outlast
    // the Release below.
    if (encoder->pStream == nullptr) {
        placeholder.Close = close_placeholder;
        encoder->pStream = &placeholder;
    }
    encoder->Release(&encoder);
}

bool alloc_pixel_rows(I32 width, I32 height, std::size_t pixel_bytes, std::size_t* row,
                      AlignedBuffer* out) {
    std::size_t size = 0;
    // The signs are tested first, since a negative I32 cast to size_t becomes huge. Width 3,
    // height 2 and 8 bytes a pixel give *row = 24 and size = 48.
    return width > 0 && height > 0 &&
           checked_mul(static_cast<std::size_t>(width), pixel_bytes, row) &&
           checked_mul(*row, static_cast<std::size_t>(height), &size) &&
           *row <= std::numeric_limits<U32>::max() && !Failed(alloc_aligned(size, out));
}

}  // namespace jxr
