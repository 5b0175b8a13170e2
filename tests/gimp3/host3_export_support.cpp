// SPDX-License-Identifier: GPL-3.0-or-later
// The export cases' image with metadata, and reading a written file's format and metadata back.
#include "gimp3/host3_export_support.h"

#include "shell/gexiv2_compat.h"

#include "fixtures/decoded_file.h"
#include "fixtures/reference_decode.h"

// Builds the image that the metadata cases export and reads written files back by independent
// routes: the core decoder for metadata and coding settings, jxrlib for the pixel format, the host
// for parasites. The profile bytes are taken from the image after the profile has been set, so a
// case can compare the file's profile byte for byte. The caller owns the returned image and
// deletes it. Unreadable Exif and undecodable files come back as a text, which then appears in the
// failing expectation.
MetadataImage image_with_metadata(const ImageKind& kind, int width, int height) {
    MetadataImage out;
    out.made = make_pattern_image(kind, width, height);
    GObjectPtr<GimpColorProfile> adobe(gimp_color_profile_new_rgb_adobe());
    gimp_image_set_color_profile(out.made.image, adobe.get());
    out.profile = image_profile_bytes(out.made.image);
    GObjectPtr<GimpMetadata> metadata(gimp_metadata_new());
    GExiv2Metadata* g2 = GEXIV2_METADATA(metadata.get());
    gexiv2_metadata_try_set_tag_string(g2, "Exif.Image.Make", "export3 camera", nullptr);
    // Not the upright value 1, so the metadata case can tell an updated orientation from a copied
    // one.
    gexiv2_metadata_try_set_tag_string(g2, "Exif.Image.Orientation", "6", nullptr);
    // Does not match the image, so a tag that is merely copied is noticed: the metadata case
    // expects its width of 37 here.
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
    DecodeOptions options;
    options.depth = DecodeDepth::Full;
    decode_jxr(path.c_str(), options, &decoded);
    return decoded.metadata;
}

std::string exif_tag(const FileMetadata& m, const char* tag) {
    // A file without Exif gives "", which keeps it apart from a blob that is present but cannot be
    // parsed.
    if (m.exif.empty()) return "";
    GObjectPtr<GExiv2Metadata> g2(gexiv2_metadata_new());
    if (!gexiv2_metadata_open_buf(g2.get(), m.exif.data(), glong(m.exif.size()), nullptr))
        return "unreadable Exif";
    // The string is newly allocated, or null when the tag is missing; g_free accepts both.
    gchar* value = gexiv2_metadata_try_get_tag_string(g2.get(), tag, nullptr);
    std::string text = value ? value : "";
    g_free(value);
    return text;
}

std::string guid_name(const PKPixelFormatGUID& g) {
    const struct {
        const PKPixelFormatGUID* guid;
        const char* name;
    } kNames[] = {
        {&GUID_PKPixelFormatBlackWhite, "BlackWhite"},
        {&GUID_PKPixelFormat8bppGray, "8bppGray"},
        {&GUID_PKPixelFormat24bppRGB, "24bppRGB"},
        {&GUID_PKPixelFormat32bppRGBA, "32bppRGBA"},
        {&GUID_PKPixelFormat16bppGray, "16bppGray"},
        {&GUID_PKPixelFormat48bppRGB, "48bppRGB"},
        {&GUID_PKPixelFormat64bppRGBA, "64bppRGBA"},
        {&GUID_PKPixelFormat16bppGrayHalf, "16bppGrayHalf"},
        {&GUID_PKPixelFormat48bppRGBHalf, "48bppRGBHalf"},
        {&GUID_PKPixelFormat64bppRGBAHalf, "64bppRGBAHalf"},
        {&GUID_PKPixelFormat32bppGrayFloat, "32bppGrayFloat"},
        {&GUID_PKPixelFormat128bppRGBFloat, "128bppRGBFloat"},
        {&GUID_PKPixelFormat128bppRGBAFloat, "128bppRGBAFloat"},
    };
    for (const auto& n : kNames)
        if (IsEqualGUID(*n.guid, g)) return n.name;
    return "another format";
}

std::string file_format(const std::string& path) {
    const ReferenceImage decoded = decode_own_format(path);
    // The code stays in the text for the failure message, and callers test for the word at its
    // start.
    if (decoded.err < 0) return "undecodable (" + std::to_string(decoded.err) + ")";
    return guid_name(decoded.format);
}

CodedSettings file_coded_settings(const std::string& path) {
    return decode_file(path, DecodeDepth::Full).coded;
}

std::string image_parasite_text(GimpImage* image, const char* name) {
    GimpParasite* parasite = gimp_image_get_parasite(image, name);
    if (parasite == nullptr) return "";
    guint32 size = 0;
    const auto* data = static_cast<const char*>(gimp_parasite_get_data(parasite, &size));
    // Built from the stored size and not up to a NUL, so a terminator saved with the parasite
    // would be part of the text and break an exact comparison.
    const std::string text = data ? std::string(data, size) : "";
    gimp_parasite_free(parasite);
    return text;
}
