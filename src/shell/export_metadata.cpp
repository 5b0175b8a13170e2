// SPDX-License-Identifier: GPL-3.0-or-later
// Gathering the export's profile, Exif, XMP and IPTC, stamped as GIMP's own exporters stamp them.
#include "shell/export_metadata.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "core/metadata/iptc_iim.h"
#include "shell/metadata_tags.h"
#include "shell/registration.h"

namespace {

constexpr char kUserCommentTag[] = "Exif.Photo.UserComment";
constexpr char kDescriptionTag[] = "Exif.Image.ImageDescription";

// A value exiv2 takes for a dataset of this type.
const char* placeholder_for(const char* type) {
    if (type && std::strcmp(type, "Date") == 0) return "2000-01-01";
    if (type && std::strcmp(type, "Time") == 0) return "00:00:00+00:00";
    return "0";
}

// The Iptc.* tags of `m` as IIM datasets, in record and dataset order.
// gexiv2 gives no dataset numbers: each number is named in a scratch
// block and the name exiv2 lists for it is looked up in `m`.
std::vector<std::uint8_t> iptc_block(GExiv2Metadata* m) {
    gchar** present = gexiv2_metadata_get_iptc_tags(m);
    std::set<std::string> names;
    for (gchar** t = present; t && *t; ++t) names.insert(*t);
    g_strfreev(present);
    std::vector<std::uint8_t> out;
    if (names.empty()) return out;
    const Exiv2Ptr scratch = parse_buffer(jpeg_holding_iptc({}));
    if (!scratch) return out;
    const struct {
        std::uint8_t number;
        const char* name;
    } kRecords[] = {{1, "Envelope"}, {2, "Application2"}};
    for (const auto& record : kRecords) {
        for (int dataset = 0; dataset < 256; ++dataset) {
            char key[64];
            std::snprintf(key, sizeof key, "Iptc.%s.0x%04x", record.name, dataset);
            set_tag(scratch.get(), key,
                    placeholder_for(gexiv2_metadata_try_get_tag_type(key, nullptr)));
            gchar** listed = gexiv2_metadata_get_iptc_tags(scratch.get());
            const std::string name = listed && listed[0] ? listed[0] : "";
            g_strfreev(listed);
            gexiv2_metadata_clear_iptc(scratch.get());
            if (name.empty() || names.count(name) == 0) continue;
            GBytes* raw = gexiv2_metadata_try_get_tag_raw(m, name.c_str(), nullptr);
            if (raw == nullptr) continue;
            gsize size = 0;
            const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(raw, &size));
            if (data && size > 0)
                for (const std::vector<std::uint8_t>& v : split_raw_values(data, size))
                    append_iim_dataset(&out, record.number, static_cast<std::uint8_t>(dataset),
                                       v.data(), v.size());
            g_bytes_unref(raw);
        }
    }
    return out;
}

// The XMP packet of `m`. An image's metadata reaches a plug-in without the
// arrays and structures its XMP paths pass through (xmpMM:History[1]/...,
// in every file GIMP wrote), and exiv2 makes no packet of that: as GIMP's
// exporters do, the tags go into a fresh object with those declared first.
std::string xmp_packet(GExiv2Metadata* m) {
    const auto packet_of = [](GExiv2Metadata* from) {
        gchar* packet = gexiv2_metadata_try_generate_xmp_packet(
            from, static_cast<GExiv2XmpFormatFlags>(0), 0, nullptr);
        const std::string text = packet ? packet : "";
        g_free(packet);
        return text;
    };
    std::string packet = packet_of(m);
    if (!packet.empty()) return packet;
    const MetadataPtr fresh(gimp_metadata_new());
    if (!fresh) return packet;
    std::set<std::string> declared;
    gchar** tags = gexiv2_metadata_get_xmp_tags(m);
    for (gchar** t = tags; t && *t; ++t) {
        const std::string tag = *t;
        for (std::size_t at = tag.find('['); at != std::string::npos; at = tag.find('[', at + 1)) {
            const std::string parent = tag.substr(0, at);
            if (!declared.insert(parent).second) continue;
            const gchar* type = gexiv2_metadata_try_get_tag_type(parent.c_str(), nullptr);
            gexiv2_metadata_try_set_xmp_tag_struct(
                exiv2(fresh.get()), parent.c_str(),
                type && std::strcmp(type, "XmpSeq") == 0 ? GEXIV2_STRUCTURE_XA_SEQ
                                                         : GEXIV2_STRUCTURE_XA_BAG,
                nullptr);
        }
    }
    g_strfreev(tags);
    copy_tags(m, gexiv2_metadata_get_xmp_tags, exiv2(fresh.get()));
    return packet_of(exiv2(fresh.get()));
}

// XMP's thumbnails show the pixels as they were.
void drop_xmp_thumbnails(GExiv2Metadata* m) {
    gchar** tags = gexiv2_metadata_get_xmp_tags(m);
    for (gchar** t = tags; t && *t; ++t)
        if (g_str_has_prefix(*t, "Xmp.xmp.Thumbnails")) gexiv2_metadata_try_clear_tag(m, *t, nullptr);
    g_strfreev(tags);
}

