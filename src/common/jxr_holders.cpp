/*
 * Ends what StreamPtr and EncoderPtr own, either by a plain PKFree or through the object's own
 * Close or Release.
 */
#include "common/jxr_holders.h"

namespace jxr {

void StreamClose::operator()(WMPStream* s) const {
    if (!s->fMem && s->state.file.pFile == nullptr) {
        void* v = s;
        PKFree(&v);
        return;
    }
    s->Close(&s);
}

void EncoderRelease::operator()(PKImageEncode* e) const {
    if (e->pStream == nullptr) {
        void* v = e;
        PKFree(&v);
        return;
    }
    e->Release(&e);
}

}  // namespace jxr
