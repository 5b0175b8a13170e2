// A photo with a profile and metadata through both loaders and both save
// procedures of the real host.
#include <gtest/gtest.h>

#include <string>

#include <gexiv2/gexiv2.h>

#include "fixtures/fixture_writer.h"
#include "host/host_support.h"

namespace {

std::string tag(gint32 image, const char* name) {
    GimpMetadata* m = gimp_image_get_metadata(image);
    if (m == nullptr) return {};
    gchar* v = gexiv2_metadata_try_get_tag_interpreted_string(GEXIV2_METADATA(m), name, nullptr);
    std::string s = v ? v : "";
    g_free(v);
    return s;
}

std::vector<std::string> tag_values(gint32 image, const char* name) {
    std::vector<std::string> out;
    GimpMetadata* m = gimp_image_get_metadata(image);
    if (m == nullptr) return out;
    gchar** v = gexiv2_metadata_try_get_tag_multiple(GEXIV2_METADATA(m), name, nullptr);
    for (gchar** t = v; t && *t; ++t) out.push_back(*t);
    g_strfreev(v);
    return out;
}

std::vector<U8> profile_bytes(gint32 image) {
    GimpColorProfile* p = gimp_image_get_color_profile(image);
    if (p == nullptr) return {};
    gsize n = 0;
    const guint8* d = gimp_color_profile_get_icc_profile(p, &n);
    std::vector<U8> out(d, d + n);
    g_object_unref(p);
    return out;
}

void expect_photo(gint32 image, const std::string& where) {
    EXPECT_EQ(profile_bytes(image), adobe_rgb_profile()) << where;
    EXPECT_EQ(tag(image, "Exif.Image.Artist"), "Ada Lovelace") << where;
    EXPECT_EQ(tag(image, "Exif.Image.Copyright"), "(c) 2026 Ada Lovelace") << where;
    EXPECT_EQ(tag(image, "Exif.Image.ImageDescription"), "Harbour at dusk") << where;
    EXPECT_NE(tag(image, "Exif.GPSInfo.GPSLatitude"), "") << where;
    EXPECT_EQ(tag(image, "Exif.GPSInfo.GPSLatitude").substr(0, 5), "35deg") << where;
    EXPECT_EQ(tag(image, "Exif.GPSInfo.GPSLongitude").substr(0, 6), "139deg") << where;
    EXPECT_EQ(tag(image, "Exif.GPSInfo.GPSAltitude"), "40 m") << where;
    EXPECT_EQ(tag(image, "Xmp.xmp.Rating"), "4") << where;
    EXPECT_EQ(tag(image, "Iptc.Application2.Caption"), "Harbour at dusk \u2014 \u6e2f") << where;
    EXPECT_EQ(tag_values(image, "Iptc.Application2.Keywords"),
              (std::vector<std::string>{"harbour", "dusk"}))
        << where;
    EXPECT_EQ(tag(image, "Iptc.Application2.Byline"), "Ada Lovelace") << where;
    EXPECT_EQ(tag_values(image, "Iptc.Envelope.CharacterSet"), std::vector<std::string>{"\x1B%G"})
        << where;
}

const char* const kLoaders[] = {"file-jxr-load", "file-jxr-load-full-precision"};

TEST(MetadataHost, ProfileAndTagsSurviveEveryLoaderAndBothSaveProcedures) {
    const FixtureSpec spec = photo_spec(32, 24);
    const std::string path = work_path("photo-meta.jxr");
    ASSERT_EQ(write_fixture(path, spec), WMP_errSuccess);
    for (const char* loader : kLoaders) {
        PdbCall loaded = call_procedure(loader, {int_arg(GIMP_RUN_NONINTERACTIVE),
                                                 string_arg(path.c_str()), string_arg(path.c_str())});
        ASSERT_EQ(loaded.status(), GIMP_PDB_SUCCESS) << loader << ": " << loaded.message();
        const gint32 image = loaded.image();
        expect_photo(image, loader);
        const gint32 drawable = gimp_image_get_active_drawable(image);
        const std::string out8 = work_path(std::string("again-") + loader + ".jxr");
        ASSERT_EQ(save_jxr(GIMP_RUN_NONINTERACTIVE, image, drawable, out8).status(),
                  GIMP_PDB_SUCCESS);
        const std::string outfp = work_path(std::string("again-fp-") + loader + ".jxr");
        PdbCall saved = call_procedure(
            "file-jxr-save-full-precision",
            {int_arg(GIMP_RUN_NONINTERACTIVE), image_arg(image), drawable_arg(drawable),
             string_arg(outfp.c_str()), string_arg(outfp.c_str()), int_arg(100), int_arg(100),
             int_arg(0), int_arg(3), int_arg(0), int_arg(2)});
        ASSERT_EQ(saved.status(), GIMP_PDB_SUCCESS) << saved.message();
        for (const std::string& again : {out8, outfp}) {
            PdbCall reopened = load_jxr(again);
            ASSERT_EQ(reopened.status(), GIMP_PDB_SUCCESS);
            expect_photo(reopened.image(), std::string(loader) + " -> " + again);
            gimp_image_delete(reopened.image());
        }
        gimp_image_delete(image);
    }
}

TEST(MetadataHost, FileWithoutMetadataGivesAnImageWithoutAny) {
    const std::string path = work_path("plain-meta.jxr");
    ASSERT_EQ(write_fixture(path, FixtureSpec{}), WMP_errSuccess);
    for (const char* loader : kLoaders) {
        PdbCall loaded = call_procedure(loader, {int_arg(GIMP_RUN_NONINTERACTIVE),
                                                 string_arg(path.c_str()), string_arg(path.c_str())});
        ASSERT_EQ(loaded.status(), GIMP_PDB_SUCCESS);
        EXPECT_TRUE(profile_bytes(loaded.image()).empty()) << loader << ": the built-in profile";
        EXPECT_EQ(tag(loaded.image(), "Exif.Image.Artist"), "") << loader;
        EXPECT_EQ(tag(loaded.image(), "Xmp.xmp.Rating"), "") << loader;
        gimp_image_delete(loaded.image());
    }
}

}  // namespace
