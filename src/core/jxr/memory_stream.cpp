// SPDX-License-Identifier: GPL-3.0-or-later
// The memory stream's functions, which read as jxrlib's file stream does.
#include "core/jxr/memory_stream.h"

namespace {

// `base` first: jxrlib hands the WMPStream* back to these functions.
struct WatchedStream {
    WMPStream base;
    const ReadWatch* watch;
};

ERR close_stream(WMPStream** stream) {
    void* v = *stream;
    *stream = nullptr;
    return PKFree(&v);
}

Bool at_end(WMPStream* s) { return s->state.buf.cbCur >= s->state.buf.cbBuf; }

// As the file stream's fread of one item: what is there is copied even
// when the read runs past the end (jxrlib reads whole packets and ignores
// that failure), and a zero-byte read fails too.
ERR read_bytes(WMPStream* s, void* to, std::size_t n) {
    auto& b = s->state.buf;
    const std::size_t there = b.cbCur < b.cbBuf ? std::min(n, b.cbBuf - b.cbCur) : 0;
    std::memcpy(to, b.pbBuf + b.cbCur, there);
    const ReadWatch* watch = reinterpret_cast<WatchedStream*>(s)->watch;
    if (watch != nullptr && watch->on_read != nullptr && there > 0)
        watch->on_read(b.cbCur, there, watch->data);
    b.cbCur += there;
    return n != 0 && there == n ? WMP_errSuccess : WMP_errFileIO;
}

ERR refuse_write(WMPStream*, const void*, std::size_t) { return WMP_errFileIO; }

// Seeking past the end succeeds, as fseek does; the next read fails.
ERR set_pos(WMPStream* s, std::size_t at) {
    s->state.buf.cbCur = at;
    return WMP_errSuccess;
}

ERR get_pos(WMPStream* s, std::size_t* at) {
    *at = s->state.buf.cbCur;
    return WMP_errSuccess;
}

}  // namespace

ERR create_bounded_memory_stream(const U8* bytes, std::size_t size, WMPStream** stream,
                                 const ReadWatch* watch) {
    void* raw = nullptr;
    ERR err = PKAlloc(&raw, sizeof(WatchedStream));
    if (Failed(err)) return err;
    auto* watched = static_cast<WatchedStream*>(raw);
    *watched = WatchedStream{WMPStream{}, watch};
    WMPStream* s = &watched->base;
    // jxrlib never writes through a decoder's stream.
    s->state.buf.pbBuf = const_cast<U8*>(bytes);
    s->state.buf.cbBuf = size;
    s->fMem = !0;
    s->Close = close_stream;
    s->EOS = at_end;
    s->Read = read_bytes;
    s->Write = refuse_write;
    s->SetPos = set_pos;
    s->GetPos = get_pos;
    *stream = s;
    return WMP_errSuccess;
}
