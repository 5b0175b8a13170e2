// A photo with a profile and metadata through both loaders and both save
// procedures of the real host.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <gexiv2/gexiv2.h>
#include <lcms2.h>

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

std::vector<U8> icc_of(GimpColorProfile* p) {
    gsize n = 0;
    const guint8* d = gimp_color_profile_get_icc_profile(p, &n);
    std::vector<U8> out(d, d + n);
    g_object_unref(p);
    return out;
}

std::string label_of(const std::vector<U8>& icc) {
    if (icc.empty()) return "none";
    GimpColorProfile* p = gimp_color_profile_new_from_icc_profile(icc.data(), icc.size(), nullptr);
    if (p == nullptr) return "unreadable";
    std::string s = gimp_color_profile_get_label(p);
    g_object_unref(p);
    return s;
}

// A grey profile with a 2.2 curve: not GIMP's built-in one, which an image
// reports as none.
GimpColorProfile* grey_gamma_profile() {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE grey = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    cmsUInt32Number n = 0;
    cmsSaveProfileToMem(grey, nullptr, &n);
    std::vector<U8> bytes(n);
    cmsSaveProfileToMem(grey, bytes.data(), &n);
    cmsCloseProfile(grey);
    return gimp_color_profile_new_from_icc_profile(bytes.data(), bytes.size(), nullptr);
}

// The linear variant is made when asked for: its header's creation date
// (bytes 24 to 35) and the profile ID over it (84 to 99) may differ.
bool same_but_date(std::vector<U8> a, std::vector<U8> b) {
    if (a.size() != b.size() || a.size() < 128) return a == b;
    for (std::vector<U8>* p : {&a, &b}) {
        std::fill(p->begin() + 24, p->begin() + 36, 0);
        std::fill(p->begin() + 84, p->begin() + 100, 0);
    }
    return a == b;
}

struct ProfileRow {
    const char* label;
    PKPixelFormatGUID format;
    bool grey_profile;
    const char* loader;
    // The attached profile: the embedded one, its linear variant (linear
    // samples), or its sRGB-curve variant (linear samples that the 8-bit
    // loader narrowed through the sRGB curve).
    enum Variant { Embedded, Linear, SrgbCurve } variant;
};

const ProfileRow kProfiles[] = {
    {"rgb8_keeps_its_profile", GUID_PKPixelFormat24bppRGB, false, "file-jxr-load", ProfileRow::Embedded},
    {"rgb8_full_keeps_its_profile", GUID_PKPixelFormat24bppRGB, false, "file-jxr-load-full-precision", ProfileRow::Embedded},
    {"rgb16_keeps_its_profile", GUID_PKPixelFormat48bppRGB, false, "file-jxr-load-full-precision", ProfileRow::Embedded},
    {"half_gets_the_linear_variant", GUID_PKPixelFormat64bppRGBAHalf, false, "file-jxr-load-full-precision", ProfileRow::Linear},
    {"float_gets_the_linear_variant", GUID_PKPixelFormat128bppRGBFloat, false, "file-jxr-load-full-precision", ProfileRow::Linear},
    {"fixed_gets_the_linear_variant", GUID_PKPixelFormat48bppRGBFixedPoint, false, "file-jxr-load-full-precision", ProfileRow::Linear},
    {"rgbe_gets_the_linear_variant", GUID_PKPixelFormat32bppRGBE, false, "file-jxr-load-full-precision", ProfileRow::Linear},
    {"grey8_keeps_its_grey_profile", GUID_PKPixelFormat8bppGray, true, "file-jxr-load", ProfileRow::Embedded},
    {"grey_half_gets_the_linear_grey", GUID_PKPixelFormat16bppGrayHalf, true, "file-jxr-load-full-precision", ProfileRow::Linear},
    {"half_narrowed_gets_the_srgb_curve_variant", GUID_PKPixelFormat64bppRGBAHalf, false, "file-jxr-load", ProfileRow::SrgbCurve},
    {"grey_float_narrowed_gets_the_srgb_curve_grey", GUID_PKPixelFormat32bppGrayFloat, true, "file-jxr-load", ProfileRow::SrgbCurve},
};

class MetadataHostProfile : public ::testing::TestWithParam<ProfileRow> {};

