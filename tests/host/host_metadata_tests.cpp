// SPDX-License-Identifier: GPL-3.0-or-later
// A photo with a profile and metadata through both loaders and both save
// procedures of the real host.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <gexiv2/gexiv2.h>
#include <lcms2.h>

#include "fixtures/comment_rows.h"
#include "fixtures/described_tags.h"
#include "fixtures/fixture_writer.h"
#include "fixtures/written_metadata.h"
#include "host/host_support.h"
#include "core/decode/decode.h"
#include "core/settings/full_precision_vals.h"

namespace {

// Gives an empty string for an image without metadata and for an absent tag alike, so a check
// against "" passes in both cases. The text is gexiv2's interpreted form, not the raw value: an
// orientation of 1 reads "top, left".
std::string tag(gint32 image, const char* name) {
    GimpMetadata* m = gimp_image_get_metadata(image);
    if (m == nullptr) return {};
    gchar* v = gexiv2_metadata_try_get_tag_interpreted_string(GEXIV2_METADATA(m), name, nullptr);
    std::string s = v ? v : "";
    // g_free accepts null, so the absent tag needs no branch of its own.
    g_free(v);
    return s;
}

// For repeatable tags such as IPTC keywords, where one string would not show where each value
// ends. Like tag(), it gives an empty result both without metadata and without the tag.
std::vector<std::string> tag_values(gint32 image, const char* name) {
    std::vector<std::string> out;
    GimpMetadata* m = gimp_image_get_metadata(image);
    if (m == nullptr) return out;
    gchar** v = gexiv2_metadata_try_get_tag_multiple(GEXIV2_METADATA(m), name, nullptr);
    // The array ends with a null pointer. The first half of the condition covers a null array,
    // which leaves the result empty.
    for (gchar** t = v; t && *t; ++t) out.push_back(*t);
    g_strfreev(v);
    return out;
}

// An image that reports no profile of its own gives an empty vector, and the tests use that to
// tell "no profile attached" from a wrong one.
std::vector<U8> profile_bytes(gint32 image) {
    GimpColorProfile* p = gimp_image_get_color_profile(image);
    if (p == nullptr) return {};
    gsize n = 0;
    const guint8* d = gimp_color_profile_get_icc_profile(p, &n);
    // The bytes belong to the profile object, so they are copied before the reference is dropped.
    std::vector<U8> out(d, d + n);
    g_object_unref(p);
    return out;
}

// Holds the expected values for the file that photo_spec describes. It runs on the first load and
// again on each exported copy, so a value lost or changed on the way in or on the way out shows
// up; `where` names the route in the failure message.
void expect_photo(gint32 image, const std::string& where) {
    EXPECT_EQ(profile_bytes(image), adobe_rgb_profile()) << where;
    EXPECT_EQ(tag(image, "Exif.Image.Artist"), "Ada Lovelace") << where;
    EXPECT_EQ(tag(image, "Exif.Image.Copyright"), "(c) 2026 Ada Lovelace") << where;
    EXPECT_EQ(tag(image, "Exif.Image.ImageDescription"), "Harbour at dusk") << where;
    EXPECT_NE(tag(image, "Exif.GPSInfo.GPSLatitude"), "") << where;
    // Only the whole degrees are compared, so the check does not depend on how minutes and seconds
    // are printed: "35deg" is five characters here, "139deg" six on the next line.
    EXPECT_EQ(tag(image, "Exif.GPSInfo.GPSLatitude").substr(0, 5), "35deg") << where;
    EXPECT_EQ(tag(image, "Exif.GPSInfo.GPSLongitude").substr(0, 6), "139deg") << where;
    EXPECT_EQ(tag(image, "Exif.GPSInfo.GPSAltitude"), "40 m") << where;
    EXPECT_EQ(tag(image, "Xmp.xmp.Rating"), "4") << where;
    // The dash and the last character lie outside ASCII, so this fails if the caption is converted
    // through a narrower character set on the way.
    EXPECT_EQ(tag(image, "Iptc.Application2.Caption"), "Harbour at dusk \u2014 \u6e2f") << where;
    EXPECT_EQ(tag_values(image, "Iptc.Application2.Keywords"),
              (std::vector<std::string>{"harbour", "dusk"}))
        << where;
    EXPECT_EQ(tag(image, "Iptc.Application2.Byline"), "Ada Lovelace") << where;
    // The escape sequence ESC % G declares the IPTC text as UTF-8. Without it a reader may take
    // the caption's bytes for another encoding.
    EXPECT_EQ(tag_values(image, "Iptc.Envelope.CharacterSet"), std::vector<std::string>{"\x1B%G"})
        << where;
}

// Both procedures take the run mode and the path twice, so one argument list serves either. The
// thumbnail loader takes other arguments and is therefore listed only in kEveryLoader.
const char* const kLoaders[] = {"file-jxr-load", "file-jxr-load-full-precision"};

// Two loaders times two save procedures give four round trips. Each loader's image is checked
// first, so a failure after reopening can be told from one in the first load.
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
        // The loader's name is part of both output names, so the second loader's exports do not
        // overwrite those of the first.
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
        // The copies are opened while the image they came from is still open; each is deleted at
        // once and the source only after both.
        for (const std::string& again : {out8, outfp}) {
            PdbCall reopened = load_jxr(again);
            ASSERT_EQ(reopened.status(), GIMP_PDB_SUCCESS);
            expect_photo(reopened.image(), std::string(loader) + " -> " + again);
            gimp_image_delete(reopened.image());
        }
        gimp_image_delete(image);
    }
}

// A default FixtureSpec carries no metadata. The loaders must not invent any, nor attach a profile
// that the image would then report as its own.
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

// Takes over the caller's reference: the bytes are copied first, then the profile is released. A
// caller that still needs the profile must use it before this call or hold a second reference.
std::vector<U8> icc_of(GimpColorProfile* p) {
    gsize n = 0;
    const guint8* d = gimp_color_profile_get_icc_profile(p, &n);
    std::vector<U8> out(d, d + n);
    g_object_unref(p);
    return out;
}

