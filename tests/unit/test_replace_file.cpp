/*
 * Checks that a file is replaced as a whole or not at all. begin_replace resolves the target and
 * opens a temporary file beside it, the test writes through that descriptor, and then either
 * commit_replace gives the file its final name or abandon_replace removes it; a PendingReplace
 * carries the state between the calls. Most tests also list the folder afterwards, so a temporary
 * file left behind counts as a failure. The umask and the working folder belong to the whole
 * process, so tests that change them must not leave them changed.
 */
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "fixtures/scratch_dir.h"
#include "core/io/replace_file.h"

namespace {

namespace fs = std::filesystem;

// A short write counts as a failure, just like -1; nothing is retried.
bool write_fd(int fd, const std::string& bytes) {
    return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// lstat looks at the link itself, where stat would follow it and report on the file behind it. A
// path that does not exist gives false.
bool is_link(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

TEST(ReplaceFile, NewFileAppearsOnlyOnCommitWithTheUmask) {
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string target = dir / "new.jxr";
    const UmaskScope mask(027);

    PendingReplace pending;
    ASSERT_TRUE(begin_replace(target.c_str(), &pending)) << std::strerror(errno);
    EXPECT_FALSE(fs::exists(target));
    // The temporary file must share the target's folder, because a rename works only within one
    // file system.
    EXPECT_EQ(fs::path(pending.temp_path).parent_path(), fs::path(dir.path));
    // The leading dot keeps the unfinished file out of ordinary folder listings.
    EXPECT_EQ(fs::path(pending.temp_path).filename().string()[0], '.');
    EXPECT_EQ(mode_of(pending.temp_path), 0600u) << "private while it is written";
    ASSERT_GE(pending.temp_fd, 0);
    ASSERT_TRUE(write_fd(pending.temp_fd, "new content"));

    ASSERT_TRUE(commit_replace(&pending)) << std::strerror(errno);
    EXPECT_EQ(read_bytes(target), "new content");
    // A new file gets 0666 with the umask's bits removed: 0666 without 027 is 0640. The private
    // 0600 of the temporary file must not survive the commit.
    EXPECT_EQ(mode_of(target), 0640u);
    EXPECT_EQ(entries(dir.path), std::set<std::string>{"new.jxr"});
    EXPECT_EQ(pending.temp_fd, -1);
    abandon_replace(&pending);  // after a commit: nothing to do
    EXPECT_EQ(read_bytes(target), "new content");
}

TEST(ReplaceFile, AbandonLeavesTheTargetAsItWas) {
    ScratchDir dir;
    const std::string target = dir / "photo.jxr";
    write_bytes(target, "old content");
    PendingReplace pending;
    ASSERT_TRUE(begin_replace(target.c_str(), &pending));
    ASSERT_TRUE(write_fd(pending.temp_fd, "half"));
    abandon_replace(&pending);
    // A second abandon has to be harmless, so cleanup code may call it without keeping track.
    abandon_replace(&pending);
    EXPECT_EQ(read_bytes(target), "old content");
    EXPECT_EQ(entries(dir.path), std::set<std::string>{"photo.jxr"});
}

TEST(ReplaceFile, ReplacedFileKeepsItsPermissions) {
    ScratchDir dir;
    const UmaskScope mask(077);  // not used for a file that exists
    // With this umask a new file would get 0600, which is none of these modes, so taking the mode
    // from the umask instead of the old file fails in each pass.
    for (mode_t mode : {0604u, 0640u, 0755u}) {
        SCOPED_TRACE(mode);
        const std::string target = dir / "kept.jxr";
        write_bytes(target, "old");
        // Creating a file applies the umask, chmod does not, so the exact mode has to be set this
        // way.
        ASSERT_EQ(chmod(target.c_str(), mode), 0);
        PendingReplace pending;
        ASSERT_TRUE(begin_replace(target.c_str(), &pending));
        ASSERT_TRUE(write_fd(pending.temp_fd, "new"));
        ASSERT_TRUE(commit_replace(&pending));
        EXPECT_EQ(read_bytes(target), "new");
        EXPECT_EQ(mode_of(target), mode);
    }
}

// The chain is second, then sub/first, then real.jxr. The inner link's ../ counts from sub;
// resolved from the outer link's folder it would lead out of the scratch folder.
TEST(ReplaceFile, SymbolicLinksStayLinks) {
    ScratchDir dir;
    fs::create_directory(dir / "sub");
    write_bytes(dir / "real.jxr", "old");
    ASSERT_EQ(symlink("../real.jxr", (dir / "sub/first").c_str()), 0);  // relative to its folder
    ASSERT_EQ(symlink("sub/first", (dir / "second").c_str()), 0);

    PendingReplace pending;
    ASSERT_TRUE(begin_replace((dir / "second").c_str(), &pending));
    // Compares the files and not the spelling, since the resolved path may still contain a part
    // such as sub/../.
    EXPECT_TRUE(fs::equivalent(pending.target, dir / "real.jxr"));
    // The temporary file belongs beside the real file, not beside the link that was named.
    EXPECT_EQ(fs::path(pending.temp_path).parent_path(), fs::path(pending.target).parent_path());
    ASSERT_TRUE(write_fd(pending.temp_fd, "new"));
    ASSERT_TRUE(commit_replace(&pending));

    EXPECT_TRUE(is_link(dir / "second"));
    EXPECT_TRUE(is_link(dir / "sub/first"));
    EXPECT_EQ(read_bytes(dir / "real.jxr"), "new");
    EXPECT_EQ(entries(dir.path), (std::set<std::string>{"real.jxr", "second", "sub"}));
    EXPECT_EQ(entries(dir / "sub"), std::set<std::string>{"first"});
}

// The final file does not exist yet, so resolving must go by the link's text and cannot depend on
// the file being there. The link itself has to remain a link.
TEST(ReplaceFile, DanglingLinkCreatesTheFileItNames) {
    ScratchDir dir;
    fs::create_directory(dir / "elsewhere");
    ASSERT_EQ(symlink("elsewhere/made.jxr", (dir / "link.jxr").c_str()), 0);
    PendingReplace pending;
    ASSERT_TRUE(begin_replace((dir / "link.jxr").c_str(), &pending));
    ASSERT_TRUE(write_fd(pending.temp_fd, "made"));
    ASSERT_TRUE(commit_replace(&pending));
    EXPECT_TRUE(is_link(dir / "link.jxr"));
    EXPECT_EQ(read_bytes(dir / "elsewhere/made.jxr"), "made");
    EXPECT_EQ(entries(dir / "elsewhere"), std::set<std::string>{"made.jxr"});
}

TEST(ReplaceFile, RefusedTargetsCreateNothing) {
    ScratchDir dir;
    fs::create_directory(dir / "folder");
    ASSERT_EQ(symlink("folder", (dir / "to-folder").c_str()), 0);
    ASSERT_EQ(symlink("loop-b", (dir / "loop-a").c_str()), 0);
    ASSERT_EQ(symlink("loop-a", (dir / "loop-b").c_str()), 0);
    // A trailing slash asks for a folder, so none/ gives EISDIR even though nothing has that name.
    // The two links that name each other must end in ELOOP and not in endless resolving.
    const struct {
        std::string target;
        int expected_errno;
    } cases[] = {
        {dir / "folder", EISDIR},       {dir / "to-folder", EISDIR},
        {dir / "missing/x.jxr", ENOENT}, {dir / "loop-a", ELOOP},
        {dir / "none/", EISDIR},        {"", ENOENT},
    };
    const std::set<std::string> before = entries(dir.path);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        PendingReplace pending;
        // Cleared so that a value left by an earlier call cannot pass for this one's.
        errno = 0;
        EXPECT_FALSE(begin_replace(c.target.c_str(), &pending));
        EXPECT_EQ(errno, c.expected_errno) << std::strerror(errno);
        // After a refusal the state is that of a fresh PendingReplace: no name to remove and no
        // descriptor to close.
        EXPECT_TRUE(pending.temp_path.empty());
        EXPECT_EQ(pending.temp_fd, -1);
        EXPECT_EQ(entries(dir.path), before);
        EXPECT_TRUE(entries(dir / "folder").empty());
    }
}

// Renaming over a file needs write permission on the folder only, so the system would let a
// read-only file be replaced. The refusal therefore has to come from a check in begin_replace.
TEST(ReplaceFile, FileTheUserMayNotWriteIsNotReplaced) {
    if (geteuid() == 0) GTEST_SKIP() << "running as root: every file counts as writable";
    ScratchDir dir;
    const std::string target = dir / "locked.jxr";
    write_bytes(target, "locked");
    ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    PendingReplace pending;
    EXPECT_FALSE(begin_replace(target.c_str(), &pending));
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(read_bytes(target), "locked");
    EXPECT_EQ(entries(dir.path), std::set<std::string>{"locked.jxr"});
}

TEST(ReplaceFile, FolderTheUserMayNotWriteIsRefused) {
    if (geteuid() == 0) GTEST_SKIP() << "running as root: every folder counts as writable";
    ScratchDir dir;
    fs::create_directory(dir / "ro");
    ASSERT_EQ(chmod((dir / "ro").c_str(), 0555), 0);
    PendingReplace pending;
    EXPECT_FALSE(begin_replace((dir / "ro/new.jxr").c_str(), &pending));
    EXPECT_EQ(errno, EACCES);
    // Mode 0555 still lets the folder be listed, so the check for leftovers works.
    EXPECT_TRUE(entries(dir / "ro").empty());
}

TEST(ReplaceFile, UnusualNamesAreKeptExactly) {
    ScratchDir dir;
    // The first name leaves no room for additions: a temporary name made by adding to the target's
    // would exceed NAME_MAX and could not be created.
    const std::string names[] = {
        std::string(NAME_MAX, 'n'),           // the longest name a folder entry may have
        "\xff\xfe bild-\xe9t\xe9.jxr",        // not UTF-8
        "with space and 'quote'.jxr",
        "-starts-with-dash.jxr",
    };
    std::set<std::string> expected;
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        const std::string target = dir / name;
        PendingReplace pending;
        ASSERT_TRUE(begin_replace(target.c_str(), &pending)) << std::strerror(errno);
        // Each file holds its own name, so content that ended up under another name would be
        // noticed.
        ASSERT_TRUE(write_fd(pending.temp_fd, name));
        ASSERT_TRUE(commit_replace(&pending)) << std::strerror(errno);
        EXPECT_EQ(read_bytes(target), name);
        expected.insert(name);
    }
    EXPECT_EQ(entries(dir.path), expected);
}

TEST(ReplaceFile, NameWithoutFolderIsInTheWorkingFolder) {
    ScratchDir dir;
    char saved[PATH_MAX];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    PendingReplace pending;
    // Each step runs only if the one before it worked, and nothing is asserted until the old
    // working folder is back. An early return here would leave the process in a scratch folder for
    // the tests that follow.
    const bool begun = begin_replace("plain.jxr", &pending);
    const bool written = begun && write_fd(pending.temp_fd, "here");
    const bool committed = written && commit_replace(&pending);
    ASSERT_EQ(chdir(saved), 0);
    ASSERT_TRUE(committed);
    EXPECT_EQ(read_bytes(dir / "plain.jxr"), "here");
    EXPECT_EQ(entries(dir.path), std::set<std::string>{"plain.jxr"});
}

TEST(ReplaceFile, TemporaryFileSwappedUnderUsIsNotCommitted) {
    ScratchDir dir;
    const std::string target = dir / "photo.jxr";
    write_bytes(target, "old");
    PendingReplace pending;
    ASSERT_TRUE(begin_replace(target.c_str(), &pending));
    const std::string temp = pending.temp_path;
    write_bytes(dir / "intruder", "intruder");
    // The temporary name now leads to another file, while temp_fd still refers to the one
    // begin_replace made. Commit can tell only by comparing the name with the descriptor; renaming
    // by name alone would put the intruder in the target's place.
    ASSERT_EQ(rename((dir / "intruder").c_str(), temp.c_str()), 0);

    EXPECT_FALSE(commit_replace(&pending));
    EXPECT_EQ(read_bytes(target), "old");
    EXPECT_EQ(read_bytes(temp), "intruder") << "what is not ours is left alone";
    // Abandon must make the same distinction, or it would delete a file it did not create.
    abandon_replace(&pending);
    EXPECT_TRUE(fs::exists(temp));
}
