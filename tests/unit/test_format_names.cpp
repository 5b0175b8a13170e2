// SPDX-License-Identifier: GPL-3.0-or-later
// Names of pixel formats and the message that refuses a file.
#include <gtest/gtest.h>

#include <glib.h>
#include <malloc.h>

#include <cstdlib>
#include <set>
#include <string>

#include "core/decode/format_names.h"

namespace {

// Exercises two lookups on pixel format GUIDs: pixel_format_name, which gives a name or null, and
// unsupported_format_message, which puts that name, or else the GUID in hex, into a sentence. The
// named formats share fifteen bytes and differ in the last one, so family_member can build the
// whole family from a single byte. Table-driven cases pin single names and exact messages, while a
// sweep over the 256 last bytes compares the names with jxrlib's pixel table.
PKPixelFormatGUID family_member(U8 last_byte) {
    PKPixelFormatGUID g = GUID_PKPixelFormatDontCare;
    g.Data4[7] = last_byte;
    return g;
}

// The message belongs to the caller and is released with g_free, so it is copied into a string
// first.
std::string message_for(const PKPixelFormatGUID& g) {
    char* text = unsupported_format_message(g);
    std::string s = text;
    g_free(text);
    return s;
}

struct NameCase {
    U8 last_byte;
    const char* name;  // null: no name
};

// gtest would otherwise print the records byte by byte, padding included.
void PrintTo(const NameCase& c, std::ostream* os) { *os << int{c.last_byte}; }

class FamilyName : public ::testing::TestWithParam<NameCase> {};

TEST_P(FamilyName, IsLookedUpByLastByte) {
    const char* name = pixel_format_name(family_member(GetParam().last_byte));
    // A null expectation needs a pointer comparison. In the other branch EXPECT_STREQ counts a
    // null name as different from any text, so a missing name is reported and not dereferenced.
    if (GetParam().name == nullptr)
        EXPECT_EQ(name, nullptr);
    else
        EXPECT_STREQ(name, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Names, FamilyName,
    ::testing::Values(NameCase{0x05, "BlackWhite"}, NameCase{0x08, "8bppGray"},
                      // The table says BGR where jxrlib's constants say RGB.
                      NameCase{0x09, "16bppBGR555"}, NameCase{0x0A, "16bppBGR565"},
                      NameCase{0x14, "32bppBGR101010"}, NameCase{0x0D, "24bppRGB"},
                      NameCase{0x1C, "32bppCMYK"}, NameCase{0x3B, "48bppRGBHalf"},
                      NameCase{0x3D, "32bppRGBE"}, NameCase{0x43, "80bppCMYKDIRECTAlpha"},
                      NameCase{0x4B, "48bppYCC444FixedPoint"},
                      NameCase{0x53, "64bppYCC444AlphaFixedPoint"},
                      NameCase{0x56, "40bppCMYKDIRECTAlpha"},
                      // Gaps and the ends of the range.
                      NameCase{0x00, nullptr}, NameCase{0x01, nullptr}, NameCase{0x04, nullptr},
                      NameCase{0x06, nullptr}, NameCase{0x07, nullptr}, NameCase{0x3C, nullptr},
                      NameCase{0x57, nullptr}, NameCase{0xFF, nullptr}));

// Every name begins with its bits per pixel; where jxrlib knows the format,
// that number has to agree with jxrlib's own table. Catches a name put on
// the wrong row.
TEST(FormatNames, AllNamesAreDistinctAndMatchJxrlibBitCounts) {
    std::set<std::string> seen;
    int checked_against_jxrlib = 0;
    for (int b = 0; b < 256; ++b) {
        PKPixelFormatGUID g = family_member(static_cast<U8>(b));
        const char* name = pixel_format_name(g);
        if (name == nullptr) continue;
        // insert() returns false in second when the name was already there, which exposes two last
        // bytes sharing one name.
        EXPECT_TRUE(seen.insert(name).second) << name;
        EXPECT_GE(std::strlen(name), 8u);
        // The upper bound is the length of 64bppYCC444AlphaFixedPoint, 26 characters, which also
        // sets the longest named message tested below.
        EXPECT_LE(std::strlen(name), 26u);
        PKPixelInfo info = {};
        info.pGUIDPixFmt = &g;
        // The lookup goes by the GUID that info points to. Names that jxrlib has no entry for are
        // skipped here, but they still count as seen.
        if (Failed(PixelFormatLookup(&info, LOOKUP_FORWARD))) continue;
        // strtoul stops at the first non-digit, so 48bppRGBHalf gives 48. BlackWhite has no
        // leading number and would give 0, hence its own case.
        U32 bits = std::strcmp(name, "BlackWhite") == 0
                       ? 1
                       : static_cast<U32>(std::strtoul(name, nullptr, 10));
        // jxrlib counts subsampled formats by pixel group: 4 pixels for
        // 4:2:0, 2 for 4:2:2.
        if (info.cfColorFormat == YUV_420) bits *= 4;
        if (info.cfColorFormat == YUV_422) bits *= 2;
        EXPECT_EQ(bits, info.cbitUnit) << name;
        ++checked_against_jxrlib;
    }
    // The last bytes 0x05 to 0x56 are 82 values; less the gaps 0x06, 0x07 and 0x3C that leaves 79.
    // Adding a format changes this number.
    EXPECT_EQ(seen.size(), 79u);
    // The floor keeps the bit comparison from passing unnoticed if most lookups began to fail.
    EXPECT_GE(checked_against_jxrlib, 50);
}

TEST(FormatNames, EveryOneOfTheFifteenPrefixBytesCounts) {
    for (int i = 0; i < 15; ++i) {
        PKPixelFormatGUID g = GUID_PKPixelFormatBlackWhite;
        // Flipping one bit always changes the byte. Index 15, the byte that selects the name, is
        // left out of the loop.
        reinterpret_cast<U8*>(&g)[i] ^= 0x01;
        EXPECT_EQ(pixel_format_name(g), nullptr) << "byte " << i;
    }
    // Byte 6 of Data4 CA instead of C9, last byte still 05.
    PKPixelFormatGUID g = GUID_PKPixelFormatBlackWhite;
    g.Data4[6] = 0xCA;
    EXPECT_EQ(pixel_format_name(g), nullptr);
}

// These GUIDs have a different prefix, so the lookup must not go by the last byte alone, even for
// formats jxrlib knows.
TEST(FormatNames, JxrlibFormatsOfOtherFamiliesHaveNoName) {
    EXPECT_EQ(pixel_format_name(GUID_PKPixelFormat32bppRGBA), nullptr);
    EXPECT_EQ(pixel_format_name(GUID_PKPixelFormat32bppRGB), nullptr);
    EXPECT_EQ(pixel_format_name(GUID_PKPixelFormat32bppPRGBA), nullptr);
    EXPECT_EQ(pixel_format_name(GUID_PKPixelFormat96bppRGBFloat), nullptr);
}

struct MessageCase {
    PKPixelFormatGUID format;
    const char* text;
};
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.text; }

class RefusalMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(RefusalMessage, IsExact) {
    EXPECT_EQ(message_for(GetParam().format), GetParam().text);
}

// The hex form groups the digits 8-4-4-16, with no dash inside the eight Data4 bytes. Short values
// are padded with zeros: 0xA0B prints as 0A0B, and the bytes 0xBC, 1 print as BC01.
INSTANTIATE_TEST_SUITE_P(
    Messages, RefusalMessage,
    ::testing::Values(
        MessageCase{GUID_PKPixelFormat32bppCMYK,
                    "Image has an unsupported pixel format (32bppCMYK)."},
        MessageCase{GUID_PKPixelFormat64bppYCC444AlphaFixedPoint,
                    "Image has an unsupported pixel format (64bppYCC444AlphaFixedPoint)."},
        MessageCase{GUID_PKPixelFormat32bppRGB,
                    "Image has an unsupported pixel format (D98C6B95-3EFE-47D6-BB25EB1748AB0CF1)."},
        MessageCase{PKPixelFormatGUID{1, 2, 3, {0, 0, 0, 0, 0, 0, 0, 0}},
                    "Image has an unsupported pixel format (00000001-0002-0003-0000000000000000)."},
        MessageCase{family_member(0x3C),
                    "Image has an unsupported pixel format (6FDDC324-4E03-4BFE-B1853D77768DC93C)."},
        MessageCase{PKPixelFormatGUID{0xABCDEF09, 0xA0B, 0xC, {0xFE, 0xD, 0, 0xA, 0xBC, 1, 2, 0xF0}},
                    "Image has an unsupported pixel format (ABCDEF09-0A0B-000C-FE0D000ABC0102F0)."}));

TEST(FormatNames, MessagesFitTheir128ByteBuffer) {
    std::string guid_form = message_for(GUID_PKPixelFormat32bppRGB);
    // The fixed text takes 41 characters and the GUID 35, which makes 76, or 77 bytes with the
    // terminator. The longest name gives 41 + 26 = 67.
    EXPECT_EQ(guid_form.size(), 76u);
    std::string longest = message_for(GUID_PKPixelFormat64bppYCC444AlphaFixedPoint);
    EXPECT_EQ(longest.size(), 67u);

    char* text = unsupported_format_message(GUID_PKPixelFormat32bppRGB);
    EXPECT_GE(malloc_usable_size(text), 128u);
    g_free(text);
}

}  // namespace