TEST_P(MetadataHostProfile, EmbeddedProfileBecomesTheImagesOwn) {
    const ProfileRow& row = GetParam();
    GimpColorProfile* embedded = row.grey_profile ? grey_gamma_profile()
                                                  : gimp_color_profile_new_from_icc_profile(
                                                        adobe_rgb_profile().data(),
                                                        adobe_rgb_profile().size(), nullptr);
    ASSERT_NE(embedded, nullptr);
    GimpColorProfile* variant =
        row.variant == ProfileRow::Linear
            ? gimp_color_profile_new_linear_from_color_profile(embedded)
        : row.variant == ProfileRow::SrgbCurve
            ? gimp_color_profile_new_srgb_trc_from_color_profile(embedded)
            : GIMP_COLOR_PROFILE(g_object_ref(embedded));
    ASSERT_NE(variant, nullptr);
    const std::vector<U8> want = icc_of(variant);
    FixtureSpec spec;
    spec.format = row.format;
    spec.width = 8;
    spec.height = 4;
    spec.metadata.icc_profile = icc_of(embedded);
    const std::string path = work_path(std::string("profile-") + row.label + ".jxr");
    ASSERT_EQ(write_fixture(path, spec), WMP_errSuccess);
    PdbCall loaded = call_procedure(row.loader, {int_arg(GIMP_RUN_NONINTERACTIVE),
                                                 string_arg(path.c_str()), string_arg(path.c_str())});
    ASSERT_EQ(loaded.status(), GIMP_PDB_SUCCESS) << loaded.message();
    const std::vector<U8> got = profile_bytes(loaded.image());
    EXPECT_TRUE(same_but_date(got, want)) << "not the expected variant of the embedded profile"
                             << ": " << label_of(got) << " instead of " << label_of(want);
    gimp_image_delete(loaded.image());
}

INSTANTIATE_TEST_SUITE_P(Files, MetadataHostProfile, ::testing::ValuesIn(kProfiles),
                         [](const auto& info) { return std::string(info.param.label); });

std::vector<U8> xmp_packet(const std::string& description) {
    const std::string x =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" " +
        description + "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    return std::vector<U8>(x.begin(), x.end());
}

TEST(MetadataHost, DescriptiveFieldsFillOnlyTheTagsXmpAndExifLack) {
    // XMP holds a title and a rating; Exif (sample_exif_tiff) no IFD0 text.
    FixtureSpec spec;
    spec.metadata.xmp = xmp_packet(
        "xmp:Rating=\"2\"><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">From XMP</rdf:li>"
        "</rdf:Alt></dc:title>");
    spec.metadata.exif = sample_exif_tiff();
    DescriptiveFields& d = spec.metadata.descriptive;
    d.caption = "From the caption";
    d.rating_stars = 5;
    d.image_description = "A description";
    d.artist = "An artist";
    d.copyright = "A copyright";
    d.camera_make = "A make";
    d.camera_model = "A model";
    d.software = "A program";
    d.date_time = "2026:12:24 11:00:00";
    d.host_computer = "A computer";
    const std::string path = work_path("descriptive.jxr");
    ASSERT_EQ(write_fixture(path, spec), WMP_errSuccess);
    PdbCall loaded = load_jxr(path);
    ASSERT_EQ(loaded.status(), GIMP_PDB_SUCCESS);
    const gint32 image = loaded.image();
    EXPECT_EQ(tag(image, "Xmp.dc.title"), "lang=\"x-default\" From XMP");
    EXPECT_EQ(tag(image, "Xmp.xmp.Rating"), "2");
    const std::pair<const char*, const char*> filled[] = {
        {"Exif.Image.ImageDescription", "A description"}, {"Exif.Image.Artist", "An artist"},
        {"Exif.Image.Copyright", "A copyright"},          {"Exif.Image.Make", "A make"},
        {"Exif.Image.Model", "A model"},                  {"Exif.Image.Software", "A program"},
        {"Exif.Image.DateTime", "2026:12:24 11:00:00"},   {"Exif.Image.HostComputer", "A computer"},
    };
    for (const auto& f : filled) EXPECT_EQ(tag(image, f.first), f.second) << f.first;
    gimp_image_delete(image);

    // Without an XMP title or rating, the caption and stars fill them.
    spec.metadata.xmp = xmp_packet(">");
    ASSERT_EQ(write_fixture(path, spec), WMP_errSuccess);
    PdbCall again = load_jxr(path);
    ASSERT_EQ(again.status(), GIMP_PDB_SUCCESS);
    EXPECT_EQ(tag(again.image(), "Xmp.dc.title"), "lang=\"x-default\" From the caption");
    EXPECT_EQ(tag(again.image(), "Xmp.xmp.Rating"), "5");
    gimp_image_delete(again.image());
}

