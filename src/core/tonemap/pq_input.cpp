// SPDX-License-Identifier: GPL-3.0-or-later
// Telling PQ files by their profile's description or Exif, and turning PQ code values into scRGB.
#include "core/tonemap/pq_input.h"

#include <cctype>
#include <cstring>

#include "core/metadata/tiff_ifd.h"
#include "core/tonemap/tone_curves.h"

namespace {

// Decides whether an image holds PQ code values and converts such values to linear scRGB.
// is_pq_image gathers the two signs, the Exif color space and the profile's description, and
// is_pq_file accepts either one, but only for the 10-bit RGB format. The profile and Exif readers
// check offsets and lengths against the data's size, and give an empty text or -1 for what they
// cannot read. The conversion undoes the PQ curve per channel, then applies a Rec. 2020 to Rec.
// 709 matrix that is computed once from the primaries.
constexpr U16 kTagColorSpace = 0xA001;

U32 be16(const U8* b) { return static_cast<U32>(b[0]) << 8 | b[1]; }
U32 be32(const U8* b) { return be16(b) << 16 | be16(b + 2); }

// Bytes [at, at + n) lie within [0, size).
bool within(std::size_t size, std::uint64_t at, std::uint64_t n) {
    // Testing `at` first keeps size - at from wrapping, and no sum is formed that could overflow:
    // with size 100, at 90 and n 20, 20 <= 10 fails.
    return at <= size && n <= size - at;
}

char ascii_or_mark(U32 c) { return c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?'; }

std::string text_description(const U8* tag, std::size_t size) {
    // 'desc', reserved, ASCII count (with its NUL), the ASCII text.
    if (size < 12) return {};
    const U32 count = be32(tag + 8);
    if (!within(size, 12, count)) return {};
    std::string text;
    // Stops at the first NUL even when the count claims more.
    for (U32 i = 0; i < count && tag[12 + i] != 0; ++i) text += ascii_or_mark(tag[12 + i]);
    return text;
}

std::string multi_localized(const U8* tag, std::size_t size) {
    // 'mluc', reserved, record count, record size, then records of
    // language, country, length and offset (from the tag's start) of UTF-16BE text.
    if (size < 16) return {};
    const U32 records = be32(tag + 8);
    const U32 record_size = be32(tag + 12);
    // The fields read below take 12 bytes. Larger records are fine, as the step is record_size.
    if (record_size < 12) return {};
    std::string text;
    for (U32 r = 0; r < records; ++r) {
        // Computed in 64 bits, since the product of two 32-bit values from the file can exceed 32
        // bits.
        const std::uint64_t at = 16 + static_cast<std::uint64_t>(r) * record_size;
        if (!within(size, at, 12)) return {};
        const U32 length = be32(tag + at + 4);
        const U32 offset = be32(tag + at + 8);
        if (!within(size, offset, length)) return {};
        // The texts of all languages are joined, so a name in any of them is found. The newline
        // keeps the end of one from running into the start of the next.
        if (!text.empty()) text += '\n';
        // Takes two bytes at a time; an odd last byte is left out.
        for (U32 i = 0; i + 1 < length; i += 2) text += ascii_or_mark(be16(tag + offset + i));
    }
    return text;
}

void invert(const double m[3][3], double out[3][3]) {
    // The determinant must not be zero, which holds for three primaries that do not lie on one
    // line. `out` must be another array than `m`, which is read throughout.
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Cofactor of (c, r), the transpose's place.
            const int r0 = (c + 1) % 3, r1 = (c + 2) % 3, c0 = (r + 1) % 3, c1 = (r + 2) % 3;
            // The cyclic indexes bring the cofactor's sign with them. For r = 0, c = 1 this is
            // m[2][1] * m[0][2] - m[2][2] * m[0][1], already negated.
            out[r][c] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
        }
}

// The matrix from linear RGB on the primaries (x, y pairs for R, G, B)
// to XYZ, with D65 white at Y = 1.
void rgb_to_xyz(const double primaries[3][2], double out[3][3]) {
    constexpr double wx = 0.3127, wy = 0.3290;
    double p[3][3];  // columns: the primaries' XYZ at Y = 1
    for (int c = 0; c < 3; ++c) {
        const double x = primaries[c][0], y = primaries[c][1];
        p[0][c] = x / y;
        p[1][c] = 1.0;
        p[2][c] = (1.0 - x - y) / y;
    }
    double inv[3][3];
    invert(p, inv);
    const double white[3] = {wx / wy, 1.0, (1.0 - wx - wy) / wy};
    for (int c = 0; c < 3; ++c) {
        // Solves for the amount of each primary so that RGB (1, 1, 1) gives exactly the white
        // point.
        const double scale = inv[c][0] * white[0] + inv[c][1] * white[1] + inv[c][2] * white[2];
        for (int r = 0; r < 3; ++r) out[r][c] = p[r][c] * scale;
    }
}

struct Rec2020To709 {
    double m[3][3];
    Rec2020To709() {
        const double rec709[3][2] = {{0.640, 0.330}, {0.300, 0.600}, {0.150, 0.060}};
        const double rec2020[3][2] = {{0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}};
        double to_xyz[3][3], from_xyz_709[3][3], xyz_709[3][3];
        rgb_to_xyz(rec2020, to_xyz);
        rgb_to_xyz(rec709, xyz_709);
        invert(xyz_709, from_xyz_709);
        // Both matrices share the same white, so each row of the product sums to 1 up to rounding
        // and grays stay gray.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m[r][c] = from_xyz_709[r][0] * to_xyz[0][c] + from_xyz_709[r][1] * to_xyz[1][c] +
                          from_xyz_709[r][2] * to_xyz[2][c];
    }
};

}  // namespace