// What gimp_image_metadata_save_prepare and save_finish stamp on an export
// of PNG or JPEG, for the blocks that are written. A comment replaces the
// file's description; without one (or with an empty one) the description
// stays: GIMP's own exporters never clear it.
void stamp_export(GExiv2Metadata* m, const std::optional<std::string>& comment, bool exif,
                  bool xmp) {
    gchar* version = gimp_version();
    const std::string gimp = std::string("GIMP ") + (version ? version : "");
    g_free(version);
    GDateTime* now = g_date_time_new_now_local();
    gchar* exif_time = g_date_time_format(now, "%Y:%m:%d %H:%M:%S");
    gchar* xmp_time = g_date_time_format(now, "%Y-%m-%dT%H:%M:%S%:z");
    g_date_time_unref(now);
    if (exif) {
        if (comment && !comment->empty()) {
            // Undefined code, UTF-8 text, as GIMP writes it: exiv2's UCS-2
            // loses characters beyond U+FFFF. Named so that a comment
            // starting with "charset=" stays text.
            set_tag(m, kUserCommentTag, ("charset=Undefined " + *comment).c_str());
            set_tag(m, kDescriptionTag, comment->c_str());
        }
        set_tag(m, "Exif.Image.DateTime", exif_time);
        set_tag(m, "Exif.Image.Software", gimp.c_str());
    }
    if (xmp) {
        // GIMP 2.10 writes "%Y:%m:%d" here, which is not an XMP date.
        set_tag(m, "Xmp.xmp.ModifyDate", xmp_time);
        set_tag(m, "Xmp.xmp.MetadataDate", xmp_time);
        // GIMP names its major and minor version there.
        const std::size_t minor_end = gimp.find('.', gimp.find('.') + 1);
        set_tag(m, "Xmp.xmp.CreatorTool", gimp.substr(0, minor_end).c_str());
    }
    g_free(exif_time);
    g_free(xmp_time);
}

}  // namespace

MetadataChoice metadata_choice_from_preferences() {
    MetadataChoice c;
    c.exif = gimp_export_exif();
    c.xmp = gimp_export_xmp();
    c.iptc = gimp_export_iptc();
    c.profile = gimp_export_color_profile();
    return c;
}

void gather_export_profile(GimpColorProfile* image_profile, FileMetadata* out) {
    if (image_profile == nullptr) return;
    ProfilePtr curved;
    GimpColorProfile* profile = image_profile;
    if (gimp_color_profile_is_linear(profile)) {
        curved.reset(gimp_color_profile_new_srgb_trc_from_color_profile(profile));
        profile = curved.get();
    }
    gsize size = 0;
    const guint8* icc = profile ? gimp_color_profile_get_icc_profile(profile, &size) : nullptr;
    if (icc && size > 0) out->icc_profile.assign(icc, icc + size);
}

void gather_export_metadata(GimpMetadata* metadata, const std::optional<std::string>& comment,
                            const MetadataChoice& choice, gint width, gint height,
                            FileMetadata* out) {
    if (!choice.exif && !choice.xmp && !choice.iptc) return;
    const bool has_comment = comment && !comment->empty();
    MetadataPtr fresh;
    // A comment goes out even when the image has no other metadata.
    if (!metadata && choice.exif && has_comment) {
        fresh.reset(gimp_metadata_new());
        metadata = fresh.get();
    }
    if (!metadata) return;
    GExiv2Metadata* m = exiv2(metadata);
    // As GIMP decides, before the stamps add tags: blocks the image holds.
    const bool exif = choice.exif && (gexiv2_metadata_has_exif(m) || has_comment);
    const bool xmp = choice.xmp && gexiv2_metadata_has_xmp(m);
    stamp_export(m, comment, exif, xmp);
    // What the export makes false: size, orientation, thumbnail, format.
    for (const auto& size : {std::pair<const char*, gint>{"Exif.Image.ImageWidth", width},
                             {"Exif.Image.ImageLength", height},
                             {"Exif.Photo.PixelXDimension", width},
                             {"Exif.Photo.PixelYDimension", height},
                             {"Xmp.exif.PixelXDimension", width},
                             {"Xmp.exif.PixelYDimension", height},
                             {"Xmp.tiff.ImageWidth", width},
                             {"Xmp.tiff.ImageLength", height}})
        if (has_tag(metadata, size.first))
            set_tag(m, size.first, std::to_string(size.second).c_str());
    if (has_tag(metadata, "Exif.Image.Orientation"))
        gexiv2_metadata_try_set_tag_long(m, "Exif.Image.Orientation", 1, nullptr);
    if (has_tag(metadata, "Xmp.tiff.Orientation")) set_tag(m, "Xmp.tiff.Orientation", "1");
    gexiv2_metadata_try_erase_exif_thumbnail(m, nullptr);
    drop_xmp_thumbnails(m);
    if (choice.iptc) out->iptc = iptc_block(m);
    DescriptiveFields& f = out->descriptive;
    if (exif) {
        GBytes* bytes = gexiv2_metadata_get_exif_data(m, GEXIV2_BYTE_ORDER_LITTLE, nullptr);
        if (bytes) {
            gsize size = 0;
            const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
            if (data) out->exif.assign(data, data + size);
            g_bytes_unref(bytes);
        }
        for (const FieldTag& ft : kFieldTags)
            if (std::string(ft.tag).rfind("Exif.", 0) == 0)
                f.*ft.field = tag_text(metadata, ft.tag);
    }
    if (xmp) {
        // jxrlib rewrites only the element form of dc:format.
        set_tag(m, "Xmp.dc.format", kMimeType);
        const std::string packet = xmp_packet(m);
        out->xmp.assign(packet.begin(), packet.end());
        f.caption = tag_text(metadata, "Xmp.dc.title");
        if (has_tag(metadata, kRatingTag)) {
            const glong rating = gexiv2_metadata_try_get_tag_long(m, kRatingTag, nullptr);
            if (rating >= 0 && rating <= 0xFFFF) f.rating_stars = static_cast<int>(rating);
        }
    }
}
