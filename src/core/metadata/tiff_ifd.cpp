// SPDX-License-Identifier: GPL-3.0-or-later
// Reading TIFF directory trees within bounds and writing them back as one block.
#include "core/metadata/tiff_ifd.h"

#include <algorithm>

#include "core/io/little_endian.h"

namespace {

// Overwrites bytes already there, low byte first, and never grows the vector: `at` + 2 must lie
// within it.
void put16(std::vector<U8>* out, std::size_t at, U32 v) {
    (*out)[at] = static_cast<U8>(v);
    (*out)[at + 1] = static_cast<U8>(v >> 8);
}
void put32(std::vector<U8>* out, std::size_t at, U32 v) {
    put16(out, at, v & 0xFFFF);
    put16(out, at + 2, v >> 16);
}

bool is_pointer(U16 tag) {
    return tag == kTagExifIfd || tag == kTagGpsIfd || tag == kTagInteropIfd;
}

// One state is shared by the whole recursion, so the budget and the loop check cover the tree, not
// each directory.
struct ReadState {
    const ByteSource& source;
    std::size_t budget;             // bytes still allowed in all
    std::vector<U32> visited;       // directories already read: a loop ends here
    bool over_limit = false;        // something was left out for the budget
};

// Gives the directory's index in tree->ifds, or -1 when it is refused or unreadable. Depth 0 is
// the root, and 2 is the last level read.
int read_one(ReadState* s, U32 at, int depth, TiffTree* tree) {
    if (depth > 2 || std::find(s->visited.begin(), s->visited.end(), at) != s->visited.end())
        return -1;
    // Noted before its entries are followed, so that a pointer back to this directory, even from a
    // grandchild, is refused.
    s->visited.push_back(at);
    U8 count_bytes[2];
    if (!s->source(at, 2, count_bytes)) return -1;
    const U32 count = le16(count_bytes);
    // The cost is what write_ifd will lay out: 2 count bytes, 12 per entry and a 4-byte next
    // offset, so 3 entries cost 42. It is checked before the table is allocated.
    if (static_cast<std::size_t>(count) * 12 + 6 > s->budget) {
        s->over_limit = true;
        return -1;
    }
    s->budget -= static_cast<std::size_t>(count) * 12 + 6;
    std::vector<U8> table(static_cast<std::size_t>(count) * 12);
    if (count > 0 && !s->source(static_cast<std::uint64_t>(at) + 2, table.size(), table.data()))
        return -1;

    // The slot is taken before any child is read, so a child's index is always above its parent's.
    // Entries are reached through the index because a child's emplace_back may move the vector and
    // would invalidate a reference.
    const int index = static_cast<int>(tree->ifds.size());
    tree->ifds.emplace_back();
    for (U32 i = 0; i < count; ++i) {
        const U8* e = table.data() + 12 * i;
        IfdEntry entry;
        entry.tag = static_cast<U16>(le16(e));
        entry.type = static_cast<U16>(le16(e + 2));
        entry.count = le32(e + 4);
        const U32 unit = tiff_type_size(entry.type);
        if (unit == 0) continue;
        if (is_pointer(entry.tag)) {
            if (entry.count != 1 || unit != 4) continue;
            const int child = read_one(s, le32(e + 8), depth + 1, tree);
            if (child < 0) continue;
            entry.child = child;
            // LONG whatever 4-byte type the file gave. The value stays empty, since the old offset
            // means nothing in the new block.
            entry.type = WMP_typLONG;
            tree->ifds[index].entries.push_back(std::move(entry));
            continue;
        }
        // In 64 bits, as 8 * 0x20000000 would wrap to 0 in 32 and pass for an inline value.
        const std::uint64_t size = static_cast<std::uint64_t>(unit) * entry.count;
        // Tested before the resize, so a huge declared count allocates nothing. Later, smaller
        // entries may still fit.
        if (size > s->budget) {
            s->over_limit = true;
            continue;
        }
        if (size <= 4) {
            // All four bytes are kept, padding included; the table's cost already covers them.
            entry.value.assign(e + 8, e + 12);
        } else {
            entry.value.resize(static_cast<std::size_t>(size));
            if (!s->source(le32(e + 8), entry.value.size(), entry.value.data())) continue;
            s->budget -= static_cast<std::size_t>(size);
        }
        tree->ifds[index].entries.push_back(std::move(entry));
    }
    return index;
}

}  // namespace

U32 tiff_type_size(U16 type) {
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;   // BYTE ASCII SBYTE UNDEFINED
        case 3: case 8: return 2;                   // SHORT SSHORT
        case 4: case 9: case 11: case 13: return 4; // LONG SLONG FLOAT IFD
        case 5: case 10: case 12: return 8;         // RATIONAL SRATIONAL DOUBLE
        default: return 0;
    }
}

