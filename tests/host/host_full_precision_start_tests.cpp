// SPDX-License-Identifier: GPL-3.0-or-later
// What "file-jxr-save-full-precision" starts from in the real 2.10 host:
// what the loaders record of a file's coding, what a last-values run (File
// > Export to, File > Overwrite) of an image opened from a file writes, and
// the subsampling that half and float samples cannot be coded with.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/decode/decode.h"
#include "core/settings/export_choices.h"
#include "core/settings/full_precision_vals.h"
#include "fixtures/decoded_file.h"
#include "fixtures/fixture_writer.h"
#include "fixtures/reference_decode.h"
#include "host/host_support.h"

namespace {

// The text is copied by the parasite's stated size, not up to a terminating zero, so a stray
// trailing byte would show up in a comparison. The copy has to be made before gimp_parasite_free
// releases the data. A missing parasite and one without data both give an empty string, which
// cannot match an expected text.
std::string parasite_text(gint32 image, const char* name) {
    GimpParasite* parasite = gimp_image_get_parasite(image, name);
    if (parasite == nullptr) return "";
    const auto* data = static_cast<const char*>(gimp_parasite_data(parasite));
    const std::string text = data ? std::string(data, gimp_parasite_data_size(parasite)) : "";
    gimp_parasite_free(parasite);
    return text;
}

// Reads the settings back from the coded file itself, not from the host's parasite, so a
// comparison before and after a save tests what was really written.
CodedSettings coded_settings_of(const std::string& path) {
    return decode_file(path, DecodeDepth::Full).coded;
}

// The error is tested first because the format means nothing after a failed decode; an unreadable
// file therefore counts as a mismatch.
bool same_format(const std::string& path, const PKPixelFormatGUID& format) {
    const ReferenceImage decoded = decode_own_format(path);
    return decoded.err >= 0 && IsEqualGUID(decoded.format, format);
}

// The index counts floats, not pixels, so the three colours of a pixel are successive steps: pixel
// 0 is 0, 1/96, 2/96 with alpha 1, and pixel 1 starts at 4/96. The remainder runs from 0 to 96, so
// colours stay within 0 to 1 and reach both ends.
std::vector<float> grey_ramp(int width, int height) {
    std::vector<float> rgba(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = i % 4 == 3 ? 1.0f : static_cast<float>(i % 97) / 96.0f;
    return rgba;
}

TEST(SaveFullPrecisionStart, EveryLoaderRecordsHowTheFileWasCoded) {
    gint32 layer = -1;
    const gint32 image = make_deep_image(GIMP_RGB_IMAGE, GIMP_PRECISION_U16_GAMMA, 40, 20,
                                         grey_ramp(40, 20), &layer);
    const std::string path = work_path("coded.jxr");
    // The last four settings are overlap, subsampling, tiling and sample format. Here 2, 1, 0, 2
    // must come back as one, 420, none and 16-bit in the text checked below.
    ASSERT_EQ(save_jxr_full_precision(GIMP_RUN_NONINTERACTIVE, image, layer, path,
                                      {80, 100, 2, 1, 0, 2})
                  .status(),
              GIMP_PDB_SUCCESS);
    // The source image goes before any loader runs, so what the loaders record can only come from
    // the file.
    gimp_image_delete(image);
    const struct {
        const char* label;
        // A plain function pointer: a lambda added to this table must not capture anything.
        PdbCall (*load)(const std::string&);
    } kLoaders[] = {{"file-jxr-load", [](const std::string& p) { return load_jxr(p); }},
                    {"file-jxr-load-full-precision", load_jxr_full_precision},
                    {"gimp-file-load", host_file_load}};
    for (const auto& loader : kLoaders) {
        SCOPED_TRACE(loader.label);
        const PdbCall opened = loader.load(path);
        ASSERT_EQ(opened.status(), GIMP_PDB_SUCCESS) << opened.message();
        // The whole text is compared, so the order and spelling of its keys are part of what is
        // kept.
        EXPECT_EQ(parasite_text(opened.image(), kCodedSettingsParasite),
                  "sample-format=16-bit subsampling=420 overlap=one tiling=none");
        gimp_image_delete(opened.image());
    }
}

struct OverwriteRow {
    // Names both the test and its file, so it must be unique and hold only letters, digits and
    // underscores.
    const char* label;
    const PKPixelFormatGUID* format;  // the file's
    U32 tile_mb;
    const PKPixelFormatGUID* written;  // what an Overwrite writes
};

// GoogleTest finds this through the row's namespace and prints the label in place of the struct's
// raw bytes.
void PrintTo(const OverwriteRow& row, std::ostream* os) { *os << row.label; }

// The stored choice is float, so the 16-bit, half and CMYK rows show by their format if it wins
// over the file. The float row would look the same either way in format, and relies on the
// overlap, subsampling and tiling checks instead.
const OverwriteRow kOverwrites[] = {
    {"u16", &GUID_PKPixelFormat48bppRGB, 0, &GUID_PKPixelFormat48bppRGB},
    {"half_alpha_tiled", &GUID_PKPixelFormat64bppRGBAHalf, 16, &GUID_PKPixelFormat64bppRGBAHalf},
    {"float_grey", &GUID_PKPixelFormat32bppGrayFloat, 0, &GUID_PKPixelFormat32bppGrayFloat},
    // No CMYK is written: the file keeps its depth.
    {"cmyk_u8", &GUID_PKPixelFormat32bppCMYK, 0, &GUID_PKPixelFormat24bppRGB},
};

class SaveFullPrecisionOverwrite : public ::testing::TestWithParam<OverwriteRow> {};

TEST_P(SaveFullPrecisionOverwrite, KeepsTheFilesFormatWhateverAnotherImageChose) {
    const OverwriteRow& row = GetParam();
    // Another image's export stored float, 4:2:2, two-level overlap, no tiles.
    store_block(kFullPrecisionStoreId, full_precision_store_block({{70, 100, 3, 2, 0}, 4}));
    FixtureSpec spec;
    spec.format = *row.format;
    spec.width = 300;
    spec.height = 40;
    spec.quality_qp = 20;
    spec.tile_mb = row.tile_mb;
    const std::string path = work_path(std::string(row.label) + ".jxr");
    ASSERT_GE(write_fixture(path, spec), 0);
    // This has to be read now: the save below goes to the same path and replaces the file.
    const CodedSettings before = coded_settings_of(path);
    const PdbCall opened = load_jxr_full_precision(path);
    ASSERT_EQ(opened.status(), GIMP_PDB_SUCCESS) << opened.message();
    const gint32 drawable = gimp_image_get_active_drawable(opened.image());
    // No settings are passed, so the procedure must choose between the file's coding and the
    // values stored above.
    const PdbCall overwritten =
        save_jxr_full_precision(GIMP_RUN_WITH_LAST_VALS, opened.image(), drawable, path);
    ASSERT_EQ(overwritten.status(), GIMP_PDB_SUCCESS) << overwritten.message();
    EXPECT_TRUE(same_format(path, *row.written));
    const CodedSettings after = coded_settings_of(path);
    // These must hold even for the CMYK row, where the pixel format itself changes.
    EXPECT_EQ(after.subsampling, before.subsampling);
    EXPECT_EQ(after.overlap, before.overlap);
    EXPECT_EQ(after.tiling, before.tiling);
    gimp_image_delete(opened.image());
}

INSTANTIATE_TEST_SUITE_P(Files, SaveFullPrecisionOverwrite, ::testing::ValuesIn(kOverwrites),
                         [](const auto& info) { return std::string(info.param.label); });

struct SubsamplingRow {
    const char* label;
    GimpImageType type;
    GimpPrecision precision;
    // 0 follows the image's own precision; 2, 3 and 4 ask for 16-bit, half and float.
    gint32 sample_format;
    // 1 is 4:2:0, 2 is 4:2:2 and 3 is 4:4:4.
    gint32 subsampling;
    bool refused;
};

void PrintTo(const SubsamplingRow& row, std::ostream* os) { *os << row.label; }

// What decides is the sample format written, not the image's precision: an 8-bit image asked for
// as half is refused just like a float image left at 0.
const SubsamplingRow kSubsampling[] = {
    {"float_as_the_image_420", GIMP_RGBA_IMAGE, GIMP_PRECISION_FLOAT_LINEAR, 0, 1, true},
    {"u8_as_half_422", GIMP_RGB_IMAGE, GIMP_PRECISION_U8_GAMMA, 3, 2, true},
    {"u16_as_float_420", GIMP_RGB_IMAGE, GIMP_PRECISION_U16_GAMMA, 4, 1, true},
    // Grey with alpha is written as RGBA.
    {"grey_alpha_half_420", GIMP_GRAYA_IMAGE, GIMP_PRECISION_HALF_LINEAR, 0, 1, true},
    // Grey is coded Y only whatever is asked; 16-bit takes any subsampling.
    {"grey_float_420", GIMP_GRAY_IMAGE, GIMP_PRECISION_FLOAT_LINEAR, 0, 1, false},
    {"u16_422", GIMP_RGB_IMAGE, GIMP_PRECISION_U16_GAMMA, 2, 2, false},
    {"half_444", GIMP_RGB_IMAGE, GIMP_PRECISION_HALF_LINEAR, 3, 3, false},
};

class SaveFullPrecisionSubsampling : public ::testing::TestWithParam<SubsamplingRow> {};

TEST_P(SaveFullPrecisionSubsampling, ThatCannotBeCodedIsRefusedBeforeTheFileIsTouched) {
    const SubsamplingRow& row = GetParam();
    gint32 layer = -1;
    const gint32 image =
        make_deep_image(row.type, row.precision, 40, 20, grey_ramp(40, 20), &layer);
    const std::string path = work_path(std::string(row.label) + ".jxr");
    {
        // Known text stands in for an existing file. It is closed before the save, so its content
        // is on disk when the procedure runs and can be compared afterwards.
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs("the user's old file", f);
        fclose(f);
    }
    const PdbCall call = save_jxr_full_precision(GIMP_RUN_NONINTERACTIVE, image, layer, path,
                                                 {80, 100, 0, row.subsampling, 0, row.sample_format});
    if (row.refused) {
        // The request itself is at fault, hence a calling error and not an execution error. The
        // message must name the file and the subsampling that would work.
        EXPECT_EQ(call.status(), GIMP_PDB_CALLING_ERROR) << call.message();
        EXPECT_NE(call.message().find(path), std::string::npos) << call.message();
        EXPECT_NE(call.message().find("4:4:4"), std::string::npos) << call.message();
        EXPECT_EQ(read_file(path), "the user's old file");
    } else {
        EXPECT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
        EXPECT_NE(read_file(path), "the user's old file");
    }
    // A last-values run takes what these samples can be coded with.
    store_block(kFullPrecisionStoreId,
                full_precision_store_block({{80, 100, 0, row.subsampling, 0}, row.sample_format}));
    const std::string last = work_path(std::string(row.label) + "-last.jxr");
    // The same values that were refused as explicit arguments must succeed when they come from the
    // store, because the user is not asked again in this mode.
    const PdbCall again = save_jxr_full_precision(GIMP_RUN_WITH_LAST_VALS, image, layer, last);
    EXPECT_EQ(again.status(), GIMP_PDB_SUCCESS) << again.message();
    gimp_image_delete(image);
}

INSTANTIATE_TEST_SUITE_P(Requests, SaveFullPrecisionSubsampling, ::testing::ValuesIn(kSubsampling),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