TEST(MetadataHost, ExportBringsStaleTagsUpToDate) {
    gint32 layer = -1;
    const gint32 image = make_image(GIMP_RGB_IMAGE, 12, 5, {}, &layer);
    GimpMetadata* m = gimp_metadata_new();
    GExiv2Metadata* g = GEXIV2_METADATA(m);
    ASSERT_TRUE(gexiv2_metadata_try_set_tag_string(g, "Xmp.tiff.Orientation", "6", nullptr));
    ASSERT_TRUE(gexiv2_metadata_try_set_tag_string(g, "Exif.Image.Orientation", "6", nullptr));
    ASSERT_TRUE(gexiv2_metadata_try_set_tag_string(g, "Exif.Photo.PixelXDimension", "999", nullptr));
    ASSERT_TRUE(gexiv2_metadata_try_set_tag_string(g, "Exif.Photo.PixelYDimension", "888", nullptr));
    ASSERT_TRUE(gexiv2_metadata_try_set_tag_string(g, "Xmp.exif.PixelXDimension", "999", nullptr));
    ASSERT_TRUE(gexiv2_metadata_try_set_tag_string(g, "Xmp.tiff.ImageWidth", "999", nullptr));
    ASSERT_TRUE(gexiv2_metadata_try_set_tag_string(g, "Xmp.xmp.Thumbnails[1]/xmpGImg:width", "4", nullptr));
    ASSERT_TRUE(gexiv2_metadata_try_set_tag_string(g, "Xmp.dc.format", "image/jpeg", nullptr));
    gimp_image_set_metadata(image, m);
    g_object_unref(m);
    for (const char* procedure : {"file-jxr-save", "file-jxr-save-full-precision"}) {
        const std::string out = work_path(std::string("stale-") + procedure + ".jxr");
        const PdbCall saved = std::string(procedure) == "file-jxr-save"
                                  ? save_jxr(GIMP_RUN_NONINTERACTIVE, image, layer, out)
                                  : save_jxr_full_precision(GIMP_RUN_NONINTERACTIVE, image, layer, out);
        ASSERT_EQ(saved.status(), GIMP_PDB_SUCCESS) << saved.message();
        PdbCall back = load_jxr(out);
        ASSERT_EQ(back.status(), GIMP_PDB_SUCCESS);
        const gint32 b = back.image();
        EXPECT_EQ(tag(b, "Xmp.tiff.Orientation"), "top, left") << procedure;
        EXPECT_EQ(tag(b, "Exif.Photo.PixelXDimension"), "12") << procedure;
        EXPECT_EQ(tag(b, "Exif.Photo.PixelYDimension"), "5") << procedure;
        EXPECT_EQ(tag(b, "Xmp.exif.PixelXDimension"), "12") << procedure;
        EXPECT_EQ(tag(b, "Xmp.tiff.ImageWidth"), "12") << procedure;
        EXPECT_EQ(tag(b, "Xmp.xmp.Thumbnails[1]/xmpGImg:width"), "") << procedure;
        EXPECT_EQ(tag(b, "Xmp.dc.format"), "image/vnd.ms-photo") << procedure;
        gimp_image_delete(b);
    }
    gimp_image_delete(image);
}

TEST(MetadataHost, IptcAloneOrAsPhotoshopResourcesIsRead) {
    const std::vector<U8> iim = sample_iptc();
    std::vector<U8> resources = {'8', 'B', 'I', 'M', 4, 4, 0, 0,
                                 static_cast<U8>(iim.size() >> 24), static_cast<U8>(iim.size() >> 16),
                                 static_cast<U8>(iim.size() >> 8), static_cast<U8>(iim.size())};
    resources.insert(resources.end(), iim.begin(), iim.end());
    if (resources.size() % 2 != 0) resources.push_back(0);
    for (const auto& block : {iim, resources}) {
        FixtureSpec spec;
        spec.metadata.iptc = block;
        const std::string path = work_path("iptc-only.jxr");
        ASSERT_EQ(write_fixture(path, spec), WMP_errSuccess);
        PdbCall loaded = load_jxr(path);
        ASSERT_EQ(loaded.status(), GIMP_PDB_SUCCESS);
        EXPECT_EQ(tag_values(loaded.image(), "Iptc.Application2.Keywords"),
                  (std::vector<std::string>{"harbour", "dusk"}))
            << (block == iim ? "IIM" : "Photoshop resources");
        gimp_image_delete(loaded.image());
    }
}

}  // namespace
