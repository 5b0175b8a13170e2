// SPDX-License-Identifier: GPL-3.0-or-later
// "file-jxr-export" with GIMP's export preferences all off (this session's
// gimprc): the standard metadata arguments start off, so an export that does
// not name them writes only the pixels; naming them still writes each.
#include <gtest/gtest.h>

#include <string>

#include "gimp3/host3_export_support.h"
#include "gimp3/host3_support.h"

namespace {

constexpr char kExport[] = "file-jxr-export";

// The sample format is named but none of the metadata arguments, so this checks the values they
// start with. The image does hold a profile, Exif, XMP, IPTC and a comment, so an empty block
// means that it was held back, not that there was nothing to write.
TEST(ExportPreferencesOff, ExportWithoutTheArgumentsWritesNoMetadataNorProfile) {
    const MetadataImage image = image_with_metadata({GIMP_RGB, GIMP_PRECISION_U16_NON_LINEAR, false}, 24, 16);
    const std::string path = work_path("preferences-off.jxr");
    const PdbResult result = export_image(kExport, image.made.image, path, {{"sample-format", "16-bit"}});
    ASSERT_TRUE(result.ok()) << result.message;
    const FileMetadata m = file_metadata(path);
    EXPECT_TRUE(m.icc_profile.empty());
    EXPECT_TRUE(m.exif.empty());
    EXPECT_TRUE(m.xmp.empty());
    EXPECT_TRUE(m.iptc.empty());
    EXPECT_EQ(m.descriptive.image_description, "") << "the comment went out";
    gimp_image_delete(image.made.image);
}

// An argument named in the call has to win over the preference that switched it off.
TEST(ExportPreferencesOff, ArgumentsNamedOnStillWriteEachBlock) {
    const MetadataImage image = image_with_metadata({GIMP_RGB, GIMP_PRECISION_U8_NON_LINEAR, false}, 24, 16);
    const std::string path = work_path("named-on.jxr");
    const PdbResult result = export_image(
        kExport, image.made.image, path,
        {{"include-exif", true}, {"include-xmp", true}, {"include-iptc", true},
         {"include-color-profile", true}, {"include-comment", true}});
    ASSERT_TRUE(result.ok()) << result.message;
    const FileMetadata m = file_metadata(path);
    // The profile must arrive byte for byte. The blocks below are only checked for presence,
    // because the export rewrites some of their tags, such as the pixel size in Exif.
    EXPECT_EQ(std::string(m.icc_profile.begin(), m.icc_profile.end()), image.profile);
    EXPECT_FALSE(m.exif.empty());
    EXPECT_FALSE(m.xmp.empty());
    EXPECT_FALSE(m.iptc.empty());
    EXPECT_EQ(m.descriptive.image_description, "export3 comment");
    gimp_image_delete(image.made.image);
}

}  // namespace
