// SPDX-License-Identifier: GPL-3.0-or-later
// Setting the encoder's profile, metadata blocks and descriptive fields.
#include "core/metadata/metadata_write.h"

#include <glib.h>

#include <algorithm>

#include "core/io/little_endian.h"
#include "core/metadata/tiff_ifd.h"

namespace {

// jxrlib copies what it is given: the pointers need only live through the call.
void set_text(DPKPROPVARIANT* var, std::string* text) {
    if (text->empty()) return;
    var->vt = DPKVT_LPSTR;
    var->VT.pszVal = text->data();
}

}  // namespace

void exif_blocks(const std::vector<U8>& tiff, std::vector<U8>* exif, std::vector<U8>* gps) {
    exif->clear();
    gps->clear();
    if (tiff.size() < 8 || tiff[0] != 'I' || tiff[1] != 'I') return;
    TiffTree tree;
    if (!read_ifd_tree(buffer_source(tiff.data(), tiff.size()), le32(tiff.data() + 4), tiff.size(),
                       &tree))
        return;
    const int exif_index = ifd_child(tree, 0, kTagExifIfd);
    const int gps_index = ifd_child(tree, 0, kTagGpsIfd);
    if (exif_index >= 0) {
        auto& entries = tree.ifds[static_cast<std::size_t>(exif_index)].entries;
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [](const IfdEntry& e) { return e.tag == kTagInteropIfd; }),
                      entries.end());
        if (!entries.empty()) *exif = ifd_block(tree, exif_index);
    }
    if (gps_index >= 0 && !tree.ifds[static_cast<std::size_t>(gps_index)].entries.empty())
        *gps = ifd_block(tree, gps_index);
}

std::vector<U16> caption_for_jxrlib(const std::string& utf8) {
    // An embedded NUL would end wcslen early: the text stops there.
    const std::string text(utf8.c_str());
    glong n = 0;
    gunichar2* units =
        g_utf8_to_utf16(text.c_str(), static_cast<glong>(text.size()), nullptr, &n, nullptr);
    if (units == nullptr || n == 0) {
        g_free(units);
        return {};
    }
    const std::size_t len = static_cast<std::size_t>(n);
    std::vector<U16> out(2 * len + 2, 0xFFFF);
    std::copy(units, units + len, out.begin());
    g_free(units);
    out[len] = 0;
    out[2 * len] = 0;
    out[2 * len + 1] = 0;
    return out;
}

// jxrlib counts every set descriptive field into its directory but writes
// them only when one of them is too long for its entry (more than four
// bytes); otherwise the directory comes out short and an assert ends the
// process. Such fields are left out: they come from the XMP and Exif
// written beside them. jxrlib's own tally decides (libjxrglue exports it
// without declaring it).
bool some_field_needs_an_offset(const DESCRIPTIVEMETADATA& desc) {
    const auto probe = std::make_unique<PKImageEncode>();
    probe->sDescMetadata = desc;
    U16 inactive = 0;
    U32 offset_bytes = 0;
    return !Failed(CalcMetadataOffsetSize(probe.get(), &inactive, &offset_bytes)) &&
           offset_bytes > 0;
}

ERR set_encoder_metadata(PKImageEncode* encoder, const FileMetadata& m) {
    ERR first = WMP_errSuccess;
    const auto note = [&first](ERR err) {
        if (Failed(err) && !Failed(first)) first = err;
    };
    if (!m.icc_profile.empty())
        note(encoder->SetColorContext(encoder, m.icc_profile.data(),
                                      static_cast<U32>(m.icc_profile.size())));
    if (!m.xmp.empty())
        note(PKImageEncode_SetXMPMetadata_WMP(encoder, m.xmp.data(), static_cast<U32>(m.xmp.size())));
    if (!m.iptc.empty())
        note(PKImageEncode_SetIPTCNAAMetadata_WMP(encoder, m.iptc.data(),
                                                  static_cast<U32>(m.iptc.size())));
    std::vector<U8> exif, gps;
    exif_blocks(m.exif, &exif, &gps);
    if (!exif.empty())
        note(PKImageEncode_SetEXIFMetadata_WMP(encoder, exif.data(), static_cast<U32>(exif.size())));
    if (!gps.empty())
        note(PKImageEncode_SetGPSInfoMetadata_WMP(encoder, gps.data(), static_cast<U32>(gps.size())));

    DescriptiveFields d = m.descriptive;
    DESCRIPTIVEMETADATA desc = {};
    set_text(&desc.pvarImageDescription, &d.image_description);
    set_text(&desc.pvarCameraMake, &d.camera_make);
    set_text(&desc.pvarCameraModel, &d.camera_model);
    set_text(&desc.pvarSoftware, &d.software);
    set_text(&desc.pvarDateTime, &d.date_time);
    set_text(&desc.pvarArtist, &d.artist);
    set_text(&desc.pvarCopyright, &d.copyright);
    set_text(&desc.pvarHostComputer, &d.host_computer);
    std::vector<U16> caption = caption_for_jxrlib(d.caption);
    if (!caption.empty()) {
        desc.pvarCaption.vt = DPKVT_LPWSTR;
        desc.pvarCaption.VT.pwszVal = caption.data();
    }
    if (d.rating_stars >= 0 && d.rating_stars <= 0xFFFF) {
        desc.pvarRatingStars.vt = DPKVT_UI2;
        desc.pvarRatingStars.VT.uiVal = static_cast<U16>(d.rating_stars);
    }
    const DPKPROPVARIANT* all[] = {&desc.pvarImageDescription, &desc.pvarCameraMake,
                                   &desc.pvarCameraModel, &desc.pvarSoftware, &desc.pvarDateTime,
                                   &desc.pvarArtist, &desc.pvarCopyright, &desc.pvarHostComputer,
                                   &desc.pvarCaption, &desc.pvarRatingStars};
    if (std::any_of(std::begin(all), std::end(all),
                    [](const DPKPROPVARIANT* v) { return v->vt != DPKVT_EMPTY; }) &&
        some_field_needs_an_offset(desc)) {
        const ERR err = encoder->SetDescriptiveMetadata(encoder, &desc);
        note(err);
        // Its copy of the caption holds only what wcslen measured, and the
        // writer measures that copy again: give it the padded one.
        DPKPROPVARIANT& kept = encoder->sDescMetadata.pvarCaption;
        if (!Failed(err) && kept.vt == DPKVT_LPWSTR) {
            void* fresh = nullptr;
            if (!Failed(PKAlloc(&fresh, caption.size() * sizeof(U16)))) {
                std::memcpy(fresh, caption.data(), caption.size() * sizeof(U16));
                void* old = kept.VT.pwszVal;
                PKFree(&old);
                kept.VT.pwszVal = static_cast<U16*>(fresh);
            }
        }
    }
    return first;
}
