// A JPEG's description through both 2.10 export procedures, with GIMP's own
// TIFF export beside them: GIMP's JPEG export writes the file (its XMP then
// holds GIMP's history), "gimp-file-load" opens it, and each export and its
// file opened again keep what the TIFF keeps.
#include <gtest/gtest.h>

#include <gexiv2/gexiv2.h>

#include <string>

#include "host/host_support.h"

namespace {

// Every comparison starts from one opened JPEG. described_jpeg writes it with known tags, the case
// loads it, and that single image is exported as a TIFF and through each JPEG XR procedure. Each
// result is then loaded again and read tag by tag through tag(). The yardstick is what the TIFF
// gives back, not the strings set at the start, so a change GIMP's own export makes to a value
// counts equally on both sides.
constexpr char kDescription[] = "TV broadcast test image.";

// An image without metadata and an image without this tag both give an empty string, so two
// missing tags compare as equal and callers must check for emptiness themselves. The text is
// copied before the gchar buffer is freed.
std::string tag(gint32 image, const char* name) {
    GimpMetadata* m = gimp_image_get_metadata(image);
    if (m == nullptr) return {};
    gchar* v = gexiv2_metadata_try_get_tag_interpreted_string(GEXIV2_METADATA(m), name, nullptr);
    std::string s = v ? v : "";
    g_free(v);
    return s;
}

// Written by "file-jpeg-save" from an image with a description (Exif and
// XMP), an artist, a copyright and GPS, and no comment of its own.
std::string described_jpeg() {
    gint32 layer = -1;
    const gint32 image = make_image(GIMP_RGB_IMAGE, 32, 24, {}, &layer);
    GimpMetadata* metadata = gimp_metadata_new();
    GExiv2Metadata* g2 = GEXIV2_METADATA(metadata);
    // The tag is the key and the value is its text form. GPS coordinates are written as three
    // rationals for degrees, minutes and seconds, so 51/1 30/1 0/1 is 51 degrees 30 minutes.
    const struct {
        const char* tag;
        const char* value;
    } kTags[] = {
        {"Exif.Image.ImageDescription", kDescription},
        {"Exif.Photo.UserComment", kDescription},
        {"Exif.Image.Artist", "Test Card Artist"},
        {"Exif.Image.Copyright", "Test Card Copyright"},
        {"Exif.GPSInfo.GPSLatitudeRef", "N"},
        {"Exif.GPSInfo.GPSLatitude", "51/1 30/1 0/1"},
        {"Xmp.dc.description", kDescription},
    };
    for (const auto& t : kTags) gexiv2_metadata_try_set_tag_string(g2, t.tag, t.value, nullptr);
    gimp_image_set_metadata(image, metadata);
    // gimp_metadata_new hands the caller a reference, which is dropped here once the image has
    // been given the metadata.
    g_object_unref(metadata);
    const std::string path = work_path("described.jpg");
    // quality, smoothing, optimize, progressive, comment, subsampling,
    // baseline, restart, DCT
    std::vector<GimpParam> args = {int_arg(GIMP_RUN_NONINTERACTIVE), image_arg(image),
                                   drawable_arg(layer), string_arg(path.c_str()),
                                   string_arg(path.c_str())};
    // The two float arguments are filled in by hand. Smoothing starts as a copy of quality so that
    // it keeps the float type, and then only its value changes.
    GimpParam quality;
    quality.type = GIMP_PDB_FLOAT;
    quality.data.d_float = 0.9;
    GimpParam smoothing = quality;
    smoothing.data.d_float = 0.0;
    args.insert(args.end(), {quality, smoothing, int_arg(1), int_arg(0), string_arg(""),
                             int_arg(2), int_arg(1), int_arg(0), int_arg(1)});
    const PdbCall saved = call_procedure("file-jpeg-save", args);
    // This has to be an EXPECT: GoogleTest's ASSERT macros return without a value, which a
    // function returning a string cannot do.
    EXPECT_EQ(saved.status(), GIMP_PDB_SUCCESS) << saved.message();
    gimp_image_delete(image);
    return path;
}

// Two of the tags set above, the user comment and the latitude's reference, are not compared.
const char* const kKeptTags[] = {"Exif.Image.ImageDescription", "Exif.Image.Artist",
                                 "Exif.Image.Copyright", "Exif.GPSInfo.GPSLatitude",
                                 "Xmp.dc.description"};

TEST(MetadataDescription, StaysThroughBothExportsAsInGimpsTiffExport) {
    const PdbCall opened = host_file_load(described_jpeg());
    ASSERT_EQ(opened.status(), GIMP_PDB_SUCCESS) << opened.message();
    const gint32 jpeg = opened.image();
    // If the description were already lost in the JPEG, the later comparisons would say nothing
    // about the exports.
    ASSERT_EQ(tag(jpeg, "Exif.Image.ImageDescription"), kDescription);
    const gint32 layer = gimp_image_get_active_drawable(jpeg);

    const std::string tiff = work_path("reference.tif");
    const PdbCall reference = call_procedure(
        "file-tiff-save", {int_arg(GIMP_RUN_NONINTERACTIVE), image_arg(jpeg), drawable_arg(layer),
                           string_arg(tiff.c_str()), string_arg(tiff.c_str()), int_arg(0)});
    ASSERT_EQ(reference.status(), GIMP_PDB_SUCCESS) << reference.message();
    const PdbCall reference_again = host_file_load(tiff);
    ASSERT_EQ(reference_again.status(), GIMP_PDB_SUCCESS) << reference_again.message();

    for (const char* procedure : {"file-jxr-save", "file-jxr-save-full-precision"}) {
        SCOPED_TRACE(procedure);
        const std::string jxr = work_path(std::string(procedure) + ".jxr");
        const PdbCall saved = std::string(procedure) == "file-jxr-save"
                                  ? save_jxr(GIMP_RUN_NONINTERACTIVE, jpeg, layer, jxr)
                                  : save_jxr_full_precision(GIMP_RUN_NONINTERACTIVE, jpeg, layer,
                                                            jxr);
        ASSERT_EQ(saved.status(), GIMP_PDB_SUCCESS) << saved.message();
        const PdbCall again = load_jxr(jxr);
        ASSERT_EQ(again.status(), GIMP_PDB_SUCCESS) << again.message();
        for (const char* t : kKeptTags) {
            // Without this check a tag missing from both files would pass the comparison below as
            // two equal empty strings.
            EXPECT_FALSE(tag(reference_again.image(), t).empty()) << t << " in GIMP's TIFF";
            EXPECT_EQ(tag(again.image(), t), tag(reference_again.image(), t))
                << t << ": the JPEG XR file against GIMP's TIFF";
        }
        gimp_image_delete(again.image());
    }
    gimp_image_delete(reference_again.image());
    gimp_image_delete(jpeg);
}

}  // namespace