std::string icc_description(const U8* profile, std::size_t size) {
    // The 128-byte header and the tag count must be there. An empty profile ends here too.
    if (profile == nullptr || size < 132) return {};
    const U32 tags = be32(profile + 128);
    // Widened before multiplying: in 32 bits, 357913942 tags of 12 bytes would wrap to 8 and pass.
    if (!within(size, 132, static_cast<std::uint64_t>(tags) * 12)) return {};
    for (U32 i = 0; i < tags; ++i) {
        const U8* entry = profile + 132 + 12 * static_cast<std::size_t>(i);
        if (std::memcmp(entry, "desc", 4) != 0) continue;
        const U32 offset = be32(entry + 4);
        const U32 length = be32(entry + 8);
        // The first "desc" entry decides; if it is out of bounds, no later one is tried.
        if (!within(size, offset, length) || length < 4) return {};
        const U8* tag = profile + offset;
        if (std::memcmp(tag, "desc", 4) == 0) return text_description(tag, length);
        if (std::memcmp(tag, "mluc", 4) == 0) return multi_localized(tag, length);
        return {};
    }
    return {};
}

bool description_names_pq(const std::string& description) {
    std::string t;
    // tolower needs a value in unsigned char's range, and a plain char may be negative.
    for (char c : description) t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto alone = [&t](std::size_t at, std::size_t n, int (*kind)(int)) {
        const bool before = at == 0 || !kind(static_cast<unsigned char>(t[at - 1]));
        const bool after = at + n == t.size() || !kind(static_cast<unsigned char>(t[at + n]));
        return before && after;
    };
    // Only digits beside it spoil a match: "ST2084" counts, "12084" does not.
    for (std::size_t at = t.find("2084"); at != std::string::npos; at = t.find("2084", at + 1))
        if (alone(at, 4, [](int c) { return std::isdigit(c); })) return true;
    // Letters spoil this one as well: "Rec2100 PQ" counts, "Rec2100PQ" does not.
    for (std::size_t at = t.find("pq"); at != std::string::npos; at = t.find("pq", at + 1))
        if (alone(at, 2, [](int c) { return std::isalnum(c); })) return true;
    return false;
}

int exif_color_space(const std::vector<U8>& exif_tiff) {
    const std::vector<U8>& b = exif_tiff;
    if (b.size() < 8 || b[0] != 'I' || b[1] != 'I') return -1;
    TiffTree tree;
    // b[7] is made unsigned first, because a byte of 0x80 or more shifted by 24 would reach an
    // int's sign bit.
    const U32 first = b[4] | b[5] << 8 | b[6] << 16 | static_cast<U32>(b[7]) << 24;
    if (!read_ifd_tree(buffer_source(b.data(), b.size()), first, b.size(), &tree)) return -1;
    // The Exif directory is searched before the first one; a negative index means there is none.
    for (const int index : {ifd_child(tree, 0, kTagExifIfd), 0}) {
        if (index < 0) continue;
        for (const IfdEntry& e : tree.ifds[static_cast<std::size_t>(index)].entries)
            if (e.tag == kTagColorSpace && e.type == 3 && e.count >= 1 && e.value.size() >= 2)
                return e.value[0] | e.value[1] << 8;
    }
    return -1;
}

bool is_pq_file(const PKPixelFormatGUID& format, const std::vector<U8>& icc_profile,
                int exif_color_space) {
    if (!IsEqualGUID(format, GUID_PKPixelFormat32bppRGB101010)) return false;
    return exif_color_space == kExifColorSpacePq ||
           description_names_pq(icc_description(icc_profile.data(), icc_profile.size()));
}

bool is_pq_image(const DecodedImage& image) {
    return is_pq_file(image.source, image.metadata.icc_profile,
                      exif_color_space(image.metadata.exif));
}

const double (&rec2020_to_rec709())[3][3] {
    // Built on the first call and kept, so the returned reference stays valid.
    static const Rec2020To709 matrix;
    return matrix.m;
}

void pq_code_to_scrgb(const unsigned code[3], double out[3]) {
    // The matrix mixes amounts of light, so it must come after the PQ curve is undone. Codes above
    // 1023 count as 1023, and colors outside Rec. 709 come out with negative components.
    const double(&m)[3][3] = rec2020_to_rec709();
    double linear[3];
    for (int c = 0; c < 3; ++c)
        linear[c] = pq_eotf(std::min(code[c], 1023u) / 1023.0) / kScRgbWhiteNits;
    for (int r = 0; r < 3; ++r)
        out[r] = m[r][0] * linear[0] + m[r][1] * linear[1] + m[r][2] * linear[2];
}
