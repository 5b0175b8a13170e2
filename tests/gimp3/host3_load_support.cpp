// SPDX-License-Identifier: GPL-3.0-or-later
// The load cases' looks at an image, their exiv2-made blocks, and the plug-in processes left.
#include <gtest/gtest.h>

#include "gimp3/host3_load_support.h"

#include "shell/gexiv2_compat.h"

#include "fixtures/special_files.h"
#include "gimp3/host3_support.h"

// Reads back what a load left on a GIMP image, builds Exif and XMP blocks to embed in fixture
// files, and checks that no plug-in process outlives a request. A case builds its blocks before it
// writes the file and uses the readers once the load has returned; no state is shared between the
// functions. What is missing comes back as null, zero, empty or unspecified, so the caller has to
// check it.
GimpLayer* only_layer(GimpImage* image) {
    const std::vector<GimpLayer*> layers = image_layers(image);
    return layers.size() == 1 ? layers[0] : nullptr;
}

int colormap_size(GimpImage* image) {
    GimpPalette* palette = gimp_image_get_palette(image);
    return palette ? gimp_palette_get_color_count(palette) : 0;
}

std::string comment_of(GimpImage* image) {
    GimpParasite* parasite = gimp_image_get_parasite(image, "gimp-comment");
    if (parasite == nullptr) return "";
    guint32 size = 0;
    const auto* data = static_cast<const char*>(gimp_parasite_get_data(parasite, &size));
    // Without data the length is forced to 0 too, so the string never reads through a null pointer
    // or past the literal.
    std::string text(data ? data : "", data ? size : 0);
    gimp_parasite_free(parasite);
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

std::vector<unsigned char> exif_tiff(const std::vector<std::pair<std::string, std::string>>& tags) {
    GObjectPtr<GimpMetadata> metadata(gimp_metadata_new());
    GExiv2Metadata* g = GEXIV2_METADATA(metadata.get());
    for (const auto& tag : tags) {
        // gtest's ASSERT macros need a void function, so a refused tag is only recorded as a
        // failure and the remaining tags are still set.
        EXPECT_TRUE(gexiv2_metadata_try_set_tag_string(g, tag.first.c_str(), tag.second.c_str(),
                                                       nullptr))
            << tag.first;
    }
    std::vector<unsigned char> out;
    GBytes* bytes = gexiv2_metadata_get_exif_data(g, GEXIV2_BYTE_ORDER_LITTLE, nullptr);
    if (bytes) {
        gsize n = 0;
        const auto* d = static_cast<const unsigned char*>(g_bytes_get_data(bytes, &n));
        // The bytes belong to the GBytes, so they are copied before it is released.
        out.assign(d, d + n);
        g_bytes_unref(bytes);
    }
    return out;
}

GimpMetadataColorspace colorspace_of_exif(const std::vector<unsigned char>& tiff) {
    GObjectPtr<GimpMetadata> metadata(gimp_metadata_new());
    if (!gexiv2_metadata_open_buf(GEXIV2_METADATA(metadata.get()), tiff.data(),
                                  static_cast<glong>(tiff.size()), nullptr))
        return GIMP_METADATA_COLORSPACE_UNSPECIFIED;
    return gimp_metadata_get_colorspace(metadata.get());
}

std::vector<unsigned char> xmp_packet(const std::string& body, const std::string& namespaces) {
    // Both arguments go in unescaped: `body` must be well-formed XML, and each prefix it uses
    // beyond rdf and x must be declared in `namespaces`.
    const std::string packet =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" " +
        namespaces + ">" + body +
        "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    return std::vector<unsigned char>(packet.begin(), packet.end());
}

void expect_no_plugin_process_left(const std::string& what) {
    EXPECT_EQ(processes_left({profile_dir() + "/plug-ins/file-jxr/file-jxr"}), std::vector<int>{})
        << what;
}
