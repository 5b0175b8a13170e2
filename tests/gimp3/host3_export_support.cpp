#include "gimp3/host3_export_support.h"

#include "shell/gexiv2_compat.h"

MetadataImage image_with_metadata(const ImageKind& kind, int width, int height) {
    MetadataImage out;
    out.made = make_pattern_image(kind, width, height);
    GObjectPtr<GimpColorProfile> adobe(gimp_color_profile_new_rgb_adobe());
    gimp_image_set_color_profile(out.made.image, adobe.get());
    out.profile = image_profile_bytes(out.made.image);
    GObjectPtr<GimpMetadata> metadata(gimp_metadata_new());
    GExiv2Metadata* g2 = GEXIV2_METADATA(metadata.get());
    gexiv2_metadata_try_set_tag_string(g2, "Exif.Image.Make", "export3 camera", nullptr);
    gexiv2_metadata_try_set_tag_string(g2, "Exif.Image.Orientation", "6", nullptr);
    gexiv2_metadata_try_set_tag_string(g2, "Exif.Photo.PixelXDimension", "4000", nullptr);
    gexiv2_metadata_try_set_tag_string(g2, "Exif.GPSInfo.GPSLatitudeRef", "N", nullptr);
    gexiv2_metadata_try_set_tag_string(g2, "Xmp.dc.title", "export3 title", nullptr);
    gexiv2_metadata_try_set_tag_string(g2, "Xmp.tiff.Orientation", "6", nullptr);
    gexiv2_metadata_try_set_tag_string(g2, "Iptc.Application2.Keywords", "export3keyword", nullptr);
    gimp_image_set_metadata(out.made.image, metadata.get());
    const char comment[] = "export3 comment";
    GimpParasite* parasite =
        gimp_parasite_new("gimp-comment", GIMP_PARASITE_PERSISTENT, sizeof comment, comment);
    gimp_image_attach_parasite(out.made.image, parasite);
    gimp_parasite_free(parasite);
    return out;
}

FileMetadata file_metadata(const std::string& path) {
    DecodedImage decoded;
    char* message = nullptr;
    DecodeOptions options;
    options.depth = DecodeDepth::Full;
    decode_jxr(path.c_str(), options, &decoded, &message);
    g_free(message);
    return decoded.metadata;
}

std::string exif_tag(const FileMetadata& m, const char* tag) {
    if (m.exif.empty()) return "";
    GObjectPtr<GExiv2Metadata> g2(gexiv2_metadata_new());
    if (!gexiv2_metadata_open_buf(g2.get(), m.exif.data(), glong(m.exif.size()), nullptr))
        return "unreadable Exif";
    gchar* value = gexiv2_metadata_try_get_tag_string(g2.get(), tag, nullptr);
    std::string text = value ? value : "";
    g_free(value);
    return text;
}

