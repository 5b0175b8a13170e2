// SPDX-License-Identifier: GPL-3.0-or-later
// Descriptive fields short enough to sit inside their directory entries
// (an artist "Bob", a rating alone): jxrlib would write a short directory
// and abort, so the export leaves them out and the file is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/encode_request.h"
#include "fixtures/reference_decode.h"
#include "fixtures/scratch_dir.h"
#include "core/encode/encode.h"

namespace {

struct ShortRow {
    const char* label;
    void (*fill)(FileMetadata*);
};

void PrintTo(const ShortRow& row, std::ostream* os) { *os << row.label; }

const ShortRow kShortRows[] = {
    {"artist_of_three_letters", [](FileMetadata* m) { m->descriptive.artist = "Bob"; }},
    {"rating_alone", [](FileMetadata* m) { m->descriptive.rating_stars = 3; }},
    {"rating_and_xmp",
     [](FileMetadata* m) {
         m->descriptive.rating_stars = 4;
         const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
         m->xmp.assign(xmp.begin(), xmp.end());
     }},
    {"two_short_fields",
     [](FileMetadata* m) {
         m->descriptive.camera_make = "Abc";
         m->descriptive.copyright = "X";
     }},
};

class ShortDescriptive : public ::testing::TestWithParam<ShortRow> {};

TEST_P(ShortDescriptive, FileIsWrittenAndOpens) {
    FileMetadata metadata;
    GetParam().fill(&metadata);
    std::vector<U8> pixels(8 * 4 * 3, 0x40);
    const JxrSaveVals settings{90, 100, 0, 3, 0};
    ScratchDir dir;
    const std::string path = dir / "short.jxr";
    EncodeRequest request =
        request_for(path, GUID_PKPixelFormat24bppRGB, 8, 4, 8 * 3, pixels.data(), settings);
    request.metadata = &metadata;
    ASSERT_EQ(encode_image(request).code, ErrorCode::None);
    EXPECT_EQ(decode_own_format(path).err, WMP_errSuccess);
}

INSTANTIATE_TEST_SUITE_P(Fields, ShortDescriptive, ::testing::ValuesIn(kShortRows),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