// Serves the failure messages only, and gives a readable name where comparing raw bytes would say
// little. An empty vector reads "none", and bytes that GIMP refuses read "unreadable".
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
    // The profile holds its own copy of the curve, so the curve can go before the profile is
    // saved.
    cmsFreeToneCurve(curve);
    cmsUInt32Number n = 0;
    // With a null buffer lcms2 only reports the size needed. The second call then fills a buffer
    // of exactly that size.
    cmsSaveProfileToMem(grey, nullptr, &n);
    std::vector<U8> bytes(n);
    cmsSaveProfileToMem(grey, bytes.data(), &n);
    cmsCloseProfile(grey);
    // The caller owns the returned reference, and gives it up by passing the profile to icc_of.
    // The result is null if GIMP cannot read the bytes, which the profile test checks for.
    return gimp_color_profile_new_from_icc_profile(bytes.data(), bytes.size(), nullptr);
}

// The linear variant is made when asked for: its header's creation date
// (bytes 24 to 35) and the profile ID over it (84 to 99) may differ.
bool same_but_date(std::vector<U8> a, std::vector<U8> b) {
    // Anything shorter than the 128-byte ICC header is compared as it stands. Past this line bytes
    // 24 to 99 are sure to exist, so the fills below stay in range.
    if (a.size() != b.size() || a.size() < 128) return a == b;
    // Both parameters are copies, so blanking these fields leaves the callers' vectors as they
    // were. The end positions are exclusive: 24 up to 36 clears 12 bytes, and 84 up to 100 clears
    // 16.
    for (std::vector<U8>* p : {&a, &b}) {
        std::fill(p->begin() + 24, p->begin() + 36, 0);
        std::fill(p->begin() + 84, p->begin() + 100, 0);
    }
    return a == b;
}

// One file to write and one loader to open it with. The label becomes both the test's name and
// part of the file's name, so it must be unique and hold only letters, digits and underscores.
struct ProfileRow {
    const char* label;
    PKPixelFormatGUID format;
    // Chooses what is embedded: the grey gamma profile or the Adobe RGB one. It has to fit the
    // colour model of `format`, since a profile of the other kind is dropped on opening, as the
    // rows of kMisfits expect.
    bool grey_profile;
    const char* loader;
    // The attached profile: the embedded one, its linear variant (linear
    // samples), or its sRGB-curve variant (linear samples that the 8-bit
    // loader narrowed through the sRGB curve).
    enum Variant { Embedded, Linear, SrgbCurve } variant;
};

// The loader matters as much as the format. The same 64bppRGBAHalf file expects the linear variant
// from the full-precision loader and the sRGB-curve variant from the 8-bit one, while integer
// formats keep the embedded profile unchanged.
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

// The test derives the expected variant itself with GIMP's own functions, writes a file with the
// embedded profile, and compares what the loader attached with that variant.
TEST_P(MetadataHostProfile, EmbeddedProfileBecomesTheImagesOwn) {
    const ProfileRow& row = GetParam();
    // Each call of adobe_rgb_profile returns a vector of its own. These temporaries live until the
    // end of the full expression, so the data pointer stays valid while the profile is being read.
    GimpColorProfile* embedded = row.grey_profile ? grey_gamma_profile()
                                                  : gimp_color_profile_new_from_icc_profile(
                                                        adobe_rgb_profile().data(),
                                                        adobe_rgb_profile().size(), nullptr);
    ASSERT_NE(embedded, nullptr);
    // Must come before icc_of(embedded) below, which releases the profile. In the Embedded case
    // the extra reference lets `variant` and `embedded` each be passed to icc_of and released
    // once, although they are the same object.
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
    // Releases `embedded`, so nothing below may use that pointer. The bytes written to the file
    // are the unmodified profile, whatever variant is expected back.
    spec.metadata.icc_profile = icc_of(embedded);
    const std::string path = work_path(std::string("profile-") + row.label + ".jxr");
    ASSERT_EQ(write_fixture(path, spec), WMP_errSuccess);
    PdbCall loaded = call_procedure(row.loader, {int_arg(GIMP_RUN_NONINTERACTIVE),
                                                 string_arg(path.c_str()), string_arg(path.c_str())});
    ASSERT_EQ(loaded.status(), GIMP_PDB_SUCCESS) << loaded.message();
    const std::vector<U8> got = profile_bytes(loaded.image());
    // An exact comparison would depend on the clock: the loader and this test each make their
    // variant, possibly in different seconds, and the creation date is part of the header.
    EXPECT_TRUE(same_but_date(got, want)) << "not the expected variant of the embedded profile"
                             << ": " << label_of(got) << " instead of " << label_of(want);
    gimp_image_delete(loaded.image());
}

// Names each test after its row's label instead of its index, so a failure points straight at the
// row. GoogleTest rejects duplicate names and characters other than letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Files, MetadataHostProfile, ::testing::ValuesIn(kProfiles),
                         [](const auto& info) { return std::string(info.param.label); });

// A profile's colour-space signature (header bytes 16 to 19) replaced by
// one that names no colour space: lcms2 still reads it.
std::vector<U8> with_damaged_colour_space(std::vector<U8> icc) {
    // The four signature bytes end at offset 20, so anything shorter is returned unchanged. Only
    // the four letters are copied, without the literal's terminating NUL, and the profile's length
    // stays the same.
    if (icc.size() >= 20) std::copy_n("XYZW", 4, icc.begin() + 16);
    return icc;
}

struct MisfitRow {
    const char* label;
    PKPixelFormatGUID format;
    // A function rather than the bytes, so the profile is built when the test runs and not while
    // the table is being initialised. The lambdas below capture nothing, which is what lets them
    // convert to this pointer type.
    std::vector<U8> (*profile)();
};

// Three kinds of misfit: a grey profile on colour samples, an RGB profile on grey ones, and a
// profile whose header names no colour space. The black-white row expects that even a grey profile
// is left off such an image.
const MisfitRow kMisfits[] = {
    {"rgb_with_a_grey_profile", GUID_PKPixelFormat24bppRGB,
     [] { return icc_of(gimp_color_profile_new_d65_gray_srgb_trc()); }},
    {"rgb16_with_a_grey_profile", GUID_PKPixelFormat48bppRGB,
     [] { return icc_of(gimp_color_profile_new_d65_gray_srgb_trc()); }},
    {"grey_with_an_rgb_profile", GUID_PKPixelFormat8bppGray, adobe_rgb_profile},
    {"grey_half_with_an_rgb_profile", GUID_PKPixelFormat16bppGrayHalf, adobe_rgb_profile},
    {"black_white_with_a_grey_profile", GUID_PKPixelFormatBlackWhite,
     [] { return icc_of(gimp_color_profile_new_d65_gray_srgb_trc()); }},
    {"rgb_with_a_damaged_colour_space", GUID_PKPixelFormat24bppRGB,
     [] { return with_damaged_colour_space(adobe_rgb_profile()); }},
    {"grey_with_a_damaged_colour_space", GUID_PKPixelFormat8bppGray,
     [] { return with_damaged_colour_space(icc_of(grey_gamma_profile())); }},
};

