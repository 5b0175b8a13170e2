// SPDX-License-Identifier: GPL-3.0-or-later
// What "file-jxr-export" starts from and what it keeps, inside GIMP 3: the
// file's description with the comment off (GIMP's TIFF export beside it),
// what the loader records of a file's coding, what last-values runs (File
// > Export to, File > Overwrite) take from the image, and the subsampling
// that half and float samples cannot be coded with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings/export_choices.h"
#include "fixtures/described_tags.h"
#include "fixtures/fixture_writer.h"
#include "gimp3/host3_export_support.h"
#include "gimp3/host3_support.h"
#include "shell/gexiv2_compat.h"

namespace {

// Exports images through the host and checks what comes back, using the core decoder, jxrlib or
// the plug-in's own loader as the second opinion. The description cases start from a JPEG that the
// host itself wrote and loaded again, so the metadata has passed through a real import. The
// last-values cases first store settings that belong to a different image; a setting wrongly taken
// from there then shows as a wrong format or coding. Stored values outlive the export that uses
// them, so those cases end by forgetting them. The tables drive parameterized cases, with the
// label or the row's values as the case name.
constexpr char kExport[] = "file-jxr-export";
// A label as a case's name: gtest takes no '-'.
std::string case_name(std::string label) {
    // The label arrives by value, so the table keeps its own text: the case becomes rgb_u8_420_one
    // while its file is still rgb-u8-420-one.jxr.
    for (char& c : label)
        if (c == '-') c = '_';
    return label;
}

// ---- The description ---------------------------------------------------------

// A JPEG written by GIMP's own JPEG export from an image whose Exif carries
// a description (also as the user comment), an artist, a copyright and GPS,
// and whose XMP carries the same description.
std::string described_jpeg() {
    const TestImage made = make_pattern_image({GIMP_RGB, GIMP_PRECISION_U8_NON_LINEAR, false}, 32, 24);
    GObjectPtr<GimpMetadata> metadata(gimp_metadata_new());
    GExiv2Metadata* g2 = GEXIV2_METADATA(metadata.get());
    // Errors are not collected here (the last argument is null). A tag that failed to arrive shows
    // later, when the caller checks the loaded description and the reference file's tags.
    for (const DescribedTag& t : kDescribedTags)
        gexiv2_metadata_try_set_tag_string(g2, t.tag, t.value, nullptr);
    gimp_image_set_metadata(made.image, metadata.get());
    const std::string path = work_path("described.jpg");
    // With the comment argument off, the description in the JPEG has to come from the tags set
    // above.
    const PdbResult written = export_image(
        "file-jpeg-export", made.image, path,
        {{"include-exif", true}, {"include-xmp", true}, {"include-comment", false}});
    // EXPECT is used because a fatal assertion returns without a value, which a function returning
    // a string cannot do. After a failure the caller still gets the path, and its own load then
    // reports the problem.
    EXPECT_TRUE(written.ok()) << written.message;
    gimp_image_delete(made.image);
    return path;
}

// Compared through the host after a reload, not in the raw blocks, because the JPEG XR file
// spreads these tags over container fields, Exif and XMP while TIFF stores them its own way.
const char* const kKeptTags[] = {"Exif.Image.ImageDescription", "Exif.Photo.UserComment",
                                 "Exif.Image.Artist", "Exif.Image.Copyright",
                                 "Exif.GPSInfo.GPSLatitude", "Xmp.dc.description"};

TEST(ExportDescription, StaysWithTheCommentOffAsInGimpsTiffExport) {
    const PdbResult opened = host_load(described_jpeg());
    ASSERT_TRUE(opened.ok()) << opened.message;
    GimpImage* jpeg = opened.image();
    // A precondition: had the JPEG lost its description, the runs below would be testing nothing.
    ASSERT_EQ(metadata_tag(jpeg, "Exif.Image.ImageDescription"), kDescription);
    const std::vector<PdbArg> blocks = {{"include-exif", true},
                                        {"include-xmp", true},
                                        {"include-iptc", true},
                                        {"include-color-profile", true}};
    // The first run does not name include-comment at all, so the procedure's default decides; the
    // second turns it off explicitly. Both must keep the description.
    const struct {
        const char* label;
        std::vector<PdbArg> comment;
    } kRuns[] = {{"comment-default", {}}, {"comment-off", {{"include-comment", false}}}};
    for (const auto& run : kRuns) {
        SCOPED_TRACE(run.label);
        // Copied for each run, so the argument appended for one run does not carry over to the
        // next.
        std::vector<PdbArg> args = blocks;
        args.insert(args.end(), run.comment.begin(), run.comment.end());
        const std::string jxr = work_path(std::string(run.label) + ".jxr");
        const std::string tiff = work_path(std::string(run.label) + ".tif");
        const PdbResult ours = export_image(kExport, jpeg, jxr, args);
        ASSERT_TRUE(ours.ok()) << ours.message;
        // The TIFF export gets the very same argument list and image, so a difference between the
        // two files comes from the exporters alone.
        const PdbResult reference = export_image("file-tiff-export", jpeg, tiff, args);
        ASSERT_TRUE(reference.ok()) << reference.message;

        // IFD0's text tags travel as the container's own fields.
        const FileMetadata m = file_metadata(jxr);
        EXPECT_EQ(m.descriptive.image_description, kDescription);
        EXPECT_NE(std::string(m.xmp.begin(), m.xmp.end()).find(kDescription), std::string::npos)
            << "XMP: " << std::string(m.xmp.begin(), m.xmp.end());
        EXPECT_EQ(m.descriptive.artist, "Test Card Artist");
        EXPECT_EQ(m.descriptive.copyright, "Test Card Copyright");

        const PdbResult ours_again = host_load(jxr);
        const PdbResult reference_again = host_load(tiff);
        ASSERT_TRUE(ours_again.ok()) << ours_again.message;
        ASSERT_TRUE(reference_again.ok()) << reference_again.message;
        EXPECT_EQ(metadata_tag(ours_again.image(), "Exif.Image.ImageDescription"), kDescription);
        for (const char* tag : kKeptTags) {
            // Without this check, a tag missing from both files would compare as two equal empty
            // strings and pass.
            EXPECT_FALSE(metadata_tag(reference_again.image(), tag).empty()) << tag;
            EXPECT_EQ(metadata_tag(ours_again.image(), tag),
                      metadata_tag(reference_again.image(), tag))
                << tag << ": the JPEG XR file against GIMP's TIFF";
        }
        gimp_image_delete(ours_again.image());
        gimp_image_delete(reference_again.image());
    }
    gimp_image_delete(jpeg);
}

TEST(ExportDescription, CommentOnReplacesIt) {
    const PdbResult opened = host_load(described_jpeg());
    ASSERT_TRUE(opened.ok()) << opened.message;
    // The comment a user edits in Image > Metadata, which the export's
    // comment argument takes.
    const char comment[] = "A new comment.";
    // sizeof counts the terminating NUL, so the parasite holds 15 bytes for the 14 characters of
    // the text.
    GimpParasite* parasite =
        gimp_parasite_new("gimp-comment", GIMP_PARASITE_PERSISTENT, sizeof comment, comment);
    gimp_image_attach_parasite(opened.image(), parasite);
    // Attaching does not take ownership of the local parasite, so it is freed here.
    gimp_parasite_free(parasite);
    const std::string jxr = work_path("replaced.jxr");
    const PdbResult ours = export_image(kExport, opened.image(), jxr,
                                        {{"include-exif", true}, {"include-comment", true}});
    ASSERT_TRUE(ours.ok()) << ours.message;
    const FileMetadata m = file_metadata(jxr);
    EXPECT_EQ(m.descriptive.image_description, comment);
    // Searched for and not compared whole, because exiv2 can show a user comment with a character
    // set prefix.
    EXPECT_NE(exif_tag(m, "Exif.Photo.UserComment").find("A new comment."), std::string::npos);
    gimp_image_delete(opened.image());
}

// ---- What the loader records ---------------------------------------------------

struct CodedRow {
    const char* label;
    ImageKind kind;
    int width;
    // Passed on as export arguments. A setting that a row leaves out still appears in the recorded
    // text, with the value the file ended up with.
    std::vector<PdbArg> settings;
    const char* recorded;  // the parasite's text after the file is opened
};

// The recorded text has four keys in a fixed order, whether or not the row names them: rows
// without subsampling expect 444, rows without tiling expect none. The tiled row is 600 pixels
// wide so that 256-pixel tiles really divide it, into 256, 256 and 88; the others need no more
// than 40.
const CodedRow kCodedRows[] = {
    {"rgb-u8-420-one", {GIMP_RGB, GIMP_PRECISION_U8_NON_LINEAR, false}, 40,
     {{"sample-format", "8-bit"}, {"subsampling", "420"}, {"overlap", "one"}},
     "sample-format=8-bit subsampling=420 overlap=one tiling=none"},
    {"rgba-u16-422-none", {GIMP_RGB, GIMP_PRECISION_U16_NON_LINEAR, true}, 40,
     {{"sample-format", "16-bit"}, {"subsampling", "422"}, {"overlap", "none"}},
     "sample-format=16-bit subsampling=422 overlap=none tiling=none"},
    {"rgb-half-two-tiled", {GIMP_RGB, GIMP_PRECISION_HALF_LINEAR, false}, 600,
     {{"sample-format", "half"}, {"overlap", "two"}, {"tiling", "256"}},
     "sample-format=half subsampling=444 overlap=two tiling=256"},
    {"gray-float", {GIMP_GRAY, GIMP_PRECISION_FLOAT_LINEAR, false}, 40,
     {{"sample-format", "float"}, {"overlap", "one"}},
     "sample-format=float subsampling=444 overlap=one tiling=none"},
    // Black and white: "auto" is what keeps it one bit per pixel.
    {"black-white", {GIMP_INDEXED, GIMP_PRECISION_U8_NON_LINEAR, false}, 40,
     {{"overlap", "one"}}, "sample-format=auto subsampling=444 overlap=one tiling=none"},
};

TestImage coded_row_image(const CodedRow& row) {
    if (row.kind.base != GIMP_INDEXED) return make_pattern_image(row.kind, row.width, 20);
    std::vector<guint8> indices(std::size_t(row.width) * 20);
    // Runs of three equal pixels: 0, 0, 0, 1, 1, 1 and so on. Both colours of the map are
    // therefore in use.
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = (i / 3) % 2;
    return make_indexed_image(row.width, 20, false, {0, 0, 0, 255, 255, 255}, indices);
}

class ExportStartCoded : public ::testing::TestWithParam<CodedRow> {};

TEST_P(ExportStartCoded, IsRecordedByTheLoader) {
    const CodedRow& row = GetParam();
    const TestImage made = coded_row_image(row);
    const std::string path = work_path(std::string(row.label) + ".jxr");
    std::vector<PdbArg> args = row.settings;
    // The same for every row and absent from the expected text, so the exact comparison below also
    // shows that the quality is not recorded.
    args.emplace_back("quality", 80);
    const PdbResult written = export_image(kExport, made.image, path, args);
    ASSERT_TRUE(written.ok()) << written.message;
    const PdbResult opened = host_load(path);
    ASSERT_TRUE(opened.ok()) << opened.message;
    EXPECT_EQ(image_parasite_text(opened.image(), kCodedSettingsParasite), row.recorded);
    gimp_image_delete(opened.image());
    gimp_image_delete(made.image);
}

INSTANTIATE_TEST_SUITE_P(Files, ExportStartCoded, ::testing::ValuesIn(kCodedRows),
                         [](const auto& info) { return case_name(info.param.label); });

// ---- Last-values runs: File > Overwrite and File > Export to ---------------------

// The last values another image's export left: float, 4:2:2, two-level
// overlap, no tiles, quality 70.
void store_another_images_choice() {
    // The values are picked to clash with what the cases expect. A file coded with 420, one-level
    // overlap and 256-pixel tiles, for example, shares no setting with them, so a mix-up is
    // visible in every field.
    std::string error;
    ASSERT_TRUE(store_last_values(kExport,
                                  {{"quality", 70},
                                   {"sample-format", "float"},
                                   {"subsampling", "422"},
                                   {"overlap", "two"},
                                   {"tiling", "none"}},
                                  &error))
        << error;
}

// One existing file, described by how the fixture writer codes it, and the format expected after
// the host has opened it and exported it over itself.
struct OverwriteRow {
    const char* label;
    const PKPixelFormatGUID* format;  // the file's
    int quality_qp;
    U32 tile_mb;
    const char* written;  // the format an Overwrite writes
};

// Except for CMYK, the expected format is the file's own. If the stored "float" won, rgb-u8 would
// come out as 128bppRGBFloat and not 24bppRGB; the two float rows alone could not show that.
const OverwriteRow kOverwriteRows[] = {
    // The plug-in writes no CMYK: the file keeps its depth.
    {"cmyk-u8", &GUID_PKPixelFormat32bppCMYK, 1, 0, "24bppRGB"},
    {"rgb-u16", &GUID_PKPixelFormat48bppRGB, 1, 0, "48bppRGB"},
    {"rgba-half-tiled", &GUID_PKPixelFormat64bppRGBAHalf, 20, 16, "64bppRGBAHalf"},
    {"rgb-float", &GUID_PKPixelFormat128bppRGBFloat, 20, 0, "128bppRGBFloat"},
    {"gray-float", &GUID_PKPixelFormat32bppGrayFloat, 1, 0, "32bppGrayFloat"},
    {"gray-u8", &GUID_PKPixelFormat8bppGray, 1, 0, "8bppGray"},
    {"rgb-u8", &GUID_PKPixelFormat24bppRGB, 20, 0, "24bppRGB"},
    {"black-white", &GUID_PKPixelFormatBlackWhite, 1, 0, "BlackWhite"},
};

class ExportStartOverwrite : public ::testing::TestWithParam<OverwriteRow> {};

TEST_P(ExportStartOverwrite, KeepsTheFilesFormat) {
    const OverwriteRow& row = GetParam();
    store_another_images_choice();
    FixtureSpec spec;
    spec.format = *row.format;
    spec.width = 300;
    spec.height = 40;
    spec.quality_qp = row.quality_qp;
    spec.tile_mb = row.tile_mb;
    const std::string path = work_path(std::string(row.label) + ".jxr");
    ASSERT_GE(write_fixture(path, spec), 0);
    // Must be read before the export, which replaces the file at this same path.
    const CodedSettings before = file_coded_settings(path);
    const PdbResult opened = host_load(path);
    ASSERT_TRUE(opened.ok()) << opened.message;
    // No arguments are given, so each setting has to come from the stored last values or from what
    // the loader recorded on the image.
    const PdbResult overwritten =
        export_image(kExport, opened.image(), path, {}, GIMP_RUN_WITH_LAST_VALS);
    ASSERT_TRUE(overwritten.ok()) << overwritten.message;
    EXPECT_EQ(file_format(path), row.written);
    const CodedSettings after = file_coded_settings(path);
    EXPECT_EQ(after.subsampling, before.subsampling);
    EXPECT_EQ(after.overlap, before.overlap);
    EXPECT_EQ(after.tiling, before.tiling);
    gimp_image_delete(opened.image());
    // The stored values stay with the host, where a later last-values run would pick them up.
    forget_last_values(kExport);
}

TEST(ExportStart, OverwriteKeepsTheSubsamplingOverlapAndTilesOfTheFile) {
    const TestImage made = make_pattern_image({GIMP_RGB, GIMP_PRECISION_U8_NON_LINEAR, false}, 300, 40);
    const std::string path = work_path("coded.jxr");
    ASSERT_TRUE(export_image(kExport, made.image, path,
                             {{"quality", 60}, {"subsampling", "420"}, {"overlap", "one"},
                              {"tiling", "256"}})
                    .ok());
    gimp_image_delete(made.image);
    // Stored after the first export and before the overwrite, so that the last values are certain
    // to be these and not the ones the file was made with.
    store_another_images_choice();
    const PdbResult opened = host_load(path);
    ASSERT_TRUE(opened.ok()) << opened.message;
    const PdbResult overwritten =
        export_image(kExport, opened.image(), path, {}, GIMP_RUN_WITH_LAST_VALS);
    ASSERT_TRUE(overwritten.ok()) << overwritten.message;
    EXPECT_EQ(file_format(path), "24bppRGB");
    const CodedSettings after = file_coded_settings(path);
    // The fields hold the position of the choice in its list: 420 is 1, one is 2 and 256 is 1. The
    // stored values of the other image would give 2, 3 and 0.
    EXPECT_EQ(after.subsampling, 1);
    EXPECT_EQ(after.overlap, 2);
    EXPECT_EQ(after.tiling, 1);
    gimp_image_delete(opened.image());
    forget_last_values(kExport);
}

INSTANTIATE_TEST_SUITE_P(Files, ExportStartOverwrite, ::testing::ValuesIn(kOverwriteRows),
                         [](const auto& info) { return case_name(info.param.label); });

// ---- Subsampling that half and float samples cannot be coded with ---------------

struct SubsamplingRow {
    ImageKind kind;
    const char* sample_format;
    const char* subsampling;
    const char* refusal;  // what the message names; null: written
};

// The refusal depends on the format that is finally written, not on the argument alone: a half
// image with "auto" is refused just like an 8-bit image with an explicit "half".
const SubsamplingRow kSubsamplingRows[] = {
    {{GIMP_RGB, GIMP_PRECISION_HALF_LINEAR, false}, "auto", "420", "4:4:4"},
    {{GIMP_RGB, GIMP_PRECISION_U8_NON_LINEAR, true}, "half", "422", "4:4:4"},
    {{GIMP_RGB, GIMP_PRECISION_FLOAT_LINEAR, false}, "auto", "422", "4:4:4"},
    {{GIMP_RGB, GIMP_PRECISION_U16_NON_LINEAR, false}, "float", "420", "4:4:4"},
    // Grey with alpha is written as RGBA: its chroma is subsampled.
    {{GIMP_GRAY, GIMP_PRECISION_DOUBLE_LINEAR, true}, "auto", "420", "4:4:4"},
    // Grey is coded Y only, whatever is asked.
    {{GIMP_GRAY, GIMP_PRECISION_FLOAT_LINEAR, false}, "auto", "420", nullptr},
    {{GIMP_GRAY, GIMP_PRECISION_HALF_LINEAR, false}, "half", "422", nullptr},
    // 16-bit integers take every subsampling.
    {{GIMP_RGB, GIMP_PRECISION_U16_NON_LINEAR, false}, "16-bit", "420", nullptr},
    {{GIMP_RGB, GIMP_PRECISION_HALF_LINEAR, false}, "half", "444", nullptr},
};

class ExportSubsampling : public ::testing::TestWithParam<SubsamplingRow> {};

TEST_P(ExportSubsampling, ThatCannotBeCodedIsRefusedBeforeTheFileIsTouched) {
    const SubsamplingRow& row = GetParam();
    const TestImage made = make_pattern_image(row.kind, 40, 20);
    const std::string path = work_path("target.jxr");
    const std::string old = "an earlier file that must stay";
    // Put there first, so that a refusal can be told from an export that emptied or replaced the
    // target before failing.
    ASSERT_TRUE(write_file(path, old));
    const PdbResult result =
        export_image(kExport, made.image, path,
                     {{"sample-format", row.sample_format}, {"subsampling", row.subsampling}});
    if (row.refusal) {
        // A calling error, since the combination of arguments is at fault and no write was tried.
        // The message has to name both the file and the subsampling that would work.
        EXPECT_EQ(result.status, GIMP_PDB_CALLING_ERROR) << result.message;
        EXPECT_NE(result.message.find("target.jxr"), std::string::npos) << result.message;
        EXPECT_NE(result.message.find(row.refusal), std::string::npos) << result.message;
        EXPECT_EQ(read_file(path), old);
    } else {
        ASSERT_TRUE(result.ok()) << result.message;
        EXPECT_NE(read_file(path), old);
    }
    gimp_image_delete(made.image);
}

INSTANTIATE_TEST_SUITE_P(Requests, ExportSubsampling, ::testing::ValuesIn(kSubsamplingRows),
                         [](const auto& info) {
                             // No two rows share kind, format and subsampling, so the joined name
                             // is unique, as gtest requires.
                             return case_name(kind_name(info.param.kind) + "_" +
                                              info.param.sample_format + "_" +
                                              info.param.subsampling);
                         });

TEST(ExportSubsamplingLastValues, TakesWhatTheSamplesCanBeCodedWith) {
    store_another_images_choice();
    // Unlike an explicit argument, a stored 422 that does not suit the samples must not fail the
    // run.
    for (const GimpPrecision precision : {GIMP_PRECISION_HALF_LINEAR, GIMP_PRECISION_FLOAT_LINEAR,
                                          GIMP_PRECISION_U16_NON_LINEAR}) {
        const ImageKind kind{GIMP_RGB, precision, true};
        SCOPED_TRACE(kind_name(kind));
        const TestImage made = make_pattern_image(kind, 40, 20);
        const std::string path = work_path("last-" + kind_name(kind) + ".jxr");
        const PdbResult result = export_image(kExport, made.image, path, {}, GIMP_RUN_WITH_LAST_VALS);
        ASSERT_TRUE(result.ok()) << result.message;
        // 2 is the stored 422, which 16-bit integers can keep; 3 is 444, which half and float
        // samples get in its place.
        EXPECT_EQ(file_coded_settings(path).subsampling,
                  precision == GIMP_PRECISION_U16_NON_LINEAR ? 2 : 3);
        gimp_image_delete(made.image);
    }
    forget_last_values(kExport);
}

}  // namespace