bool read_ifd_tree(const ByteSource& source, U32 at, std::size_t limit, TiffTree* tree,
                   bool* over_limit) {
    tree->ifds.clear();
    ReadState state{source, limit, {}, false};
    // The tree was just cleared, so a root that could be read has index 0. over_limit can be set
    // either way: a root too large for the budget gives false with it set.
    const bool read = read_one(&state, at, 0, tree) == 0;
    if (over_limit != nullptr) *over_limit = state.over_limit;
    return read;
}

U32 write_ifd(const TiffTree& tree, int index, std::vector<U8>* out) {
    if (out->size() & 1) out->push_back(0);
    const Ifd& ifd = tree.ifds[static_cast<std::size_t>(index)];
    // Tags in ascending order, as readers expect.
    std::vector<const IfdEntry*> sorted;
    for (const IfdEntry& e : ifd.entries) sorted.push_back(&e);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const IfdEntry* a, const IfdEntry* b) { return a->tag < b->tag; });

    const std::size_t start = out->size();
    // The zero fill also leaves the closing next-directory offset at 0, which ends the chain.
    out->resize(start + 2 + 12 * sorted.size() + 4, 0);
    put16(out, start, static_cast<U32>(sorted.size()));
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const IfdEntry& e = *sorted[i];
        const std::size_t at = start + 2 + 12 * i;
        put16(out, at, e.tag);
        put16(out, at + 2, e.type);
        put32(out, at + 4, e.child >= 0 ? 1 : e.count);
        if (e.child >= 0) continue;  // filled once the child is placed
        if (e.value.size() <= 4) {
            std::copy(e.value.begin(), e.value.end(), out->begin() + static_cast<long>(at + 8));
        } else {
            // Longer values go behind the table at even offsets. In a blob whose root starts at 8
            // with one entry, the table ends at 26, so 26 is stored at byte 18.
            if (out->size() & 1) out->push_back(0);
            put32(out, at + 8, static_cast<U32>(out->size()));
            out->insert(out->end(), e.value.begin(), e.value.end());
        }
    }
    // Children follow once this directory's own values are placed. There is no depth check here:
    // the tree must be free of cycles.
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (sorted[i]->child < 0) continue;
        const U32 child_at = write_ifd(tree, sorted[i]->child, out);
        put32(out, start + 2 + 12 * i + 8, child_at);
    }
    return static_cast<U32>(start);
}

std::vector<U8> tiff_blob(const TiffTree& tree) {
    // The header's last four bytes give the root's offset, 8, which is where write_ifd starts
    // since 8 is even.
    std::vector<U8> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    if (!tree.ifds.empty()) write_ifd(tree, 0, &out);
    return out;
}

std::vector<U8> ifd_block(const TiffTree& tree, int index) {
    // Starting from an empty vector is what makes the offsets relative to the directory itself.
    std::vector<U8> out;
    write_ifd(tree, index, &out);
    return out;
}

int ifd_child(const TiffTree& tree, int index, U16 tag) {
    // An index of -1 is accepted, so the result of one lookup can be passed straight to the next.
    if (index < 0 || static_cast<std::size_t>(index) >= tree.ifds.size()) return -1;
    for (const IfdEntry& e : tree.ifds[static_cast<std::size_t>(index)].entries)
        if (e.tag == tag && e.child >= 0) return e.child;
    return -1;
}

std::string ifd_ascii(const TiffTree& tree, int index, U16 tag) {
    if (index < 0 || static_cast<std::size_t>(index) >= tree.ifds.size()) return {};
    for (const IfdEntry& e : tree.ifds[static_cast<std::size_t>(index)].entries) {
        if (e.tag != tag || e.type != WMP_typASCII) continue;
        // The count cuts off inline padding: a count of 2 still has 4 stored bytes. A count beyond
        // the stored bytes is held to them.
        std::string s(e.value.begin(), e.value.begin() + std::min<std::size_t>(e.count, e.value.size()));
        while (!s.empty() && s.back() == '\0') s.pop_back();
        return s.substr(0, s.find('\0'));
    }
    return {};
}

// Only the pointer is captured: the buffer must outlive the returned source.
ByteSource buffer_source(const U8* data, std::size_t size) {
    return [data, size](std::uint64_t at, std::size_t n, U8* out) {
        // Written as a subtraction because at + n could wrap. With size 100 and at 96, a read of 8
        // fails as 8 > 4.
        if (at > size || n > size - at) return false;
        std::memcpy(out, data + at, n);
        return true;
    };
}
