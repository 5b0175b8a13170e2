// SPDX-License-Identifier: GPL-3.0-or-later
// Profiles and metadata through jxrlib's encoder and decode_jxr: what goes
// in comes out, and damaged blocks are left out with the pixels delivered.
#include <gtest/gtest.h>

#include <glib.h>

#include <functional>
#include <string>

#include "core/metadata/iptc_iim.h"
#include "core/metadata/tiff_ifd.h"
#include "fixtures/fixture_writer.h"
#include "fixtures/metadata_damage.h"
#include "fixtures/scratch_dir.h"
#include "core/decode/decode.h"

namespace {

using Bytes = std::vector<U8>;

// Keeps the error code beside the image, so a test can assert on err before it touches pixels or
// metadata.
struct Decoded {
    ErrorCode err;
    DecodedImage image;
};

Decoded decode_file(const std::string& path) {
    Decoded d;
    d.err = decode_jxr(path.c_str(), DecodeOptions{}, &d.image).code;
    return d;
}

class Metadata : public ::testing::Test {
protected:
    ScratchDir dir;
    FixtureSpec spec;
    std::string path;
    // Fills spec.metadata before write_fixture runs, because the tests later compare the decoded
    // blocks with this same spec. The profile check comes first: with an empty profile on both
    // sides, the ICC comparison would pass without showing anything. A failed assertion here keeps
    // the test body from running.
    void SetUp() override {
        spec.metadata = sample_metadata();
        ASSERT_FALSE(spec.metadata.icc_profile.empty()) << "colord-data's AdobeRGB1998.icc is missing";
        path = dir.file("meta.jxr");
        ASSERT_EQ(write_fixture(path, spec), WMP_errSuccess);
    }
};

TEST_F(Metadata, EverythingWrittenIsReadBack) {
    const Decoded d = decode_file(path);
    ASSERT_EQ(d.err, ErrorCode::None);
    ASSERT_TRUE(d.image.pixels);
    const FileMetadata& m = d.image.metadata;
    EXPECT_EQ(m.icc_profile, spec.metadata.icc_profile);
    EXPECT_EQ(m.iptc, spec.metadata.iptc);
    // The packet is searched for a name, not compared whole, so it may differ elsewhere from what
    // was handed in.
    const std::string xmp(m.xmp.begin(), m.xmp.end());
    EXPECT_NE(xmp.find("Ada Lovelace"), std::string::npos) << xmp;
    EXPECT_EQ(m.descriptive.artist, "Ada Lovelace");
    EXPECT_EQ(m.descriptive.copyright, "(c) 2026 Ada Lovelace");
    EXPECT_EQ(m.descriptive.image_description, "Harbour at dusk");
    EXPECT_EQ(m.descriptive.camera_make, "Analytical");
    EXPECT_EQ(m.descriptive.camera_model, "Engine 1");
    // jxrlib's wcslen trap would cut this to about half.
    EXPECT_EQ(m.descriptive.caption, spec.metadata.descriptive.caption);
    EXPECT_EQ(m.descriptive.rating_stars, 4);
    const TiffTree tree = parse_blob(m.exif);
    const IfdEntry* lat = gps_entry(tree, 0x0002);
    ASSERT_NE(lat, nullptr);
    // Three little-endian rationals, numerator then denominator: 35/1, 40/1 and 0/1, which is 35
    // degrees, 40 minutes, 0 seconds.
    EXPECT_EQ(lat->value, (Bytes{35, 0, 0, 0, 1, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
    ASSERT_NE(gps_entry(tree, 0x0006), nullptr);
    EXPECT_EQ(ifd_ascii(tree, ifd_child(tree, 0, kTagExifIfd), 0x9003), "2026:12:24 10:00:00");
}

TEST_F(Metadata, FileWithoutAnyHasNone) {
    ASSERT_EQ(write_fixture(dir.file("plain.jxr"), FixtureSpec{}), WMP_errSuccess);
    const Decoded d = decode_file(dir.file("plain.jxr"));
    ASSERT_EQ(d.err, ErrorCode::None);
    const FileMetadata& m = d.image.metadata;
    EXPECT_TRUE(m.icc_profile.empty() && m.xmp.empty() && m.exif.empty() && m.iptc.empty());
    EXPECT_TRUE(m.descriptive.artist.empty() && m.descriptive.caption.empty());
    // No rating is -1, which keeps it apart from a stored rating of 0.
    EXPECT_EQ(m.descriptive.rating_stars, -1);
}

// Metadata already brings the ::testing::Test base, so the parameter comes through
// WithParamInterface; TestWithParam would add a second Test base.
class MetadataDamage : public Metadata, public ::testing::WithParamInterface<DamageRow> {};

TEST_P(MetadataDamage, FileOpensWithItsPixelsAndWithoutTheBrokenPart) {
    Bytes bytes;
    ASSERT_TRUE(read_file_bytes(path, &bytes));
    // The undamaged file is decoded as well, and its pixels are the reference for the damaged one.
    const Decoded intact = decode_file(path);
    ASSERT_EQ(intact.err, ErrorCode::None);
    Bytes damaged = bytes;
    GetParam().damage(&damaged);
    // A damage function that found nothing to change would let the rest pass on an intact file.
    ASSERT_NE(damaged, bytes);
    ASSERT_TRUE(write_file_bytes(dir.file("damaged.jxr"), damaged));
    const Decoded d = decode_file(dir.file("damaged.jxr"));
    ASSERT_EQ(d.err, ErrorCode::None);
    ASSERT_TRUE(d.image.pixels);
    // Three bytes per pixel, rows without padding. The cast on the first factor makes the whole
    // product a size_t.
    const std::size_t size = static_cast<std::size_t>(d.image.width) * d.image.height * 3;
    EXPECT_EQ(Bytes(d.image.pixels.get(), d.image.pixels.get() + size),
              Bytes(intact.image.pixels.get(), intact.image.pixels.get() + size));
    EXPECT_TRUE(GetParam().broken_left_out(d.image.metadata));
}

INSTANTIATE_TEST_SUITE_P(Cases, MetadataDamage, ::testing::ValuesIn(metadata_damage_table()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Metadata, OversizedXmpIsLeftOut) {
    FixtureSpec big = spec;
    // Sixteen bytes over the limit. The profile is compared too, to show that dropping one block
    // leaves its neighbour in place.
    big.metadata.xmp.assign(kMaxMetadataBlock + 16, ' ');
    ASSERT_EQ(write_fixture(dir.file("big.jxr"), big), WMP_errSuccess);
    const Decoded d = decode_file(dir.file("big.jxr"));
    ASSERT_EQ(d.err, ErrorCode::None);
    EXPECT_TRUE(d.image.metadata.xmp.empty());
    EXPECT_EQ(d.image.metadata.icc_profile, spec.metadata.icc_profile);
}

TEST(CaptionForJxrlib, WcslenComesOutAtTheStringsLength) {
    for (const std::string text : {"a", "ab", "abc", "Hafen \u2014 \u6e2f", "x\xF0\x9F\x98\x80y"}) {
        const std::vector<U16> units = caption_for_jxrlib(text);
        ASSERT_FALSE(units.empty()) << text;
        // The buffer holds len + 1 wide characters of two U16 each, where wchar_t has four bytes.
        // For "ab" that is six units: 'a' 'b', then the 16-bit terminator with a non-zero unit
        // after it, then two zeros. Read as 16-bit text it ends at unit 2, and wcslen also counts
        // 2, because its second wide character is not zero.
        const std::size_t len = units.size() / 2 - 1;
        EXPECT_EQ(wcslen(reinterpret_cast<const wchar_t*>(units.data())), len) << text;
        EXPECT_EQ(units[len], 0) << text;
    }
    // An empty caption gives no buffer at all, not a lone terminator.
    EXPECT_TRUE(caption_for_jxrlib("").empty());
}

TEST(ExifBlocks, InteropPointerIsDroppedAndGpsKept) {
    std::vector<U8> exif, gps;
    exif_blocks(sample_exif_tiff(), &exif, &gps);
    ASSERT_FALSE(exif.empty());
    ASSERT_FALSE(gps.empty());
    TiffTree tree;
    ASSERT_TRUE(read_ifd_tree(buffer_source(exif.data(), exif.size()), 0, exif.size(), &tree));
    EXPECT_EQ(ifd_child(tree, 0, kTagInteropIfd), -1);
    // The Exif directory is the root of this block, so the date is looked up in directory 0; in a
    // decoded file it is reached through kTagExifIfd.
    EXPECT_EQ(ifd_ascii(tree, 0, 0x9003), "2026:12:24 10:00:00");
}

struct SplitRow {
    const char* name;
    Bytes raw;
    std::vector<Bytes> values;
};

// Four 0x1C bytes in a row part two values. A run of eight is therefore two separators with an
// empty value between them, while a run of two stays inside its value.
const SplitRow kSplit[] = {
    {"one_value", {'a', 'b'}, {{'a', 'b'}}},
    {"two_values", {'a', 0x1C, 0x1C, 0x1C, 0x1C, 'b', 'c'}, {{'a'}, {'b', 'c'}}},
    {"fewer_than_four_separators_are_data", {'a', 0x1C, 0x1C, 'b'}, {{'a', 0x1C, 0x1C, 'b'}}},
    {"empty_value_between", {'a', 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 'b'}, {{'a'}, {}, {'b'}}},
};

class SplitRawValues : public ::testing::TestWithParam<SplitRow> {};

TEST_P(SplitRawValues, GivesEachValue) {
    EXPECT_EQ(split_raw_values(GetParam().raw.data(), GetParam().raw.size()), GetParam().values);
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitRawValues, ::testing::ValuesIn(kSplit),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IimDataset, HeaderAndDataAndTheLongFormRefused) {
    Bytes out;
    const U8 text[3] = {'c', 'a', 't'};
    ASSERT_TRUE(append_iim_dataset(&out, 2, 120, text, 3));
    // Marker 0x1C, record 2, dataset 120, then the length 3 as two bytes, high byte first.
    EXPECT_EQ(out, (Bytes{0x1C, 2, 120, 0, 3, 'c', 'a', 't'}));
    // The top bit of the 16-bit length marks the extended form, so 0x7FFF is the longest plain
    // length and 0x8000 the first one refused.
    const Bytes big(0x8000, 'x');
    EXPECT_FALSE(append_iim_dataset(&out, 2, 120, big.data(), big.size()));
    // Still five header bytes and three of text: a refusal must not leave a header behind.
    EXPECT_EQ(out.size(), 8u);
    EXPECT_TRUE(append_iim_dataset(&out, 2, 120, big.data(), big.size() - 1));
}

// Walks the JPEG's segments: the Photoshop resource they carry together.
Bytes resource_of(const Bytes& jpeg) {
    Bytes joined;
    EXPECT_GE(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] == 0xED) {
        // The segment length is big-endian and counts its own two bytes but not the marker.
        const std::size_t len = static_cast<std::size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&jpeg[at + 4])), "Photoshop 3.0");
        // Skips marker and length (4 bytes) and "Photoshop 3.0" with its closing zero (14). A
        // segment of length len thus adds len - 16 bytes.
        joined.insert(joined.end(), jpeg.begin() + at + 4 + 14, jpeg.begin() + at + 2 + len);
        at += 2 + len;
    }
    EXPECT_EQ(at + 2, jpeg.size()) << "no end marker where expected";
    // EXPECT does not stop the function, so this condition keeps the end marker from being read
    // past the buffer.
    if (at + 2 == jpeg.size()) {
        EXPECT_TRUE(jpeg[at] == 0xFF && jpeg[at + 1] == 0xD9);
    }
    return joined;
}

TEST(JpegHoldingIptc, PhotoshopResourcesGoInAsTheyAre) {
    // The input already starts with a resource header, so a second one around it would make the
    // result longer than the input.
    const Bytes resources = {'8', 'B', 'I', 'M', 4, 4, 0, 0, 0, 0, 0, 2, 0x1C, 2};
    EXPECT_EQ(resource_of(jpeg_holding_iptc(resources)), resources);
}

TEST(JpegHoldingIptc, OneResourceAcrossSegmentsEvenPadded) {
    // Empty, odd, and larger than one segment: a segment carries at most 65535 - 16 = 65519 bytes,
    // so 200001 needs at least four.
    for (const std::size_t size : {std::size_t{0}, std::size_t{7}, std::size_t{64999}, std::size_t{200001}}) {
        const Bytes iim = pattern_bytes(size, 3);
        const Bytes r = resource_of(jpeg_holding_iptc(iim));
        ASSERT_GE(r.size(), 12u) << size;
        EXPECT_EQ(Bytes(r.begin(), r.begin() + 8), (Bytes{'8', 'B', 'I', 'M', 4, 4, 0, 0})) << size;
        const std::size_t declared = static_cast<std::size_t>(r[8]) << 24 | r[9] << 16 | r[10] << 8 | r[11];
        EXPECT_EQ(declared, size);
        EXPECT_EQ(Bytes(r.begin() + 12, r.begin() + 12 + static_cast<std::ptrdiff_t>(size)), iim) << size;
        // Odd data gets one padding byte that the declared size leaves out: 7 bytes make 12 + 7 +
        // 1 = 20.
        EXPECT_EQ(r.size(), 12 + size + size % 2) << size;
    }
}

}  // namespace