// Separate from MetadataHostProfile because the rows differ: here the expected result is the same
// for each row, namely no profile.
class MetadataHostMisfitProfile : public ::testing::TestWithParam<MisfitRow> {};

// A profile of another colour space than the image's, which the host would
// refuse with an error of its own: every loader opens the image without it,
// and the host prints nothing about it.
TEST_P(MetadataHostMisfitProfile, ImageOpensWithoutItAndTheHostPrintsNoError) {
    const MisfitRow& row = GetParam();
    FixtureSpec spec;
    spec.format = row.format;
    spec.width = 8;
    spec.height = 4;
    spec.metadata.icc_profile = row.profile();
    // An empty profile would make the test pass without testing anything, since the image would
    // then have no profile for a plainer reason.
    ASSERT_FALSE(spec.metadata.icc_profile.empty());
    // The loaders see a profile lcms2 reads, not one they refuse as unreadable.
    GimpColorProfile* readable = gimp_color_profile_new_from_icc_profile(
        spec.metadata.icc_profile.data(), spec.metadata.icc_profile.size(), nullptr);
    ASSERT_NE(readable, nullptr);
    // The profile was made only to prove that it can be read. The file is written from the bytes
    // in the spec.
    g_object_unref(readable);
    // A witness for the rest of the metadata: it must arrive even though the profile is dropped.
    spec.metadata.descriptive.artist = "Ada Lovelace";
    const std::string path = work_path(std::string("misfit-") + row.label + ".jxr");
    ASSERT_EQ(write_fixture(path, spec), WMP_errSuccess);
    // The third name stands for opening the file through GIMP's general load procedure, as opposed
    // to calling a loader directly.
    for (const char* loader : {"file-jxr-load", "file-jxr-load-full-precision", "gimp-file-load"}) {
        // Remembers how much the host has printed so far, so that only the text added from here on
        // is searched. Messages from earlier tests or loaders do not count.
        const std::size_t before = host_output_now().size();
        // The conversion to std::string makes this a comparison of the text; two `const char*`
        // would be compared by address.
        PdbCall loaded = std::string(loader) == "gimp-file-load"
                             ? host_file_load(path)
                             : call_procedure(loader, {int_arg(GIMP_RUN_NONINTERACTIVE),
                                                       string_arg(path.c_str()),
                                                       string_arg(path.c_str())});
        ASSERT_EQ(loaded.status(), GIMP_PDB_SUCCESS) << loader << ": " << loaded.message();
        EXPECT_EQ(gimp_image_width(loaded.image()), 8) << loader;
        EXPECT_TRUE(profile_bytes(loaded.image()).empty()) << loader << ": "
                                                          << label_of(profile_bytes(loaded.image()));
        // The rest of the file's metadata still arrives.
        EXPECT_EQ(tag(loaded.image(), "Exif.Image.Artist"), "Ada Lovelace") << loader;
        gimp_image_delete(loaded.image());
        // Read after the image is deleted, so anything printed during loading, querying or
        // deleting is included.
        const std::string printed = host_output_now().substr(before);
        EXPECT_EQ(printed.find("Execution error"), std::string::npos) << loader << ": " << printed;
        // Leaving out the first letter matches both "Profile" and "profile".
        EXPECT_EQ(printed.find("rofile"), std::string::npos) << loader << ": " << printed;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, MetadataHostMisfitProfile, ::testing::ValuesIn(kMisfits),
                         [](const auto& info) { return std::string(info.param.label); });

// The argument lands inside the still open start tag of rdf:Description. It must therefore begin
// with any further attributes and then the closing ">", followed by the child elements: ">" alone
// gives a packet without properties, and "xmp:Rating=\"2\">" one with a rating.
std::vector<U8> xmp_packet(const std::string& description) {
    const std::string x =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" " +
        description + "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    // Built from the string's own range, so the packet ends at its last character and no NUL is
    // stored in the file.
    return std::vector<U8>(x.begin(), x.end());
}

// The descriptive fields are a fallback. The first file has a title and a rating in both places
// and the XMP values must win; the second has them only in the descriptive fields, which must then
// be used.
TEST(MetadataHost, DescriptiveFieldsFillOnlyTheTagsXmpAndExifLack) {
    // XMP holds a title and a rating; Exif (sample_exif_tiff) no IFD0 text.
    FixtureSpec spec;
    // The rating 2 and the title "From XMP" differ on purpose from the five stars and the caption
    // set below, so the result shows which source was taken.
    spec.metadata.xmp = xmp_packet(
        "xmp:Rating=\"2\"><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">From XMP</rdf:li>"
        "</rdf:Alt></dc:title>");
    spec.metadata.exif = sample_exif_tiff();
    // A reference into the spec, so these values are still set when the second file is written
    // from the same spec.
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
    // A title is a language alternative, and its interpreted text starts with the language
    // qualifier.
    EXPECT_EQ(tag(image, "Xmp.dc.title"), "lang=\"x-default\" From XMP");
    EXPECT_EQ(tag(image, "Xmp.xmp.Rating"), "2");
    const std::pair<const char*, const char*> filled[] = {
        {"Exif.Image.ImageDescription", "A description"}, {"Exif.Image.Artist", "An artist"},
        {"Exif.Image.Copyright", "A copyright"},          {"Exif.Image.Make", "A make"},
        {"Exif.Image.Model", "A model"},                  {"Exif.Image.Software", "A program"},
        {"Exif.Image.DateTime", "2026:12:24 11:00:00"},   {"Exif.Image.HostComputer", "A computer"},
    };
    // None of these tags is in the Exif block, so each must come from its descriptive field. The
    // tag's name in the message tells which one failed.
    for (const auto& f : filled) EXPECT_EQ(tag(image, f.first), f.second) << f.first;
    gimp_image_delete(image);

    // Without an XMP title or rating, the caption and stars fill them.
    spec.metadata.xmp = xmp_packet(">");
    // Overwrites the first file at the same path. Only the XMP block differs, so a changed title
    // or rating can be put down to that.
    ASSERT_EQ(write_fixture(path, spec), WMP_errSuccess);
    PdbCall again = load_jxr(path);
    ASSERT_EQ(again.status(), GIMP_PDB_SUCCESS);
    EXPECT_EQ(tag(again.image(), "Xmp.dc.title"), "lang=\"x-default\" From the caption");
    EXPECT_EQ(tag(again.image(), "Xmp.xmp.Rating"), "5");
    gimp_image_delete(again.image());
}

// The image is 12 by 5 pixels, while its metadata claims 999 by 888, a rotated orientation, an
// embedded thumbnail and the JPEG type. Each export must write values that fit the file it makes,
// and reopening that file shows them.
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
    // A thumbnail in XMP shows the picture as it was before, so the export is expected to leave
    // this entry out rather than correct it.
    ASSERT_TRUE(gexiv2_metadata_try_set_tag_string(g, "Xmp.xmp.Thumbnails[1]/xmpGImg:width", "4", nullptr));
    ASSERT_TRUE(gexiv2_metadata_try_set_tag_string(g, "Xmp.dc.format", "image/jpeg", nullptr));
    // The metadata must be complete at this point: tags set on `m` are handed to the image here,
    // and the test's own reference is dropped right after.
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
        // This is the interpreted text of orientation 1, which needs no rotation. The value 6 set
        // above would make a viewer turn the picture.
        EXPECT_EQ(tag(b, "Xmp.tiff.Orientation"), "top, left") << procedure;
        EXPECT_EQ(tag(b, "Exif.Photo.PixelXDimension"), "12") << procedure;
        EXPECT_EQ(tag(b, "Exif.Photo.PixelYDimension"), "5") << procedure;
        EXPECT_EQ(tag(b, "Xmp.exif.PixelXDimension"), "12") << procedure;
        EXPECT_EQ(tag(b, "Xmp.tiff.ImageWidth"), "12") << procedure;
        // Empty means that the tag is gone; the others are checked against their corrected values.
        EXPECT_EQ(tag(b, "Xmp.xmp.Thumbnails[1]/xmpGImg:width"), "") << procedure;
        EXPECT_EQ(tag(b, "Xmp.dc.format"), "image/vnd.ms-photo") << procedure;
        gimp_image_delete(b);
    }
    gimp_image_delete(image);
}

