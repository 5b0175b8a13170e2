// SPDX-License-Identifier: GPL-3.0-or-later
// What each save writes besides the pixels, by GIMP's export preferences
// (on by default; the ExportPreferencesOff session's gimprc turns them all
// off) and by the full-precision dialog's stored check boxes, read back
// with jxrlib's own getters.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/fixture_writer.h"
#include "fixtures/written_metadata.h"
#include "host/host_support.h"
#include "core/settings/full_precision_vals.h"

namespace {

// A loaded photo with a profile, XMP, Exif, GPS, IPTC and descriptive fields.
gint32 load_photo(const std::string& name) {
    const std::string path = work_path(name);
    if (write_fixture(path, photo_spec(20, 12)) != WMP_errSuccess) return -1;
    const PdbCall loaded = load_jxr(path);
    return loaded.status() == GIMP_PDB_SUCCESS ? loaded.image() : -1;
}

struct Expected {
    bool profile, xmp, exif, iptc;
};

void expect_written(const std::string& path, const Expected& e, const std::string& where) {
    const WrittenMetadata w = written_metadata(path);
    ASSERT_TRUE(w.opened) << where;
    EXPECT_EQ(w.profile > 0, e.profile) << where << ": profile of " << w.profile << " bytes";
    EXPECT_EQ(w.xmp > 0, e.xmp) << where << ": XMP of " << w.xmp << " bytes";
    EXPECT_EQ(w.exif > 0, e.exif) << where << ": Exif of " << w.exif << " bytes";
    EXPECT_EQ(w.gps > 0, e.exif) << where << ": GPS of " << w.gps << " bytes";
    EXPECT_EQ(w.iptc > 0, e.iptc) << where << ": IPTC of " << w.iptc << " bytes";
    // Exif gives the descriptive text fields, XMP the caption and rating.
    EXPECT_EQ(w.descriptive > 0, e.exif || e.xmp) << where << ": " << w.descriptive << " fields";
}

// 16-bit samples, which keep the image's profile.
const std::vector<gint32> kSixteenBit = {100, 100, 0, 3, 0, 2};

JxrFullPrecisionVals boxes(int32_t on) {
    JxrFullPrecisionVals v = kDefaultFullPrecisionVals;
    v.sample_format = 2;
    v.save_exif = v.save_xmp = v.save_profile = on;
    return v;
}

// Both procedures without a dialog, then the full-precision one in
// last-values mode with stored boxes on and off.
void check_saves(const Expected& by_preferences, const std::string& prefix) {
    const gint32 image = load_photo(prefix + "-photo.jxr");
    ASSERT_GE(image, 0);
    const gint32 layer = gimp_image_get_active_layer(image);
    const std::string plain = work_path(prefix + "-plain.jxr");
    ASSERT_EQ(save_jxr(GIMP_RUN_NONINTERACTIVE, image, layer, plain).status(), GIMP_PDB_SUCCESS);
    expect_written(plain, by_preferences, "file-jxr-save");
    const std::string last = work_path(prefix + "-last.jxr");
    ASSERT_EQ(save_jxr(GIMP_RUN_WITH_LAST_VALS, image, layer, last).status(), GIMP_PDB_SUCCESS);
    expect_written(last, by_preferences, "file-jxr-save, last values");
    const std::string fp = work_path(prefix + "-fp.jxr");
    const PdbCall direct = save_jxr_full_precision(GIMP_RUN_NONINTERACTIVE, image, layer, fp,
                                                   kSixteenBit);
    ASSERT_EQ(direct.status(), GIMP_PDB_SUCCESS) << direct.message();
    expect_written(fp, by_preferences, "file-jxr-save-full-precision");

    // The stored boxes win; IPTC has no box and follows the preference.
    for (int32_t on : {1, 0}) {
        store_block(kFullPrecisionStoreId, full_precision_store_block(boxes(on)));
        const std::string out = work_path(prefix + "-fp-last-" + std::to_string(on) + ".jxr");
        const PdbCall saved = save_jxr_full_precision(GIMP_RUN_WITH_LAST_VALS, image, layer, out);
        ASSERT_EQ(saved.status(), GIMP_PDB_SUCCESS) << saved.message();
        expect_written(out, {on != 0, on != 0, on != 0, by_preferences.iptc},
                       "full precision, last values, stored boxes " + std::to_string(on));
    }
    gimp_image_delete(image);
}

TEST(MetadataHost, DefaultPreferencesWriteEverythingAndStoredBoxesStillDecide) {
    ASSERT_TRUE(gimp_export_exif() && gimp_export_xmp() && gimp_export_iptc() &&
                gimp_export_color_profile())
        << "this session's export preferences are not GIMP's defaults";
    check_saves({true, true, true, true}, "prefs-on");
}

TEST(ExportPreferencesOff, TheSessionsPreferencesAreOff) {
    EXPECT_FALSE(gimp_export_exif());
    EXPECT_FALSE(gimp_export_xmp());
    EXPECT_FALSE(gimp_export_iptc());
    EXPECT_FALSE(gimp_export_color_profile());
}

TEST(ExportPreferencesOff, SavesWithoutDialogWriteNothingButStoredBoxesStillDecide) {
    check_saves({false, false, false, false}, "prefs-off");
}

// An image with a comment and no other metadata: the comment is Exif,
// written when the preference or the stored box says so.
TEST(ExportPreferencesOff, ACommentIsWrittenOnlyWhereTheStoredBoxesSaySo) {
    gint32 layer = -1;
    const gint32 image = make_image(GIMP_RGB_IMAGE, 6, 4, {}, &layer);
    const std::string comment = "A comment \u2014 \u6e2f";
    GimpParasite* parasite = gimp_parasite_new("gimp-comment", GIMP_PARASITE_PERSISTENT,
                                               static_cast<guint32>(comment.size() + 1),
                                               comment.c_str());
    gimp_image_attach_parasite(image, parasite);
    gimp_parasite_free(parasite);
    const std::string plain = work_path("comment-off-plain.jxr");
    ASSERT_EQ(save_jxr(GIMP_RUN_NONINTERACTIVE, image, layer, plain).status(), GIMP_PDB_SUCCESS);
    const std::string fp = work_path("comment-off-fp.jxr");
    ASSERT_EQ(save_jxr_full_precision(GIMP_RUN_NONINTERACTIVE, image, layer, fp, kSixteenBit).status(),
              GIMP_PDB_SUCCESS);
    store_block(kFullPrecisionStoreId, full_precision_store_block(boxes(1)));
    const std::string boxed = work_path("comment-off-boxes-on.jxr");
    ASSERT_EQ(save_jxr_full_precision(GIMP_RUN_WITH_LAST_VALS, image, layer, boxed).status(),
              GIMP_PDB_SUCCESS);
    gimp_image_delete(image);
    const struct {
        const std::string& path;
        bool written;
    } files[] = {{plain, false}, {fp, false}, {boxed, true}};
    for (const auto& file : files) {
        const WrittenMetadata w = written_metadata(file.path);
        ASSERT_TRUE(w.opened) << file.path;
        EXPECT_EQ(w.exif > 0, file.written) << file.path;
        EXPECT_EQ(w.descriptive > 0, file.written) << file.path;
        EXPECT_EQ(w.xmp, 0u) << file.path;
        PdbCall back = load_jxr(file.path);
        ASSERT_EQ(back.status(), GIMP_PDB_SUCCESS) << file.path;
        GimpParasite* read = gimp_image_get_parasite(back.image(), "gimp-comment");
        EXPECT_EQ(read != nullptr, file.written) << file.path;
        if (read) {
            EXPECT_STREQ(static_cast<const char*>(gimp_parasite_data(read)), comment.c_str());
            gimp_parasite_free(read);
        }
        gimp_image_delete(back.image());
    }
}

}  // namespace
