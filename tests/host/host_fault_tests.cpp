// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile input and a misbehaving machine, through the real host: every
// failure comes back as a status and message, leaves no image behind, and
// never costs the user an existing file.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "fixtures/fixture_writer.h"
#include "host/host_support.h"

namespace {

// The sum wraps to eight bits on the cast: at i = 20 with seed 0 it is 260 + 4 = 264, stored as 8.
// The i / 5 term keeps the bytes from simply repeating every 256 samples.
std::vector<guint8> ramp(size_t n, unsigned seed = 0) {
    std::vector<guint8> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<guint8>(i * 13 + seed + i / 5);
    return v;
}

// A refusal is exactly two return values, the status and a string. The ASSERT on the count guards
// the read of values[1] and leaves only this helper, so a calling loop goes on to its next case.
void expect_load_refused(const std::string& path, const std::string& what) {
    const int before = image_count();
    const PdbCall call = load_jxr(path);
    EXPECT_EQ(call.status(), GIMP_PDB_EXECUTION_ERROR) << what;
    ASSERT_EQ(call.count, 2) << what;
    EXPECT_EQ(call.values[1].type, GIMP_PDB_STRING) << what;
    EXPECT_FALSE(call.message().empty()) << what;
    EXPECT_EQ(image_count(), before) << what << " left an image behind";
    // Reached with a success only after the checks above have failed. The image is deleted after
    // the count is compared, so it is still reported but does not linger in later cases.
    if (call.status() == GIMP_PDB_SUCCESS) gimp_image_delete(call.image());
}

// ASSERT_* cannot be used in a function that returns a value, so a failed write is recorded and
// the path is returned all the same.
std::string rgb_fixture(const std::string& name, int width, int height) {
    FixtureSpec spec;
    spec.format = GUID_PKPixelFormat24bppRGB;
    spec.width = width;
    spec.height = height;
    const std::string path = work_path(name);
    EXPECT_GE(write_fixture(path, spec), 0);
    return path;
}

TEST(LoadFaults, FileCutAtEvery64thByteIsRefused) {
    const std::string whole = rgb_fixture("cut-source.jxr", 40, 40);
    std::vector<U8> bytes;
    ASSERT_TRUE(read_file_bytes(whole, &bytes));
    const std::string cut = work_path("cut.jxr");
    // Starts at 0, an empty file, and stops short of the full size: a 200-byte source would be cut
    // at 0, 64, 128 and 192. Each round overwrites the same cut.jxr.
    for (size_t length = 0; length < bytes.size(); length += 64) {
        ASSERT_TRUE(write_file_bytes(cut, std::vector<U8>(bytes.begin(), bytes.begin() + length)));
        expect_load_refused(cut, "cut at " + std::to_string(length) + " of " +
                                     std::to_string(bytes.size()) + " bytes");
    }
}

TEST(LoadFaults, DeclaredSizeZeroOrHugeIsRefused) {
    struct Row {
        U32 width, height;
        const char* message;  // null: any message
    };
    const Row rows[] = {
        {0, 16, nullptr},
        {16, 0, nullptr},
        {0xFFFFFFFFu, 0xFFFFFFFFu, nullptr},
        {0x7FFFFFFFu, 0x7FFFFFFFu, "Out of memory."},
        {1u << 20, 1u << 20, "Out of memory."},
    };
    for (const Row& r : rows) {
        // Written anew for each row, so every size is patched into an untouched file.
        const std::string source = rgb_fixture("size-source.jxr", 16, 16);
        std::vector<U8> bytes;
        ASSERT_TRUE(read_file_bytes(source, &bytes));
        ASSERT_TRUE(rewrite_coded_size(&bytes, r.width, r.height));
        const std::string path = work_path("size.jxr");
        ASSERT_TRUE(write_file_bytes(path, bytes));
        const std::string what = std::to_string(r.width) + " x " + std::to_string(r.height);
        expect_load_refused(path, what);
        // The helper does not hand back its call, so the exact text takes a second load of the
        // same file.
        if (r.message) {
            EXPECT_EQ(load_jxr(path).message(), r.message) << what;
        }
    }
}

TEST(LoadFaults, FolderAndEmptyFileAreRefused) {
    expect_load_refused(fresh_folder("folder-as-image.jxr"), "a folder");
    const std::string empty = work_path("empty-fault.jxr");
    write_text(empty, "");
    expect_load_refused(empty, "an empty file");
}

struct Target {
    std::string dir, path;
};

// The folder is a fresh one, so a test can compare its whole listing and notice a stray file
// beside the target.
Target existing_target(const std::string& folder, const std::string& name) {
    Target t{fresh_folder(folder), ""};
    t.path = t.dir + "/" + name;
    write_text(t.path, "old contents");
    return t;
}

PdbCall save_rgb(const std::string& path, int width = 16, int height = 16) {
    gint32 layer = -1;
    // Widening width to size_t first makes the whole product size_t arithmetic. The default 16 x
    // 16 needs 768 bytes, 512 x 512 needs 786432.
    const gint32 image =
        make_image(GIMP_RGB_IMAGE, width, height, ramp(size_t(width) * height * 3), &layer);
    PdbCall call = save_jxr(GIMP_RUN_NONINTERACTIVE, image, layer, path, {100, 100, 0, 3, 0});
    gimp_image_delete(image);
    return call;
}

TEST(SaveFaults, FullDiskLeavesTheTargetAndNoTemporaryFile) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const std::string dir = fresh_folder("full-disk");
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=16k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    const std::string path = dir + "/target.jxr";
    // Written after the mount, which hides whatever the folder held before. The few bytes of old
    // contents fit in 16 KiB, the export does not.
    write_text(path, "old contents");
    const PdbCall call = save_rgb(path, 512, 512);  // about 300 kB lossless: cannot fit
    EXPECT_EQ(call.status(), GIMP_PDB_EXECUTION_ERROR);
    EXPECT_EQ(call.message(), "An error occurred.");
    EXPECT_EQ(read_file(path), "old contents");
    EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"target.jxr"});
    // Last, because the target lives on the tmpfs and vanishes with it. The checks above are
    // EXPECTs, so a failed one still gets here.
    umount(dir.c_str());
}

