// SPDX-License-Identifier: GPL-3.0-or-later
// Building IPTC-IIM datasets and the JPEG segment that carries them, and splitting raw values.
#include "core/metadata/iptc_iim.h"

#include <algorithm>
#include <cstring>

namespace {

// Highest byte first: 300 in two bytes gives 0x01, 0x2C. Bits above the requested width are
// dropped, so callers keep the value in range.
void put_be(std::vector<U8>* out, std::size_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<U8>(value >> (8 * i)));
}

constexpr char kPhotoshop[] = "Photoshop 3.0";  // and its NUL
constexpr U8 kSeparator[4] = {0x1C, 0x1C, 0x1C, 0x1C};

}  // namespace

bool append_iim_dataset(std::vector<U8>* out, U8 record, U8 dataset, const U8* data,
                        std::size_t size) {
    // Tested before the first push, so a refused value leaves `out` unchanged.
    if (size > 0x7FFF) return false;
    out->push_back(0x1C);
    out->push_back(record);
    out->push_back(dataset);
    put_be(out, size, 2);
    out->insert(out->end(), data, data + size);
    return true;
}

std::vector<U8> jpeg_holding_iptc(const std::vector<U8>& iim) {
    // The resource: signature, id, an empty even-padded name, size, data,
    // pad. Some writers store Photoshop resources in the IPTC entry: those
    // go in as they are.
    std::vector<U8> resource;
    static constexpr U8 k8bim[4] = {'8', 'B', 'I', 'M'};
    if (iim.size() >= 4 && std::equal(k8bim, k8bim + 4, iim.begin())) {
        resource = iim;
    } else {
        resource = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0};
        put_be(&resource, iim.size(), 4);
        resource.insert(resource.end(), iim.begin(), iim.end());
        // The pad byte is not counted in the size written above: 5 bytes of data are declared as 5
        // but take up 6.
        if (iim.size() % 2 != 0) resource.push_back(0);
    }

    // exiv2 joins the resource data of consecutive APP13 segments.
    constexpr std::size_t kChunk = 65000;
    std::vector<U8> jpeg = {0xFF, 0xD8};
    // The segment length counts its own 2 bytes and the 14 of the signature with its NUL, so a
    // full chunk gives 65016, within 16 bits. A 70000-byte resource becomes segments of 65000 and
    // 5000.
    for (std::size_t at = 0; at < resource.size(); at += kChunk) {
        const std::size_t n = std::min(kChunk, resource.size() - at);
        jpeg.push_back(0xFF);
        jpeg.push_back(0xED);
        put_be(&jpeg, 2 + sizeof kPhotoshop + n, 2);
        jpeg.insert(jpeg.end(), kPhotoshop, kPhotoshop + sizeof kPhotoshop);
        jpeg.insert(jpeg.end(), resource.begin() + static_cast<std::ptrdiff_t>(at),
                    resource.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    jpeg.push_back(0xFF);
    jpeg.push_back(0xD9);
    return jpeg;
}

std::vector<std::vector<U8>> split_raw_values(const U8* raw, std::size_t size) {
    std::vector<std::vector<U8>> values;
    const U8* end = raw + size;
    const U8* start = raw;
    while (true) {
        // With no separator left, the search returns `end` and the rest becomes the last value.
        // Empty input therefore yields one empty value, not an empty list.
        const U8* sep = std::search(start, end, kSeparator, kSeparator + sizeof kSeparator);
        values.emplace_back(start, sep);
        if (sep == end) break;
        start = sep + sizeof kSeparator;
    }
    return values;
}
