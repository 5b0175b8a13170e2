// SPDX-License-Identifier: GPL-3.0-or-later
// Setting, copying and reading gexiv2 tags, and parsing a block of metadata into gexiv2.
#include "shell/metadata_tags.h"

// With no GError passed, a failed lookup reads the same as an absent tag.
bool has_tag(GimpMetadata* m, const char* tag) {
    return gexiv2_metadata_try_has_tag(exiv2(m), tag, nullptr);
}

// Errors are dropped: the caller is not told when exiv2 refuses the value.
void set_tag(GExiv2Metadata* m, const char* tag, const char* value) {
    gexiv2_metadata_try_set_tag_string(m, tag, value, nullptr);
}

// The list function picks the family of tags, such as Exif or IPTC. Tags of the target that are
// not in the list stay.
void copy_tags(GExiv2Metadata* from, gchar** (*list)(GExiv2Metadata*), GExiv2Metadata* to) {
    gchar** tags = list(from);
    for (gchar** t = tags; t && *t; ++t) {
        // Tags that can repeat are copied as a list, so that their entries stay separate.
        if (gexiv2_metadata_try_tag_supports_multiple_values(from, *t, nullptr)) {
            gchar** values = gexiv2_metadata_try_get_tag_multiple(from, *t, nullptr);
            if (values)
                gexiv2_metadata_try_set_tag_multiple(to, *t,
                                                     const_cast<const gchar**>(values), nullptr);
            // g_strfreev and g_free accept null, so a failed read needs no branch of its own.
            g_strfreev(values);
        } else {
            gchar* value = gexiv2_metadata_try_get_tag_string(from, *t, nullptr);
            if (value) set_tag(to, *t, value);
            g_free(value);
        }
    }
    g_strfreev(tags);
}

// has_file_metadata and fill_metadata both walk this table, so a field added here is both detected
// and written.
const FieldTag kFieldTags[9] = {
    {&DescriptiveFields::caption, "Xmp.dc.title"},
    {&DescriptiveFields::image_description, "Exif.Image.ImageDescription"},
    {&DescriptiveFields::camera_make, "Exif.Image.Make"},
    {&DescriptiveFields::camera_model, "Exif.Image.Model"},
    {&DescriptiveFields::software, "Exif.Image.Software"},
    {&DescriptiveFields::date_time, "Exif.Image.DateTime"},
    {&DescriptiveFields::artist, "Exif.Image.Artist"},
    {&DescriptiveFields::copyright, "Exif.Image.Copyright"},
    {&DescriptiveFields::host_computer, "Exif.Image.HostComputer"},
};

std::string valid_utf8(const std::string& s) {
    // Invalid bytes become U+FFFD, so the result can be longer than the input. The length -1 reads
    // up to the first NUL; anything after it is lost.
    gchar* valid = g_utf8_make_valid(s.c_str(), -1);
    std::string out = valid;
    g_free(valid);
    return out;
}

Exiv2Ptr parse_buffer(const std::vector<std::uint8_t>& bytes) {
    Exiv2Ptr parsed(gexiv2_metadata_new());
    // Null tells the caller that exiv2 could not parse the bytes; add_exif and add_iptc then copy
    // nothing.
    if (!gexiv2_metadata_open_buf(parsed.get(), bytes.data(), static_cast<glong>(bytes.size()),
                                  nullptr))
        return nullptr;
    return parsed;
}

namespace {

// exiv2 shows a language alternative as 'lang="x-default" text, lang="de"
// Text', the default first: the first entry's text alone.
std::string first_language_text(const std::string& shown) {
    if (shown.rfind("lang=\"", 0) != 0) return shown;
    const std::size_t space = shown.find(' ');
    if (space == std::string::npos) return {};
    // For 'lang="x-default" Sea, lang="de" Meer' the space is at 16 and the next entry at 20, so
    // 20 - 16 - 1 = 3 characters from 17 give "Sea". A single entry runs to the end.
    const std::size_t next = shown.find(", lang=\"", space);
    return shown.substr(space + 1, next == std::string::npos ? next : next - space - 1);
}

}  // namespace

std::string tag_text(GimpMetadata* m, const char* tag) {
    // An absent tag gives an empty text, which file_comment passes over for its next candidate.
    if (!has_tag(m, tag)) return {};
    gchar* value = gexiv2_metadata_try_get_tag_interpreted_string(exiv2(m), tag, nullptr);
    std::string s = value ? value : "";
    g_free(value);
    // Only XMP has language alternatives, so an Exif text is returned whole even if it starts with
    // lang=.
    return g_str_has_prefix(tag, "Xmp.") ? first_language_text(s) : s;
}