// The same IPTC records are stored twice, once bare and once wrapped as a Photoshop image
// resource. The reader has to recognise both forms and give the same keywords.
TEST(MetadataHost, IptcAloneOrAsPhotoshopResourcesIsRead) {
    const std::vector<U8> iim = sample_iptc();
    // A resource header of 12 bytes: the signature 8BIM, the two-byte ID 0x0404 for IPTC, an empty
    // name padded to two bytes, and the data length as four big-endian bytes.
    std::vector<U8> resources = {'8', 'B', 'I', 'M', 4, 4, 0, 0,
                                 static_cast<U8>(iim.size() >> 24), static_cast<U8>(iim.size() >> 16),
                                 static_cast<U8>(iim.size() >> 8), static_cast<U8>(iim.size())};
    resources.insert(resources.end(), iim.begin(), iim.end());
    // Resource data is padded to an even length, and the length field above does not count the
    // padding. The header is 12 bytes, so a padding byte is added exactly when the IPTC data has
    // an odd size.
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

// The "gimp-comment" parasite as the host holds it.
struct Comment {
    // Tells a missing comment from an empty one, since `text` is empty in both cases.
    bool present = false;
    std::string text;
    gulong flags = 0;
};

Comment comment_of(gint32 image) {
    Comment c;
    GimpParasite* p = gimp_image_get_parasite(image, "gimp-comment");
    if (p == nullptr) return c;
    c.present = true;
    const auto* data = static_cast<const char*>(gimp_parasite_data(p));
    // Copied by size rather than up to the first NUL, so a stray NUL inside the text would show up
    // in a comparison. The parasite's data is released further down, hence the copy.
    c.text.assign(data, gimp_parasite_data_size(p));
    // GIMP's loaders store the text with its NUL.
    if (!c.text.empty() && c.text.back() == '\0') c.text.pop_back();
    c.flags = gimp_parasite_flags(p);
    gimp_parasite_free(p);
    return c;
}

// Attaches the comment in the form in which comment_of reads it, under the same parasite name and
// with the persistent flag that keeps it with a saved image.
void set_comment(gint32 image, const std::string& text) {
    // The size counts the terminating NUL. An empty text therefore still makes a parasite of one
    // byte, which differs from having no comment at all.
    GimpParasite* p = gimp_parasite_new("gimp-comment", GIMP_PARASITE_PERSISTENT,
                                        static_cast<guint32>(text.size() + 1), text.c_str());
    gimp_image_attach_parasite(image, p);
    gimp_parasite_free(p);
}

// A TIFF blob whose Exif directory holds a UserComment, as exiv2 writes
// `value` ("charset=Unicode text" is UCS-2, plain text the undefined code).
std::vector<U8> exif_with_user_comment(const std::string& value) {
    GimpMetadata* m = gimp_metadata_new();
    GExiv2Metadata* g = GEXIV2_METADATA(m);
    gexiv2_metadata_try_set_tag_string(g, "Exif.Photo.UserComment", value.c_str(), nullptr);
    // Null when there is no Exif data to give. The function then returns an empty vector, and the
    // fixture gets no Exif block.
    GBytes* bytes = gexiv2_metadata_get_exif_data(g, GEXIV2_BYTE_ORDER_LITTLE, nullptr);
    std::vector<U8> out;
    if (bytes) {
        gsize n = 0;
        const auto* d = static_cast<const U8*>(g_bytes_get_data(bytes, &n));
        // The data belongs to `bytes`, so it has to be copied before the release on the next line.
        out.assign(d, d + n);
        g_bytes_unref(bytes);
    }
    g_object_unref(m);
    return out;
}

// Hides the difference in arguments: the thumbnail loader takes the path and a size, here 128, and
// the others a run mode and the path twice. Loops over kEveryLoader have to open files through
// this function.
PdbCall load_with(const char* loader, const std::string& path) {
    if (std::string(loader) == "file-jxr-load-thumb")
        return call_procedure(loader, {string_arg(path.c_str()), int_arg(128)});
    return call_procedure(loader, {int_arg(GIMP_RUN_NONINTERACTIVE), string_arg(path.c_str()),
                                   string_arg(path.c_str())});
}

// The comment must arrive through the thumbnail loader too, which is why the comment tests use
// this list and not kLoaders.
const char* const kEveryLoader[] = {"file-jxr-load", "file-jxr-load-full-precision",
                                    "file-jxr-load-thumb"};

class CommentOnOpening : public ::testing::TestWithParam<CommentRow> {};

// Each row sets some of three sources: the Exif UserComment, the descriptive field and the XMP
// description. The row's expected text settles which source wins, and the three loaders have to
// agree on it.
TEST_P(CommentOnOpening, EveryLoaderGivesTheCommentGimpWouldTake) {
    const CommentRow& row = GetParam();
    FixtureSpec spec;
    // A null member leaves that source out of the file altogether, which is not the same as
    // writing it empty.
    if (row.user_comment) spec.metadata.exif = exif_with_user_comment(row.user_comment);
    if (row.description) spec.metadata.descriptive.image_description = row.description;
    if (row.xmp_description)
        spec.metadata.xmp = xmp_packet(std::string("><dc:description><rdf:Alt>") +
                                       row.xmp_description + "</rdf:Alt></dc:description>");
    const std::string path = work_path(std::string("comment-") + row.label + ".jxr");
    ASSERT_EQ(write_fixture(path, spec), WMP_errSuccess);
    for (const char* loader : kEveryLoader) {
        PdbCall loaded = load_with(loader, path);
        ASSERT_EQ(loaded.status(), GIMP_PDB_SUCCESS) << loader << ": " << loaded.message();
        const Comment c = comment_of(loaded.image());
        // Checked for the rows without an expected text as well: there the loader must attach no
        // parasite, not even an empty one.
        EXPECT_EQ(c.present, row.expected != nullptr) << loader;
        if (row.expected) {
            EXPECT_EQ(c.text, row.expected) << loader;
            EXPECT_EQ(c.flags, static_cast<gulong>(GIMP_PARASITE_PERSISTENT)) << loader;
        }
        gimp_image_delete(loaded.image());
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CommentOnOpening, ::testing::ValuesIn(kComments),
                         [](const auto& info) { return std::string(info.param.label); });

// Whole seconds, rounded down, to match the resolution of an Exif date. An export that starts at
// 10.9 s gives 10, so a stamp written within that same second still counts as not earlier than the
// start.
gint64 unix_time_now() { return g_get_real_time() / G_USEC_PER_SEC; }

// Exif's "YYYY:MM:DD HH:MM:SS" in local time, as seconds; -1 when unreadable.
gint64 exif_time(const std::string& text) {
    int y, mo, d, h, mi, s;
    // All six numbers must be read. An empty or cut-off date gives -1, which lies before any start
    // time taken here and so fails the lower bound of the check.
    if (std::sscanf(text.c_str(), "%d:%d:%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) return -1;
    // Null for fields out of range, such as month 13, although they are numbers. The time is taken
    // as local because this Exif text names no time zone.
    GDateTime* t = g_date_time_new_local(y, mo, d, h, mi, s);
    if (t == nullptr) return -1;
    const gint64 out = g_date_time_to_unix(t);
    g_date_time_unref(t);
    return out;
}

// An XMP date (ISO 8601 with its offset), as seconds; -1 when unreadable.
gint64 xmp_time(const std::string& text) {
    // No default time zone is given, so a text without an offset is refused and becomes -1. This
    // makes the callers check that the offset was written too.
    GDateTime* t = g_date_time_new_from_iso8601(text.c_str(), nullptr);
    if (t == nullptr) return -1;
    const gint64 out = g_date_time_to_unix(t);
    g_date_time_unref(t);
    return out;
}

// Metadata as another program left it: its name, its dates, its comment.
GimpMetadata* metadata_of_another_program() {
    // The caller owns the returned reference and drops it after handing the metadata to an image.
    GimpMetadata* m = gimp_metadata_new();
    GExiv2Metadata* g = GEXIV2_METADATA(m);
    // The dates lie years before the test runs, so one that an export leaves in place fails the
    // comparison with the start time.
    const std::pair<const char*, const char*> tags[] = {
        {"Exif.Image.Software", "Another program 1.0"},
        {"Exif.Image.DateTime", "2001:02:03 04:05:06"},
        {"Exif.Photo.UserComment", "Old comment"},
        {"Exif.Image.ImageDescription", "Old description"},
        {"Xmp.xmp.CreatorTool", "Another program 1.0"},
        {"Xmp.xmp.ModifyDate", "2001-02-03T04:05:06+00:00"},
        {"Xmp.xmp.MetadataDate", "2001-02-03T04:05:06+00:00"},
    };
    for (const auto& t : tags) gexiv2_metadata_try_set_tag_string(g, t.first, t.second, nullptr);
    return m;
}

// GIMP returns a newly allocated string, which is freed after copying.
std::string host_version() {
    gchar* v = gimp_version();
    std::string s = v ? v : "";
    g_free(v);
    return s;
}

// Describes an image by type and precision, and how it is exported. The rows mix both procedures
// with both run modes, since the metadata has to be brought up to date whichever way the settings
// arrive.
struct ExportRow {
    const char* label;
    const char* procedure;
    GimpRunMode mode;
    GimpImageType type;
    GimpPrecision precision;
    gint32 sample_format;  // the full-precision procedure's
};

// Covers RGB, grey and indexed images, with and without alpha, from 8-bit to double precision. In
// the "file-jxr-save" rows the last number has no effect, because save_with returns before using
// it.
const ExportRow kExports[] = {
    {"save_rgb8", "file-jxr-save", GIMP_RUN_NONINTERACTIVE, GIMP_RGB_IMAGE, GIMP_PRECISION_U8_GAMMA, 0},
    {"save_grey8_last_values", "file-jxr-save", GIMP_RUN_WITH_LAST_VALS, GIMP_GRAY_IMAGE, GIMP_PRECISION_U8_GAMMA, 0},
    {"save_indexed", "file-jxr-save", GIMP_RUN_NONINTERACTIVE, GIMP_INDEXED_IMAGE, GIMP_PRECISION_U8_GAMMA, 0},
    {"save_rgba16_last_values", "file-jxr-save", GIMP_RUN_WITH_LAST_VALS, GIMP_RGBA_IMAGE, GIMP_PRECISION_U16_GAMMA, 0},
    {"save_float", "file-jxr-save", GIMP_RUN_NONINTERACTIVE, GIMP_RGB_IMAGE, GIMP_PRECISION_FLOAT_LINEAR, 0},
    {"full_rgb8", "file-jxr-save-full-precision", GIMP_RUN_NONINTERACTIVE, GIMP_RGB_IMAGE, GIMP_PRECISION_U8_GAMMA, 0},
    {"full_u16", "file-jxr-save-full-precision", GIMP_RUN_NONINTERACTIVE, GIMP_RGB_IMAGE, GIMP_PRECISION_U16_GAMMA, 0},
    {"full_greya_half_last_values", "file-jxr-save-full-precision", GIMP_RUN_WITH_LAST_VALS, GIMP_GRAYA_IMAGE, GIMP_PRECISION_HALF_LINEAR, 0},
    {"full_float", "file-jxr-save-full-precision", GIMP_RUN_NONINTERACTIVE, GIMP_RGBA_IMAGE, GIMP_PRECISION_FLOAT_LINEAR, 0},
    {"full_double_as_half_last_values", "file-jxr-save-full-precision", GIMP_RUN_WITH_LAST_VALS, GIMP_RGB_IMAGE, GIMP_PRECISION_DOUBLE_LINEAR, 3},
    {"full_indexed_last_values", "file-jxr-save-full-precision", GIMP_RUN_WITH_LAST_VALS, GIMP_INDEXED_IMAGE, GIMP_PRECISION_U8_GAMMA, 0},
};

PdbCall save_with(const ExportRow& row, gint32 image, gint32 layer, const std::string& out) {
    // The 8-bit procedure is run as it is in both modes; only the full-precision one has settings
    // stored for it first.
    if (std::string(row.procedure) == "file-jxr-save") return save_jxr(row.mode, image, layer, out);
    // A run with the last values takes its settings from the store, so the row's sample format has
    // to be put there before the call. The other settings keep their defaults.
    if (row.mode == GIMP_RUN_WITH_LAST_VALS) {
        JxrFullPrecisionVals v = kDefaultFullPrecisionVals;
        v.sample_format = row.sample_format;
        store_block(kFullPrecisionStoreId, full_precision_store_block(v));
    }
    return save_jxr_full_precision(row.mode, image, layer, out,
                                   {90, 100, 0, 3, 0, row.sample_format});
}

// GoogleTest finds this overload by the argument's namespace, so it has to stay beside ExportRow.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const ExportRow& row, std::ostream* os) { *os << row.label; }

class MetadataOnExport : public ::testing::TestWithParam<ExportRow> {};

// The image carries another program's name, dates and comment plus a new GIMP comment. After the
// export the file is checked twice: through the decoder directly, and through each loader of the
// host.
TEST_P(MetadataOnExport, GimpNowAndTheCommentReplaceWhatAnotherProgramWrote) {
    const ExportRow& row = GetParam();
    gint32 layer = -1;
    // Plain 8-bit gamma images come from make_image; any other precision needs make_deep_image.
    // Both hand back the layer to export.
    const gint32 image =
        row.precision == GIMP_PRECISION_U8_GAMMA
            ? make_image(row.type, 9, 6, {}, &layer)
            : make_deep_image(row.type, row.precision, 9, 6, {}, &layer);
    if (row.type == GIMP_INDEXED_IMAGE) {
        // "file-jxr-save" takes black-white colormaps alone.
        const guchar black_white[] = {0, 0, 0, 255, 255, 255};
        ASSERT_TRUE(gimp_image_set_colormap(image, black_white, 2));
    }
    GimpMetadata* old = metadata_of_another_program();
    gimp_image_set_metadata(image, old);
    g_object_unref(old);
    // Mixes plain ASCII with characters that take three and four bytes in UTF-8. The last one also
    // needs two units in UTF-16, so a path limited to 16-bit characters would damage it.
    const std::string comment = "Neuer Kommentar \u2014 \u6e2f \U0001F600";
    set_comment(image, comment);
    const std::string out = work_path(std::string("export-") + row.label + ".jxr");
    // The times before and after bracket the export. The dates written must lie between them, both
    // ends included, so no tolerance is needed for a slow run.
    const gint64 start = unix_time_now();
    const PdbCall saved = save_with(row, image, layer, out);
    const gint64 end = unix_time_now();
    ASSERT_EQ(saved.status(), GIMP_PDB_SUCCESS) << saved.message();
    // From here on only the file counts; nothing can be read from the image that was exported.
    gimp_image_delete(image);

    const std::string software = "GIMP " + host_version();
    // jxrlib's own fields, read without the host.
    DecodedImage decoded;
    // Decodes the file in the test itself, so a fault in the writing can be told from one in the
    // loaders.
    ASSERT_FALSE(decode_jxr(out.c_str(), DecodeOptions{}, &decoded).failed());
    const DescriptiveFields& f = decoded.metadata.descriptive;
    EXPECT_EQ(f.software, software);
    EXPECT_EQ(f.image_description, comment);
    EXPECT_GE(exif_time(f.date_time), start) << f.date_time;
    EXPECT_LE(exif_time(f.date_time), end) << f.date_time;

    for (const char* loader : kEveryLoader) {
        PdbCall back = load_with(loader, out);
        ASSERT_EQ(back.status(), GIMP_PDB_SUCCESS) << loader << ": " << back.message();
        const gint32 b = back.image();
        EXPECT_EQ(comment_of(b).text, comment) << loader;
        // Of the thumbnail loader only the comment is expected. The tags are checked on the two
        // full loaders.
        if (std::string(loader) != "file-jxr-load-thumb") {
            EXPECT_EQ(tag(b, "Exif.Photo.UserComment"), comment) << loader;
            EXPECT_EQ(tag(b, "Exif.Image.ImageDescription"), comment) << loader;
            EXPECT_EQ(tag(b, "Exif.Image.Software"), software) << loader;
            // GIMP names its major and minor version in XMP.
            const std::string creator = tag(b, "Xmp.xmp.CreatorTool");
            // Finding the prefix at position 0 means that the text starts with it. It is an ASSERT
            // because the next line cuts off these five characters and would throw on a shorter
            // string.
            ASSERT_EQ(creator.rfind("GIMP ", 0), 0u) << creator;
            const std::string version = creator.substr(5);
            EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 1) << creator;
            // With a creator of "GIMP 2.10" the version is "2.10", which has one dot, and the
            // host's version has to start with "2.10.". The added dot keeps "2.1" from matching
            // "2.10.4".
            EXPECT_EQ(host_version().rfind(version + ".", 0), 0u) << creator;
            for (const char* date : {"Exif.Image.DateTime"}) {
                EXPECT_GE(exif_time(tag(b, date)), start) << loader << " " << tag(b, date);
                EXPECT_LE(exif_time(tag(b, date)), end) << loader << " " << tag(b, date);
            }
            for (const char* date : {"Xmp.xmp.ModifyDate", "Xmp.xmp.MetadataDate"}) {
                // These dates carry their own offset and are compared as absolute times, so the
                // result does not depend on the local time zone.
                EXPECT_GE(xmp_time(tag(b, date)), start) << loader << " " << tag(b, date);
                EXPECT_LE(xmp_time(tag(b, date)), end) << loader << " " << tag(b, date);
            }
            EXPECT_EQ(tag(b, "Xmp.dc.Format"), "") << "GIMP's misspelt duplicate of dc:format";
        }
        gimp_image_delete(b);
    }
}

INSTANTIATE_TEST_SUITE_P(Images, MetadataOnExport, ::testing::ValuesIn(kExports),
                         [](const auto& info) { return std::string(info.param.label); });

// A file with a UserComment and an ImageDescription, opened, its comment
// changed, emptied or removed, exported and opened again.
TEST(MetadataHost, CommentOnTheImageReplacesTheFilesNoneOrAnEmptyOneLeavesIt) {
    FixtureSpec spec;
    // The comment and the description differ, so it can be seen which of them becomes the image's
    // comment: the UserComment, as the check after loading requires.
    spec.metadata.exif = exif_with_user_comment("Old comment");
    spec.metadata.descriptive.image_description = "Old description";
    const std::string path = work_path("old-comment.jxr");
    ASSERT_EQ(write_fixture(path, spec), WMP_errSuccess);
    struct Change {
        const char* label;
        // True detaches the parasite and ignores `text`; false attaches `text`, even when it is
        // empty.
        bool remove;
        const char* text;
        const char* expected;  // null: none
    };
    // Without a comment, or with an empty one, the file's stays: GIMP's
    // exporters never clear a file's description.
    const Change changes[] = {{"replaced", false, "New comment", "New comment"},
                              {"emptied", false, "", "Old comment"},
                              {"removed", true, nullptr, "Old comment"}};
    for (const Change& change : changes) {
        for (const char* procedure : {"file-jxr-save", "file-jxr-save-full-precision"}) {
            const std::string where = std::string(change.label) + ", " + procedure;
            PdbCall loaded = load_jxr(path);
            ASSERT_EQ(loaded.status(), GIMP_PDB_SUCCESS);
            const gint32 image = loaded.image();
            // The starting point of each change. If the loader had not attached the old comment,
            // the cases "emptied" and "removed" would not show that the export keeps it.
            ASSERT_EQ(comment_of(image).text, "Old comment");
            if (change.remove)
                gimp_image_detach_parasite(image, "gimp-comment");
            else
                set_comment(image, change.text);
            const gint32 layer = gimp_image_get_active_layer(image);
            // The name holds the change but not the procedure, so the second export overwrites the
            // first. That works because each file is read back by the three loaders before the
            // next one is written.
            const std::string out = work_path(std::string("changed-") + change.label + ".jxr");
            const PdbCall saved = std::string(procedure) == "file-jxr-save"
                                      ? save_jxr(GIMP_RUN_NONINTERACTIVE, image, layer, out)
                                      : save_jxr_full_precision(GIMP_RUN_NONINTERACTIVE, image,
                                                                layer, out);
            ASSERT_EQ(saved.status(), GIMP_PDB_SUCCESS) << where << ": " << saved.message();
            gimp_image_delete(image);
            for (const char* loader : kEveryLoader) {
                PdbCall back = load_with(loader, out);
                ASSERT_EQ(back.status(), GIMP_PDB_SUCCESS) << where << ", " << loader;
                const Comment c = comment_of(back.image());
                EXPECT_EQ(c.present, change.expected != nullptr) << where << ", " << loader;
                if (change.expected) {
                    EXPECT_EQ(c.text, change.expected) << where << ", " << loader;
                }
                // Where the file's comment stays, its separate description must stay too, and not
                // be replaced by the comment's text. Where the comment was replaced, the
                // description is not checked here.
                if (std::string(change.expected) == "Old comment" &&
                    std::string(loader) == "file-jxr-load") {
                    EXPECT_EQ(tag(back.image(), "Exif.Image.ImageDescription"), "Old description")
                        << where << ", " << loader;
                }
                gimp_image_delete(back.image());
            }
        }
    }
}

// Four exports of an image without metadata, with and without a comment for each procedure. A
// comment brings Exif and descriptive fields with it, including the software name; without one the
// file must carry none of them.
TEST(MetadataHost, CommentOfAnImageWithoutMetadataIsWrittenWithGimpAsTheSoftware) {
    for (const char* procedure : {"file-jxr-save", "file-jxr-save-full-precision"}) {
        for (bool with_comment : {true, false}) {
            gint32 layer = -1;
            const gint32 image = make_image(GIMP_RGB_IMAGE, 5, 4, {}, &layer);
            if (with_comment) set_comment(image, "Only a comment");
            const std::string where = std::string(procedure) + (with_comment ? ", a comment" : "");
            // One path serves all four cases. Each file is measured and read back before the next
            // overwrites it, so the sizes below belong to the current case.
            const std::string out = work_path("no-metadata.jxr");
            const PdbCall saved =
                std::string(procedure) == "file-jxr-save"
                    ? save_jxr(GIMP_RUN_NONINTERACTIVE, image, layer, out)
                    : save_jxr_full_precision(GIMP_RUN_NONINTERACTIVE, image, layer, out);
            ASSERT_EQ(saved.status(), GIMP_PDB_SUCCESS) << where << ": " << saved.message();
            gimp_image_delete(image);
            // With nothing to say, nothing is written.
            const WrittenMetadata w = written_metadata(out);
            // Compares presence rather than an exact size: the Exif block must exist precisely
            // when there is a comment. XMP is expected to be absent in both cases.
            EXPECT_EQ(w.exif > 0, with_comment) << where;
            EXPECT_EQ(w.xmp, 0u) << where;
            EXPECT_EQ(w.descriptive > 0, with_comment) << where;
            PdbCall back = load_jxr(out);
            ASSERT_EQ(back.status(), GIMP_PDB_SUCCESS) << where;
            // comment_of gives an empty text when there is no parasite, so the same check covers
            // the case without a comment.
            EXPECT_EQ(comment_of(back.image()).text, with_comment ? "Only a comment" : "") << where;
            EXPECT_EQ(tag(back.image(), "Exif.Image.Software"),
                      with_comment ? "GIMP " + host_version() : "")
                << where;
            gimp_image_delete(back.image());
        }
    }
}

// XMP alone with a rating and a short title: jxrlib's descriptive fields
// would all sit inside their entries, which its container writer cannot do.
TEST(MetadataHost, XmpWithOnlyShortDescriptiveValuesIsExported) {
    gint32 layer = -1;
    const gint32 image = make_image(GIMP_RGB_IMAGE, 9, 6, {}, &layer);
    GimpMetadata* m = gimp_metadata_new();
    GExiv2Metadata* g = GEXIV2_METADATA(m);
    ASSERT_TRUE(gexiv2_metadata_try_set_tag_string(g, "Xmp.xmp.Rating", "3", nullptr));
    ASSERT_TRUE(gexiv2_metadata_try_set_tag_string(g, "Xmp.dc.title", "A", nullptr));
    gimp_image_set_metadata(image, m);
    g_object_unref(m);
    // XMP without Exif, as stored boxes of the full-precision dialog give it.
    store_block(kFullPrecisionStoreId,
                full_precision_store_block({{90, 100, 0, 3, 0}, 0, 0, 1, 1}));
    const std::string out = work_path("short-descriptive.jxr");
    // Run with the last values so that the block stored just above decides which metadata is
    // written.
    const PdbCall saved = save_jxr_full_precision(GIMP_RUN_WITH_LAST_VALS, image, layer, out);
    ASSERT_EQ(saved.status(), GIMP_PDB_SUCCESS) << saved.message();
    PdbCall back = load_jxr(out);
    ASSERT_EQ(back.status(), GIMP_PDB_SUCCESS) << back.message();
    // Reopening is not enough, as the export could succeed by dropping the value. The rating has
    // to come back as it was set.
    EXPECT_EQ(tag(back.image(), "Xmp.xmp.Rating"), "3") << "the rating did not stay in the XMP";
    gimp_image_delete(back.image());
    gimp_image_delete(image);
}

// ---------------------------------------------------------------------------
// A JPEG's description through both export procedures, with GIMP's own TIFF
// export beside them: GIMP's JPEG export writes the file (its XMP then holds
// GIMP's history), "gimp-file-load" opens it, and each export and its file
// opened again keep what the TIFF keeps.

// Written by "file-jpeg-save" from an image with a description (Exif and
// XMP), an artist, a copyright and GPS, and no comment of its own.
std::string described_jpeg() {
    gint32 layer = -1;
    const gint32 image = make_image(GIMP_RGB_IMAGE, 32, 24, {}, &layer);
    GimpMetadata* metadata = gimp_metadata_new();
    GExiv2Metadata* g2 = GEXIV2_METADATA(metadata);
    for (const DescribedTag& t : kDescribedTags)
        gexiv2_metadata_try_set_tag_string(g2, t.tag, t.value, nullptr);
    gimp_image_set_metadata(image, metadata);
    g_object_unref(metadata);
    const std::string path = work_path("described.jpg");
    // quality, smoothing, optimize, progressive, comment, subsampling,
    // baseline, restart, DCT
    std::vector<GimpParam> args = {int_arg(GIMP_RUN_NONINTERACTIVE), image_arg(image),
                                   drawable_arg(layer), string_arg(path.c_str()),
                                   string_arg(path.c_str())};
    // GIMP expects these two arguments as floating point, so they are built by hand. `smoothing`
    // copies `quality` for its type and then gets its own value.
    GimpParam quality;
    quality.type = GIMP_PDB_FLOAT;
    quality.data.d_float = 0.9;
    GimpParam smoothing = quality;
    smoothing.data.d_float = 0.0;
    args.insert(args.end(), {quality, smoothing, int_arg(1), int_arg(0), string_arg(""),
                             int_arg(2), int_arg(1), int_arg(0), int_arg(1)});
    // Checked with EXPECT, as an ASSERT can only be used in a function that returns nothing. If
    // the save fails, the path is returned all the same and the caller's own ASSERT on opening it
    // ends the test.
    const PdbCall saved = call_procedure("file-jpeg-save", args);
    EXPECT_EQ(saved.status(), GIMP_PDB_SUCCESS) << saved.message();
    gimp_image_delete(image);
    return path;
}

// The tags compared between the two formats. They span Exif text, GPS and XMP, so losing one whole
// kind of metadata is noticed.
const char* const kKeptTags[] = {"Exif.Image.ImageDescription", "Exif.Image.Artist",
                                 "Exif.Image.Copyright", "Exif.GPSInfo.GPSLatitude",
                                 "Xmp.dc.description"};

// GIMP's own TIFF export of the same opened JPEG sets the expected values, so the JPEG XR exports
// are held to what GIMP itself keeps and not to fixed strings.
TEST(MetadataDescription, StaysThroughBothExportsAsInGimpsTiffExport) {
    const PdbCall opened = host_file_load(described_jpeg());
    ASSERT_EQ(opened.status(), GIMP_PDB_SUCCESS) << opened.message();
    const gint32 jpeg = opened.image();
    // Makes sure the description really reached the opened image. Otherwise both exports could
    // lose it and still agree.
    ASSERT_EQ(tag(jpeg, "Exif.Image.ImageDescription"), kDescription);
    const gint32 layer = gimp_image_get_active_drawable(jpeg);

    const std::string tiff = work_path("reference.tif");
    const PdbCall reference = call_procedure(
        "file-tiff-save", {int_arg(GIMP_RUN_NONINTERACTIVE), image_arg(jpeg), drawable_arg(layer),
                           string_arg(tiff.c_str()), string_arg(tiff.c_str()), int_arg(0)});
    ASSERT_EQ(reference.status(), GIMP_PDB_SUCCESS) << reference.message();
    // Stays open during the loop below, because both procedures are compared with it; it is
    // deleted after the loop together with the JPEG's image.
    const PdbCall reference_again = host_file_load(tiff);
    ASSERT_EQ(reference_again.status(), GIMP_PDB_SUCCESS) << reference_again.message();

    for (const char* procedure : {"file-jxr-save", "file-jxr-save-full-precision"}) {
        // Adds the procedure's name to each failure inside the loop body, so the messages below
        // need not repeat it.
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
            // tag() gives "" for a missing tag, so two files that both lack it would compare
            // equal. This line rules that out before the comparison.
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

