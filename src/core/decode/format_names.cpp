// SPDX-License-Identifier: GPL-3.0-or-later
// The table of pixel format names and the refusal message built from it.
#include "core/decode/format_names.h"

#include <glib.h>
#include <glib/gprintf.h>

namespace {

// Turns a pixel format identifier into a readable name, and into the sentence that refuses it. The
// lookup first checks that the identifier shares its first fifteen bytes with
// GUID_PKPixelFormatDontCare, then searches a constant table for the last byte. The message quotes
// the name it finds; without one it prints the whole identifier, so that a format the table does
// not know can still be told from another.
struct FormatName {
    U8 last_byte;
    const char* name;
};

// By the last byte of identifiers in the family of GUID_PKPixelFormatDontCare.
// The names are this table's own: 0x09, 0x0A and 0x14 say BGR on purpose.
constexpr FormatName kNames[] = {
    {0x05, "BlackWhite"},
    {0x08, "8bppGray"},
    {0x09, "16bppBGR555"},
    {0x0A, "16bppBGR565"},
    {0x0B, "16bppGray"},
    {0x0C, "24bppBGR"},
    {0x0D, "24bppRGB"},
    {0x0E, "32bppBGR"},
    {0x0F, "32bppBGRA"},
    {0x10, "32bppPBGRA"},
    {0x11, "32bppGrayFloat"},
    {0x12, "48bppRGBFixedPoint"},
    {0x13, "16bppGrayFixedPoint"},
    {0x14, "32bppBGR101010"},
    {0x15, "48bppRGB"},
    {0x16, "64bppRGBA"},
    {0x17, "64bppPRGBA"},
    {0x18, "96bppRGBFixedPoint"},
    {0x19, "128bppRGBAFloat"},
    {0x1A, "128bppPRGBAFloat"},
    {0x1B, "128bppRGBFloat"},
    {0x1C, "32bppCMYK"},
    {0x1D, "64bppRGBAFixedPoint"},
    {0x1E, "128bppRGBAFixedPoint"},
    {0x1F, "64bppCMYK"},
    {0x20, "24bpp3Channels"},
    {0x21, "32bpp4Channels"},
    {0x22, "40bpp5Channels"},
    {0x23, "48bpp6Channels"},
    {0x24, "56bpp7Channels"},
    {0x25, "64bpp8Channels"},
    {0x26, "48bpp3Channels"},
    {0x27, "64bpp4Channels"},
    {0x28, "80bpp5Channels"},
    {0x29, "96bpp6Channels"},
    {0x2A, "112bpp7Channels"},
    {0x2B, "128bpp8Channels"},
    {0x2C, "40bppCMYKAlpha"},
    {0x2D, "80bppCMYKAlpha"},
    {0x2E, "32bpp3ChannelsAlpha"},
    {0x2F, "40bpp4ChannelsAlpha"},
    {0x30, "48bpp5ChannelsAlpha"},
    {0x31, "56bpp6ChannelsAlpha"},
    {0x32, "64bpp7ChannelsAlpha"},
    {0x33, "72bpp8ChannelsAlpha"},
    {0x34, "64bpp3ChannelsAlpha"},
    {0x35, "80bpp4ChannelsAlpha"},
    {0x36, "96bpp5ChannelsAlpha"},
    {0x37, "112bpp6ChannelsAlpha"},
    {0x38, "128bpp7ChannelsAlpha"},
    {0x39, "144bpp8ChannelsAlpha"},
    {0x3A, "64bppRGBAHalf"},
    {0x3B, "48bppRGBHalf"},
    {0x3D, "32bppRGBE"},
    {0x3E, "16bppGrayHalf"},
    {0x3F, "32bppGrayFixedPoint"},
    {0x40, "64bppRGBFixedPoint"},
    {0x41, "128bppRGBFixedPoint"},
    {0x42, "64bppRGBHalf"},
    {0x43, "80bppCMYKDIRECTAlpha"},
    {0x44, "12bppYCC420"},
    {0x45, "16bppYCC422"},
    {0x46, "20bppYCC422"},
    {0x47, "32bppYCC422"},
    {0x48, "24bppYCC444"},
    {0x49, "30bppYCC444"},
    {0x4A, "48bppYCC444"},
    {0x4B, "48bppYCC444FixedPoint"},
    {0x4C, "20bppYCC420Alpha"},
    {0x4D, "24bppYCC422Alpha"},
    {0x4E, "30bppYCC422Alpha"},
    {0x4F, "48bppYCC422Alpha"},
    {0x50, "32bppYCC444Alpha"},
    {0x51, "40bppYCC444Alpha"},
    {0x52, "64bppYCC444Alpha"},
    {0x53, "64bppYCC444AlphaFixedPoint"},
    {0x54, "32bppCMYKDIRECT"},
    {0x55, "64bppCMYKDIRECT"},
    {0x56, "40bppCMYKDIRECTAlpha"},
};

// The rows cover 0x05, 0x08 to 0x3B and 0x3D to 0x56, which is 1 + 52 + 26 = 79. The check catches
// a row dropped or added, but not a repeated or mistyped byte.
static_assert(sizeof kNames / sizeof kNames[0] == 79, "one row per named format");

// The last byte means something only within this family: an unrelated identifier may end in 0x0C
// too, and without this test it would be called 24bppBGR.
bool in_family(const PKPixelFormatGUID& format) {
    const PKPixelFormatGUID& family = GUID_PKPixelFormatDontCare;
    if (format.Data1 != family.Data1 || format.Data2 != family.Data2 ||
        format.Data3 != family.Data3)
        return false;
    // Seven of the eight bytes are compared, since the eighth is what tells the family's members
    // apart.
    return std::memcmp(format.Data4, family.Data4, 7) == 0;
}

}  // namespace

// The name is a string literal that lives as long as the program, so callers must not free it. A
// family member without a row, such as one ending in 0x3C, gives null just as a foreign identifier
// does.
const char* pixel_format_name(const PKPixelFormatGUID& format) {
    if (!in_family(format)) return nullptr;
    for (const FormatName& row : kNames)
        if (row.last_byte == format.Data4[7]) return row.name;
    return nullptr;
}

char* unsupported_format_message(const PKPixelFormatGUID& format) {
    // Both forms are at most 76 characters, so 128 bytes never cut them.
    char* text = static_cast<char*>(g_malloc_n(128, 1));
    const char* name = pixel_format_name(format);
    if (name != nullptr) {
        g_sprintf(text, "Image has an unsupported pixel format (%s).", name);
    } else {
        // The first three fields are integers and print as numbers, while Data4 is a byte array
        // and prints in stored order. This is the longer form: 38 characters of text, 35 of
        // identifier and 3 of punctuation make the 76.
        const U8* b = format.Data4;
        g_sprintf(text,
                  "Image has an unsupported pixel format "
                  "(%08X-%04X-%04X-%02X%02X%02X%02X%02X%02X%02X%02X).",
                  static_cast<unsigned>(format.Data1), static_cast<unsigned>(format.Data2),
                  static_cast<unsigned>(format.Data3), b[0], b[1], b[2], b[3], b[4], b[5], b[6],
                  b[7]);
    }
    return text;
}
