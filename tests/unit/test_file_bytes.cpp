// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a file whole: regular files only, never more than their size,
// and never blocked or flooded by what a name can point at.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/decode/decode.h"
#include "core/io/file_bytes.h"
#include "fixtures/fixture_writer.h"
#include "fixtures/scratch_dir.h"
#include "fixtures/special_files.h"

namespace {

// Checks the error, the special-file kind and the bytes that read_file_bytes hands back through a
// FileBytes. Tests write a file or make special names in a scratch directory of their own, call
// the reader, then compare the result with the text that pattern() generated. Names that are not
// regular files are also passed to decode_jxr, whose error has to carry the kind on to the user.
std::string bytes_of(const FileBytes& file) {
    return std::string(reinterpret_cast<const char*>(file.data.get()), file.size);
}

// The i / 251 term keeps the bytes from repeating every 256: byte 0 is 0, but byte 256 is 1792 +
// 1, which wraps to 1. A block read from the wrong offset therefore shows up in the comparison.
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
    return s;
}

TEST(FileBytes, SpecialNamesAreRefusedAtOnceAndSayWhatTheyAre) {
    ScratchDir dir;
    const std::vector<SpecialName> names = make_special_names(dir.path);
    // Without this count an empty list would let the loop below pass without testing anything.
    ASSERT_EQ(names.size(), 5u);
    for (const SpecialName& name : names) {
        FileBytes file;
        Error err;
        const BoundedCall call =
            run_bounded([&] { err = read_file_bytes(name.path.c_str(), &file); }, 20, name.path, {});
        EXPECT_FALSE(call.released) << name.label << ": the read blocked";
        EXPECT_EQ(err.code, ErrorCode::FileIO) << name.label;
        EXPECT_NE(file.special, SpecialFile::None) << name.label;
        EXPECT_EQ(file.data, nullptr) << name.label;

        // The decode's own failure then names the kind.
        DecodeOptions options;
        options.explain_failure = true;
        DecodedImage out;
        const Error error = decode_jxr(name.path.c_str(), options, &out);
        EXPECT_EQ(error.code, ErrorCode::FileIO) << name.label;
        EXPECT_NE(error.cause.find(name.kind), std::string::npos)
            << name.label << ": " << error.cause;
    }
}

TEST(FileBytes, KindsAreToldApart) {
    ScratchDir dir;
    const std::vector<SpecialName> names = make_special_names(dir.path);
    const auto special_of = [](const std::string& path) {
        FileBytes file;
        read_file_bytes(path.c_str(), &file);
        return file.special;
    };
    for (const SpecialName& name : names) {
        const SpecialFile expected = name.kind == "FIFO"        ? SpecialFile::Fifo
                                     : name.kind == "device"    ? SpecialFile::Device
                                     : name.kind == "directory" ? SpecialFile::Directory
                                                                : SpecialFile::Socket;
        EXPECT_EQ(special_of(name.path), expected) << name.label;
    }
    // A name that does not exist has no kind, so None alone does not mean that the read succeeded.
    EXPECT_EQ(special_of(dir.file("missing.jxr")), SpecialFile::None);
}

TEST(FileBytes, ReadsAtMostTheSizeTheFileHasWhenOpened) {
    // /proc files are regular and say 0 bytes, whatever they give.
    FileBytes file;
    ASSERT_FALSE(read_file_bytes("/proc/self/status", &file).failed());
    EXPECT_EQ(file.special, SpecialFile::None);
    EXPECT_EQ(file.size, 0u);
}

TEST(FileBytes, BytesStayWhatWasReadWhenTheFileChangesAfterwards) {
    ScratchDir dir;
    const std::string path = dir.file("changing.jxr");
    const std::string original = pattern(3 << 20);
    write_bytes(path, original);
    FileBytes file;
    ASSERT_FALSE(read_file_bytes(path.c_str(), &file).failed());
    // Cut short, then grown: the bytes in memory are the file as it was
    // read (a mapping would fault here, or follow the file).
    ASSERT_EQ(truncate(path.c_str(), 0), 0);
    // Dropping the first byte shifts the pattern, so each new byte differs from the old one at the
    // same offset by 7 or 8. Any byte taken from the changed file would break the final
    // comparison.
    write_bytes(path, pattern(5 << 20).substr(1));
    EXPECT_EQ(file.size, original.size());
    EXPECT_TRUE(bytes_of(file) == original);
}

TEST(FileBytes, EmptyAndOrdinaryFilesAreReadWhole) {
    ScratchDir dir;
    write_bytes(dir.file("empty.jxr"), "");
    FileBytes empty;
    EXPECT_FALSE(read_file_bytes(dir.file("empty.jxr").c_str(), &empty).failed());
    EXPECT_EQ(empty.size, 0u);
    // An odd length is no multiple of a power-of-two block, so a reader that kept full blocks only
    // would lose the tail.
    const std::string bytes = pattern(100003);
    write_bytes(dir.file("some.jxr"), bytes);
    FileBytes some;
    ASSERT_FALSE(read_file_bytes(dir.file("some.jxr").c_str(), &some).failed());
    EXPECT_TRUE(bytes_of(some) == bytes);
}

}  // namespace
