// SPDX-License-Identifier: GPL-3.0-or-later
// What the GIMP 3 load and preview cases share beside the harness's
// support: the image's one layer, its colour map and comment, Exif and XMP
// blocks made with exiv2 for fixtures, and the plug-in's processes.
#pragma once

#include <libgimp/gimp.h>

#include <string>
#include <utility>
#include <vector>


// The image's only layer, or null when it has none or more than one.
GimpLayer* only_layer(GimpImage* image);
// Colours in the image's colour map.
int colormap_size(GimpImage* image);
// The "gimp-comment" parasite's text without its NUL; "" without one.
std::string comment_of(GimpImage* image);

// A little-endian TIFF blob as exiv2 writes it, holding `tags` (exiv2 key,
// value as exiv2 takes it as text).
std::vector<unsigned char> exif_tiff(const std::vector<std::pair<std::string, std::string>>& tags);
// What GIMP makes of the colour space that a TIFF blob names.
GimpMetadataColorspace colorspace_of_exif(const std::vector<unsigned char>& tiff);
// An XMP packet whose one description holds `body`, with the namespace
// declarations `namespaces`.
std::vector<unsigned char> xmp_packet(const std::string& body, const std::string& namespaces);

// Waits a little for the host to reap the plug-in, then expects none left.
void expect_no_plugin_process_left(const std::string& what);