TEST(SaveFaults, FolderThatIsNotWritableLeavesTheTarget) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write any folder; run as a user to see this";
    Target t = existing_target("read-only-folder", "target.jxr");
    // Without write permission on the folder no entry can be created, renamed or removed in it,
    // though the target's own mode is unchanged. The mode is put back before the checks so that a
    // failure cannot leave a locked folder behind.
    chmod(t.dir.c_str(), 0555);
    const PdbCall call = save_rgb(t.path);
    chmod(t.dir.c_str(), 0755);
    EXPECT_EQ(call.status(), GIMP_PDB_EXECUTION_ERROR);
    EXPECT_EQ(call.message(), "An error occurred.");
    EXPECT_EQ(read_file(t.path), "old contents");
    EXPECT_EQ(folder_entries(t.dir), std::vector<std::string>{"target.jxr"});
}

TEST(SaveFaults, TargetThatIsAFolderStaysAFolder) {
    const std::string dir = fresh_folder("holder");
    const std::string target = fresh_folder("holder/picture.jxr");
    // Makes the folder non-empty, so a save that removed or swapped it would show up as a lost
    // file.
    write_text(target + "/inside", "kept");
    const PdbCall call = save_rgb(target);
    EXPECT_EQ(call.status(), GIMP_PDB_EXECUTION_ERROR);
    EXPECT_EQ(call.message(), "An error occurred.");
    EXPECT_EQ(read_file(target + "/inside"), "kept");
    // Lists the parent, where a temporary file made beside the target would appear.
    EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"picture.jxr"});
}

TEST(SaveFaults, NameThatIsNotUtf8IsSavedUnderExactlyThoseBytes) {
    const std::string dir = fresh_folder("latin1");
    const std::string path = dir + "/caf\xE9-\xFF.jxr";
    // E9 opens a three-byte UTF-8 sequence but a hyphen follows, and FF never occurs in UTF-8. The
    // next line confirms this premise before the save.
    ASSERT_FALSE(g_utf8_validate(path.c_str(), -1, nullptr));
    const PdbCall call = save_rgb(path);
    ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
    EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"caf\xE9-\xFF.jxr"});
    const PdbCall load = load_jxr(path);
    EXPECT_EQ(load.status(), GIMP_PDB_SUCCESS) << load.message();
    if (load.status() == GIMP_PDB_SUCCESS) gimp_image_delete(load.image());
}

TEST(SaveFaults, LongNamesSaveUpToTheLimitAndFailCleanlyPastIt) {
    const std::string dir = fresh_folder("long-names");
    // The longest name the file system takes, and one byte more.
    const std::string longest = std::string(255 - 4, 'n') + ".jxr";
    // 251 letters and the 4 of ".jxr" make 255 bytes. A temporary name formed by adding to this
    // one would already be too long, so the case covers more than the target's own name.
    const PdbCall ok = save_rgb(dir + "/" + longest);
    EXPECT_EQ(ok.status(), GIMP_PDB_SUCCESS) << ok.message();
    EXPECT_EQ(folder_entries(dir), std::vector<std::string>{longest});

    const std::string too_long = std::string(256 - 4, 'n') + ".jxr";
    const PdbCall refused = save_rgb(dir + "/" + too_long);
    EXPECT_EQ(refused.status(), GIMP_PDB_EXECUTION_ERROR);
    EXPECT_EQ(refused.message(), "An error occurred.");
    EXPECT_EQ(folder_entries(dir), std::vector<std::string>{longest});
}

TEST(SaveFaults, SymbolicLinkStaysALinkAndItsFileIsReplaced) {
    Target t = existing_target("linked", "real.jxr");
    const std::string link = t.dir + "/link.jxr";
    // The link text is relative and resolves against the link's own folder.
    ASSERT_EQ(symlink("real.jxr", link.c_str()), 0);
    const PdbCall call = save_rgb(link);
    ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
    struct stat st;
    // lstat looks at the link itself, where stat would follow it and report a regular file.
    // Renaming a new file onto the link's path would replace the link and fail the next check.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(read_file(t.path), "old contents");
    // The real file is read by its own path, and its first three bytes must be the JPEG XR
    // signature, so it was rewritten as a picture and not merely emptied.
    EXPECT_EQ(read_file(t.path).substr(0, 3), "II\xBC");
}

TEST(SaveFaults, PermissionBitsOfTheReplacedFileAreKept) {
    Target t = existing_target("modes", "kept.jxr");
    // 0640 differs from the 0644 a new file gets under the common umask 022, so a replacement with
    // default permissions is noticed.
    chmod(t.path.c_str(), 0640);
    const PdbCall call = save_rgb(t.path);
    ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
    struct stat st;
    ASSERT_EQ(stat(t.path.c_str(), &st), 0);
    // The mask drops the file-type bits that st_mode also carries and keeps the set-id and sticky
    // bits in the comparison.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace
