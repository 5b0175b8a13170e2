// SPDX-License-Identifier: GPL-3.0-or-later
// The neutralised stream's functions: reads from the inner stream with the chosen tags replaced.
#include "core/jxr/neutralised_stream.h"

#include <new>

namespace {

// `base` first: jxrlib hands the WMPStream* back to these functions.
struct Neutralised {
    WMPStream base;
    // Owned from the moment wrap_neutralised succeeds; closed in close().
    WMPStream* inner;
    std::vector<U32> entries;
};

Neutralised* self(WMPStream* s) { return reinterpret_cast<Neutralised*>(s); }

ERR close(WMPStream** s) {
    Neutralised* n = self(*s);
    // The inner stream goes first, while the wrapper still holds its pointer; its result is
    // returned after the wrapper is freed.
    ERR err = n->inner->Close(&n->inner);
    delete n;
    *s = nullptr;
    return err;
}

Bool eos(WMPStream* s) { return self(s)->inner->EOS(self(s)->inner); }

ERR read(WMPStream* s, void* pv, size_t cb) {
    Neutralised* n = self(s);
    size_t pos = 0;
    // Asked before the read, which moves the position: the patching needs the offset where these
    // bytes began.
    ERR err = n->inner->GetPos(n->inner, &pos);
    if (Failed(err)) return err;
    err = n->inner->Read(n->inner, pv, cb);
    if (Failed(err)) return err;
    U8* bytes = static_cast<U8*>(pv);
    // Low byte first, as a little-endian file stores a tag.
    const U8 tag[2] = {WMP_tagImageDataDiscard & 0xFF, WMP_tagImageDataDiscard >> 8};
    // Each tag byte is tested alone, because a read may cover just one of them. With an entry at
    // 100 and a read from 101, byte 100 is skipped and bytes[0] gets tag[1].
    for (U32 at : n->entries)
        for (size_t i = 0; i < 2; ++i)
            if (at + i >= pos && at + i < pos + cb) bytes[at + i - pos] = tag[i];
    return err;
}

ERR write(WMPStream*, const void*, size_t) { return WMP_errFileIO; }
ERR set_pos(WMPStream* s, size_t at) { return self(s)->inner->SetPos(self(s)->inner, at); }
ERR get_pos(WMPStream* s, size_t* at) { return self(s)->inner->GetPos(self(s)->inner, at); }

}  // namespace

ERR wrap_neutralised(WMPStream* inner, const std::vector<U32>& entries, WMPStream** out) {
    *out = nullptr;
    Neutralised* n = new (std::nothrow) Neutralised{};
    if (n == nullptr) return WMP_errOutOfMemory;
    // Copying the vector can throw; caught here, it becomes an error code and `inner` stays
    // untouched.
    try {
        n->entries = entries;
    } catch (...) {
        delete n;
        return WMP_errOutOfMemory;
    }
    n->inner = inner;
    // The state too: readers of the file's size look at it.
    n->base.state = inner->state;
    // Tells which part of `state` is in use, so it must match the copy above: StreamClose reads
    // both.
    n->base.fMem = inner->fMem;
    n->base.Close = close;
    n->base.EOS = eos;
    n->base.Read = read;
    n->base.Write = write;
    n->base.SetPos = set_pos;
    n->base.GetPos = get_pos;
    *out = &n->base;
    return WMP_errSuccess;
}
