// SPDX-License-Identifier: GPL-3.0-or-later
// Little-endian TIFF directories (Exif, GPS) read with every offset checked
// and written again buffer-relative. jxrlib's own IFD copiers recurse
// without limit and trust every count, so neither is used on file data.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/jxr/jxrlib.h"

inline constexpr U16 kTagExifIfd = 0x8769;
inline constexpr U16 kTagGpsIfd = 0x8825;
inline constexpr U16 kTagInteropIfd = 0xA005;

// One entry: its value bytes as stored (inline ones padded to 4), or, for
// the three pointer tags, the index of its child in TiffTree::ifds.
struct IfdEntry {
    U16 tag = 0;
    U16 type = 0;
    U32 count = 0;
    std::vector<U8> value;
    int child = -1;
};

struct Ifd {
    std::vector<IfdEntry> entries;
};

// ifds[0] is the root of what was read.
struct TiffTree {
    std::vector<Ifd> ifds;
};

// Reads `n` bytes at absolute offset `at`; false when they are not there.
using ByteSource = std::function<bool(std::uint64_t at, std::size_t n, U8* out)>;

// Bytes per value of a TIFF type; 0 for an unknown type.
U32 tiff_type_size(U16 type);

// Reads the directory at `at` and the Exif, GPS and Interop directories it
// points to (at most three levels, none twice). Entries of unknown type,
// with values outside the source or beyond `limit` bytes in all, are
// dropped; false only when the directory itself cannot be read.
// *over_limit, when given, tells whether anything was dropped for `limit`.
bool read_ifd_tree(const ByteSource& source, U32 at, std::size_t limit, TiffTree* tree,
                   bool* over_limit = nullptr);

// Writes ifds[index] and its children at `out`'s end (made even first),
// offsets relative to out[0]; returns where the directory starts.
U32 write_ifd(const TiffTree& tree, int index, std::vector<U8>* out);

// A little-endian TIFF blob ("II*\0") whose first directory is `tree`'s root.
std::vector<U8> tiff_blob(const TiffTree& tree);

// A directory alone, starting at offset 0 of the result: the form jxrlib's
// Exif and GPS setters take.
std::vector<U8> ifd_block(const TiffTree& tree, int index);

// The child of ifds[index] for `tag`, or -1.
int ifd_child(const TiffTree& tree, int index, U16 tag);

// The ASCII value of `tag` in ifds[index] without its trailing NULs; empty
// when absent or not ASCII.
std::string ifd_ascii(const TiffTree& tree, int index, U16 tag);

// A ByteSource over a buffer.
ByteSource buffer_source(const U8* data, std::size_t size);
