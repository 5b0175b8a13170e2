// SPDX-License-Identifier: GPL-3.0-or-later
// Replacing a file by each way the machine allows: commits, abandons, kills, links and permissions.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if JXR_SANDBOX
#include <seccomp.h>
#endif

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/scratch_dir.h"
#include "core/io/replace_file.h"

namespace {

namespace fs = std::filesystem;

// Makes a single write call and counts a short write as a failure, so a true result means that the
// whole content reached the file.
bool write_fd(int fd, const std::string& bytes) {
    return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// Uses lstat, which looks at the entry itself; stat would follow the link and report on what it
// points to.
bool is_link(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}


// Puts the names on one line so that a child can send them as a single value. A set is sorted, so
// equal sets give equal text, and an empty set gives an empty string.
std::string joined(const std::set<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : "|") + n;
    return out;
}

// The names of `dir` that are not `keep`.
std::set<std::string> others(const std::string& dir, const std::set<std::string>& keep) {
    // Erasing a name that is not there does nothing, so `keep` may list files that do not exist.
    std::set<std::string> names = entries(dir);
    for (const std::string& k : keep) names.erase(k);
    return names;
}

// What the kernel is made to refuse, as a file system without unnamed files
// (vfat, older NFS) or without hard links, or a machine without /proc, refuses it.
enum class Refused { kNothing, kUnnamedFiles, kLinks };

struct Way {
    // Printed in failure messages and, with its punctuation replaced, used as the test's name.
    const char* label;
    Refused refused;
};

void PrintTo(const Way& way, std::ostream* os) { *os << way.label; }

// The order counts: TemporaryFileSwappedUnderUsIsNotCommitted takes the second row by its index.
const Way kWays[] = {
    {"unnamed file", Refused::kNothing},
    {"named file: unnamed files refused", Refused::kUnnamedFiles},
    {"named file: linking refused", Refused::kLinks},
};

// A seccomp filter that gives the refusal's errno; false when none can be
// installed (valgrind has no seccomp).
bool install_refusal(Refused refused) {
    // Nothing to refuse needs no filter, so this way also works in a build without seccomp.
    if (refused == Refused::kNothing) return true;
#if JXR_SANDBOX
    // Calls that no rule matches are allowed, so the process otherwise runs as usual.
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    if (ctx == nullptr) return false;
    bool ok = true;
    if (refused == Refused::kUnnamedFiles) {
        // O_TMPFILE also contains the O_DIRECTORY bit. Testing for the bare bit matches requests
        // for unnamed files and still lets folders be opened for listing. The flags are argument 2
        // of openat but argument 1 of open, so each call has its own rule.
        const scmp_datum_t bit = __O_TMPFILE;
        ok = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EOPNOTSUPP), SCMP_SYS(openat), 1,
                              SCMP_A2(SCMP_CMP_MASKED_EQ, bit, bit)) == 0 &&
             seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EOPNOTSUPP), SCMP_SYS(open), 1,
                              SCMP_A1(SCMP_CMP_MASKED_EQ, bit, bit)) == 0;
    } else {
        // Without argument conditions the rules match each call to link and linkat, whatever the
        // paths or flags.
        ok = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(linkat), 0) == 0 &&
             seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(link), 0) == 0;
    }
    // Loaded after the rules are in place, since a partial filter would refuse less than asked.
    // Once loaded it stays for the rest of the process's life, which is why this runs in a forked
    // child. Releasing the context frees the library's copy, not the kernel's filter.
    ok = ok && seccomp_load(ctx) == 0;
    seccomp_release(ctx);
    return ok;
#else
    // Without the library no call can be refused, so the ways that need it are skipped.
    return false;
#endif
}

// What a child saw, by name.
using Observations = std::map<std::string, std::string>;

// A forked process that refuses what its way refuses, runs `body` and sends
// back what it saw; with `wait_to_be_killed`, it then waits for SIGKILL.
class Child {
public:
    Child(Refused refused, const std::function<void(Observations*)>& body,
          bool wait_to_be_killed = false) {
        int fds[2];
        // Without a pipe there is no child: pid_ and from_child_ keep their -1, and the destructor
        // finds nothing to do.
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            Observations seen;
            // The filter goes in before the body, so the body's file calls meet the refusals. A
            // failure is reported under its own key, which cannot_show looks for.
            if (install_refusal(refused)) {
                body(&seen);
            } else {
                seen["no filter"] = "1";
            }
            // One "key=value" line per observation, so keys must not contain '=' and neither keys
            // nor values a line break. An assertion failing in the child would not reach the
            // parent's test result; that is why the body records what it saw and the parent judges
            // it.
            std::string text;
            for (const auto& [key, value] : seen) text += key + "=" + value + "\n";
            // An explicit end mark: a child that waits to be killed keeps its end of the pipe
            // open, so the parent cannot rely on end-of-file.
            text += "end\n";
            // A pipe may take less than asked in one call, so the loop goes on from where the last
            // write stopped.
            for (std::size_t done = 0; done < text.size();) {
                const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            while (wait_to_be_killed) pause();
            // Leaves without running destructors or exit handlers. Unwinding into the parent's
            // test code would have the child clean up a ScratchDir that the parent still uses.
            _exit(0);
        }
        // The parent gives up its copy of the write end; otherwise a child that died before its
        // end mark would leave the parent's read waiting forever.
        close(fds[1]);
        from_child_ = fds[0];
    }
    // Ends and reaps the child even when a failed assertion leaves the test early, so a waiting
    // child does not outlive its test.
    ~Child() {
        if (from_child_ >= 0) close(from_child_);
        kill_now();
    }
    // A copy would close the same descriptor and kill the same process a second time.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // What the child sent, once it has sent it all.
    Observations observations() {
        // Meant to be called once per child: the text is used up by reading, and a second call on
        // a waiting child would block. If the child dies early, end-of-file stops the loop and
        // what did arrive is returned; a key that is missing then reads as an empty string and
        // fails the caller's check.
        std::string text;
        char buf[4096];
        while (text.size() < 4 || text.compare(text.size() - 4, 4, "end\n") != 0) {
            const ssize_t n = read(from_child_, buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, static_cast<std::size_t>(n));
        }
        Observations seen;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            // Splits at the first '=', so a value may contain more of them. The end mark has none
            // and is dropped.
            const std::string::size_type eq = line.find('=');
            if (eq != std::string::npos) seen[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return seen;
    }

    void kill_now() {
        if (pid_ <= 0) return;
        // SIGKILL cannot be caught, so no cleanup code of the child runs. The wait matters as
        // much: afterwards the process is gone and its descriptors are closed, so the folder can
        // be examined. Setting pid_ to -1 makes the destructor's later call do nothing.
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int from_child_ = -1;
};

// Whether the folder's file system gives unnamed files at all.
bool unnamed_files_work(const std::string& dir) {
    // O_TMPFILE takes the folder's path and creates a file without an entry in it, so closing the
    // descriptor removes it and the probe leaves nothing behind.
    const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// Why a way cannot be shown in `dir`, or "" when it can.
std::string cannot_show(const Way& way, const std::string& dir) {
    if (way.refused == Refused::kNothing)
        return unnamed_files_work(dir) ? "" : "this file system gives no unnamed files";
    // A loaded filter cannot be taken off again, so it is tried in a child of its own with an
    // empty body.
    Child probe(way.refused, [](Observations*) {});
    return probe.observations().count("no filter") != 0 ? "no seccomp filter here (valgrind?)"
                                                        : "";
}

class ReplaceFileWay : public ::testing::TestWithParam<Way> {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        const std::string why = cannot_show(GetParam(), dir.path);
        if (!why.empty()) GTEST_SKIP() << why;
    }
    // The names in the folder while the new content is written: the target's
    // (if any) and, for a file named from the start, its temporary name.
    std::set<std::string> expected_while_written(const std::set<std::string>& before,
                                                 const std::string& temp_path) const {
        std::set<std::string> names = before;
        // Refused links come into play at the commit. Until then that way writes to an unnamed
        // file as well, so the folder shows a temporary name just for kUnnamedFiles.
        if (GetParam().refused == Refused::kUnnamedFiles)
            names.insert(fs::path(temp_path).filename().string());
        return names;
    }
    ScratchDir dir;
};

// The names a temporary file of the pattern may have, and others close to it.
std::string pattern_with(const std::string& letters) {
    // Replaces the last six characters of the pattern, the part mkstemp fills in. Letters of
    // another length are allowed and give near misses: "aZ09b" yields a name one character too
    // short.
    std::string name = kTempFilePattern;
    return name.replace(name.size() - 6, 6, letters);
}

// Sets access and modification time to `seconds` before now. With AT_SYMLINK_NOFOLLOW a link is
// aged itself and its target keeps its times.
void set_age(const std::string& path, time_t seconds) {
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Clearly past the one-day limit, so a test does not depend on the exact moment it runs.
constexpr time_t kTwoDays = 2 * 24 * 60 * 60;
}  // namespace

TEST_P(ReplaceFileWay, NewFileAppearsOnlyOnCommitWithTheUmask) {
    const std::string target = dir / "new.jxr";
    Child child(GetParam().refused, [&](Observations* seen) {
        // A new file gets 0666 without the mask's bits: 0666 with 027 taken away is 0640, the mode
        // checked at the end. The mask is set in the child and does not touch the test process.
        const UmaskScope mask(027);
        PendingReplace pending;
        (*seen)["begun"] = std::to_string(begin_replace(target.c_str(), &pending));
        (*seen)["temp"] = pending.temp_path;
        (*seen)["mode while written"] = std::to_string(mode_of(pending.write_path));
        (*seen)["written"] = std::to_string(write_fd(pending.temp_fd, "new content"));
        (*seen)["names while written"] = joined(entries(dir.path));
        (*seen)["committed"] = std::to_string(commit_replace(&pending));
        (*seen)["fd after"] = std::to_string(pending.temp_fd);
        abandon_replace(&pending);  // after a commit: nothing to do
    });
    Observations seen = child.observations();
    // An ASSERT, because the remaining observations mean nothing if the replacement did not begin.
    ASSERT_EQ(seen["begun"], "1");
    EXPECT_EQ(seen["mode while written"], std::to_string(0600)) << "private while it is written";
    EXPECT_EQ(seen["names while written"], joined(expected_while_written({}, seen["temp"])));
    if (GetParam().refused == Refused::kUnnamedFiles) {
        EXPECT_EQ(fs::path(seen["temp"]).parent_path(), fs::path(dir.path));
        // The leading dot keeps the half-written file out of ordinary folder listings.
        EXPECT_EQ(fs::path(seen["temp"]).filename().string()[0], '.');
    } else {
        EXPECT_EQ(seen["temp"], "") << "no name before the commit";
    }
    ASSERT_EQ(seen["written"], "1");
    ASSERT_EQ(seen["committed"], "1");
    EXPECT_EQ(seen["fd after"], "-1");
    EXPECT_EQ(read_bytes(target), "new content");
    EXPECT_EQ(mode_of(target), 0640u);
    EXPECT_EQ(entries(dir.path), std::set<std::string>{"new.jxr"});
}

TEST_P(ReplaceFileWay, AbandonLeavesTheTargetAsItWas) {
    const std::string target = dir / "photo.jxr";
    write_bytes(target, "old content");
    Child child(GetParam().refused, [&](Observations* seen) {
        PendingReplace pending;
        (*seen)["begun"] = std::to_string(begin_replace(target.c_str(), &pending));
        (*seen)["written"] = std::to_string(write_fd(pending.temp_fd, "half"));
        abandon_replace(&pending);
        // The second call must find nothing left to do, so callers may abandon on more than one
        // path.
        abandon_replace(&pending);
    });
    Observations seen = child.observations();
    ASSERT_EQ(seen["begun"], "1");
    ASSERT_EQ(seen["written"], "1");
    EXPECT_EQ(read_bytes(target), "old content");
    EXPECT_EQ(entries(dir.path), std::set<std::string>{"photo.jxr"});
}

TEST_P(ReplaceFileWay, ReplacedFileKeepsItsPermissions) {
    // With the mask 077 used below, a new file would get 0600. None of these modes equals that, so
    // a match can come only from the file being replaced.
    for (mode_t mode : {0604u, 0640u, 0755u}) {
        SCOPED_TRACE(mode);
        const std::string target = dir / "kept.jxr";
        write_bytes(target, "old");
        ASSERT_EQ(chmod(target.c_str(), mode), 0);
        Child child(GetParam().refused, [&](Observations* seen) {
            const UmaskScope mask(077);  // not used for a file that exists
            PendingReplace pending;
            (*seen)["done"] = std::to_string(begin_replace(target.c_str(), &pending) &&
                                             write_fd(pending.temp_fd, "new") &&
                                             commit_replace(&pending));
        });
        EXPECT_EQ(child.observations()["done"], "1");
        EXPECT_EQ(read_bytes(target), "new");
        EXPECT_EQ(mode_of(target), mode);
        EXPECT_EQ(entries(dir.path), std::set<std::string>{"kept.jxr"});
    }
}

// A process killed while it writes (the host's Cancel, a crash) leaves the
// old file; only a file named from the start stays behind, and the next
// successful commit there removes it once it is a day old.
TEST_P(ReplaceFileWay, KilledWhileWritingLeavesTheOldFile) {
    const std::string target = dir / "photo.jxr";
    write_bytes(target, "old content");
    Child child(
        GetParam().refused,
        [&](Observations* seen) {
            PendingReplace pending;
            (*seen)["begun"] = std::to_string(begin_replace(target.c_str(), &pending));
            (*seen)["temp"] = pending.temp_path;
            (*seen)["written"] =
                std::to_string(write_fd(pending.temp_fd, std::string(1 << 20, 'x')));
        },
        true);
    Observations seen = child.observations();
    ASSERT_EQ(seen["begun"], "1");
    ASSERT_EQ(seen["written"], "1");
    // Comes after the observations, which arrive once the body has run, so the megabyte is written
    // and the file is neither committed nor abandoned.
    child.kill_now();
    EXPECT_EQ(read_bytes(target), "old content");
    const std::set<std::string> left = others(dir.path, {"photo.jxr"});
    // An unnamed file disappears with the last descriptor open on it, so after the kill there is
    // nothing to find.
    if (GetParam().refused != Refused::kUnnamedFiles) {
        EXPECT_TRUE(left.empty()) << joined(left);
        return;
    }
    ASSERT_EQ(left, std::set<std::string>{fs::path(seen["temp"]).filename().string()});
    const std::string leftover = dir / *left.begin();
    // The full megabyte, still with the private mode: permissions are not widened before the
    // commit.
    EXPECT_EQ(fs::file_size(leftover), 1u << 20);
    EXPECT_EQ(mode_of(leftover), 0600u);

    // A day later, the next export into the folder clears it.
    set_age(leftover, kTwoDays);
    // Runs in the test process, without a filter. The leftover is thus cleared by a commit that
    // may itself work by another way than the one that left it.
    PendingReplace next;
    ASSERT_TRUE(begin_replace(target.c_str(), &next));
    ASSERT_TRUE(write_fd(next.temp_fd, "next"));
    ASSERT_TRUE(commit_replace(&next));
    EXPECT_EQ(entries(dir.path), std::set<std::string>{"photo.jxr"});
    EXPECT_EQ(read_bytes(target), "next");
}

// The rename fails (the target became a folder meanwhile): no name stays.
TEST_P(ReplaceFileWay, FailedCommitLeavesNoName) {
    const std::string target = dir / "photo.jxr";
    Child child(GetParam().refused, [&](Observations* seen) {
        PendingReplace pending;
        (*seen)["begun"] = std::to_string(begin_replace(target.c_str(), &pending));
        (*seen)["written"] = std::to_string(write_fd(pending.temp_fd, "new"));
        // Made between begin and commit: at the beginning the target does not exist and is
        // accepted, and by the rename it is a folder, which a file cannot replace.
        fs::create_directory(target);
        write_bytes(target + "/inside", "kept");
        // Cleared so that the value read afterwards comes from the commit. It crosses the pipe as
        // text, and the parent compares it with its own text for EISDIR.
        errno = 0;
        (*seen)["committed"] = std::to_string(commit_replace(&pending));
        (*seen)["errno"] = std::strerror(errno);
        // After a failed commit the caller still abandons; this must leave the folder and its
        // content alone.
        abandon_replace(&pending);
    });
    Observations seen = child.observations();
    ASSERT_EQ(seen["begun"], "1");
    ASSERT_EQ(seen["written"], "1");
    EXPECT_EQ(seen["committed"], "0");
    EXPECT_EQ(seen["errno"], std::strerror(EISDIR));
    EXPECT_EQ(entries(dir.path), std::set<std::string>{"photo.jxr"});
    EXPECT_EQ(read_bytes(target + "/inside"), "kept");
}

INSTANTIATE_TEST_SUITE_P(Ways, ReplaceFileWay, ::testing::ValuesIn(kWays),
                         [](const auto& info) {
                             // gtest accepts letters, digits and underscores in a name. "named
                             // file: linking refused" becomes "named_file__linking_refused", the
                             // colon and the space giving one underscore each.
                             std::string name;
                             for (const char* c = info.param.label; *c != '\0'; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

TEST(ReplaceFile, SuccessfulCommitRemovesOnlyOurOldLeftovers) {
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    fs::create_directory(dir / "sub");
    struct Entry {
        std::string name;
        bool removed;
    };
    // Six characters that mkstemp could have chosen, covering lower case, upper case and digits.
    // The rows below vary this name to find the edges of the match.
    const std::string ours = pattern_with("aZ09bY");
    const std::vector<Entry> files = {
        {ours, true},
        {pattern_with("QQQQQQ"), true},
        {pattern_with("aZ09b"), false},                 // one letter short
        {pattern_with("aZ09bYc"), false},               // one too many
        {pattern_with("aZ-9bY"), false},                // not a letter mkstemp uses
        {ours.substr(1), false},                        // not hidden
        {ours + ".jxr", false},
        {"photo.jxr.bak", false},
    };
    for (const Entry& e : files) {
        write_bytes(dir / e.name, "left");
        set_age(dir / e.name, kTwoDays);
    }
    // This entry and the four after it have names that fit the pattern, so what spares them is
    // something else: age, being a folder, being a link, lying in a subfolder, or belonging to
    // another user.
    const std::string young = pattern_with("young1");
    write_bytes(dir / young, "an export that is still running");
    set_age(dir / young, 60 * 60);
    const std::string folder_name = pattern_with("folder");
    fs::create_directory(dir / folder_name);
    set_age(dir / folder_name, kTwoDays);
    const std::string link_name = pattern_with("link00");
    // The link's target exists, so a check that followed the link would see an ordinary file.
    ASSERT_EQ(symlink("photo.jxr.bak", (dir / link_name).c_str()), 0);
    set_age(dir / link_name, kTwoDays);
    const std::string deeper = "sub/" + pattern_with("deeper");
    write_bytes(dir / deeper, "another folder");
    set_age(dir / deeper, kTwoDays);
    const std::string foreign = pattern_with("other1");
    write_bytes(dir / foreign, "another user's");
    set_age(dir / foreign, kTwoDays);
    // Giving a file away takes root. Otherwise the file stays ours, may rightly be removed, and is
    // left out of the checks below.
    const bool foreign_is_foreign = geteuid() == 0 && chown((dir / foreign).c_str(), 65534, 65534) == 0;

    // A failed export removes nothing.
    PendingReplace failed;
    // Cleaning up belongs to a successful commit, so after begin and abandon the old leftover must
    // still be there.
    ASSERT_TRUE(begin_replace((dir / "photo.jxr").c_str(), &failed));
    abandon_replace(&failed);
    EXPECT_TRUE(fs::exists(dir / ours));

    PendingReplace pending;
    ASSERT_TRUE(begin_replace((dir / "photo.jxr").c_str(), &pending));
    ASSERT_TRUE(write_fd(pending.temp_fd, "new"));
    ASSERT_TRUE(commit_replace(&pending));

    for (const Entry& e : files) EXPECT_EQ(fs::exists(dir / e.name), !e.removed) << e.name;
    EXPECT_TRUE(fs::exists(dir / young)) << "younger than a day";
    EXPECT_TRUE(fs::is_directory(dir / folder_name));
    EXPECT_TRUE(is_link(dir / link_name));
    EXPECT_TRUE(fs::exists(dir / deeper));
    if (foreign_is_foreign) {
        EXPECT_TRUE(fs::exists(dir / foreign)) << "another user's file";
    }
    EXPECT_EQ(read_bytes(dir / "photo.jxr"), "new");
}

TEST(ReplaceFile, SymbolicLinksStayLinks) {
    ScratchDir dir;
    fs::create_directory(dir / "sub");
    write_bytes(dir / "real.jxr", "old");
    // A relative link counts from the folder it lies in: "../real.jxr" in sub leads back to dir.
    // Resolving it from the folder of "second" would miss the file.
    ASSERT_EQ(symlink("../real.jxr", (dir / "sub/first").c_str()), 0);  // relative to its folder
    ASSERT_EQ(symlink("sub/first", (dir / "second").c_str()), 0);

    PendingReplace pending;
    ASSERT_TRUE(begin_replace((dir / "second").c_str(), &pending));
    // begin_replace has already followed both links, so the later rename lands on real.jxr and not
    // on a link's name.
    EXPECT_TRUE(fs::equivalent(pending.target, dir / "real.jxr"));
    ASSERT_TRUE(write_fd(pending.temp_fd, "new"));
    ASSERT_TRUE(commit_replace(&pending));

    EXPECT_TRUE(is_link(dir / "second"));
    EXPECT_TRUE(is_link(dir / "sub/first"));
    EXPECT_EQ(read_bytes(dir / "real.jxr"), "new");
    // Listing both folders also shows that no temporary name stayed in either of them.
    EXPECT_EQ(entries(dir.path), (std::set<std::string>{"real.jxr", "second", "sub"}));
    EXPECT_EQ(entries(dir / "sub"), std::set<std::string>{"first"});
}

TEST(ReplaceFile, DanglingLinkCreatesTheFileItNames) {
    ScratchDir dir;
    fs::create_directory(dir / "elsewhere");
    // The folder exists and the file in it does not, so following the link ends at a path that can
    // be created.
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
    // A link to a folder counts as the folder, and a trailing slash asks for a folder even where
    // nothing exists. The two loop links point at each other, so resolving them has to give up
    // with ELOOP.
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
        // Cleared for each case, so an errno left by the one before cannot pass for this one's.
        errno = 0;
        EXPECT_FALSE(begin_replace(c.target.c_str(), &pending));
        EXPECT_EQ(errno, c.expected_errno) << std::strerror(errno);
        // After a refusal the struct is as empty as before: no path to remove and no descriptor to
        // close.
        EXPECT_TRUE(pending.temp_path.empty());
        EXPECT_EQ(pending.temp_fd, -1);
        EXPECT_EQ(entries(dir.path), before);
        // A temporary file might also have been put inside the folder named as the target, which
        // the listing of dir would not show.
        EXPECT_TRUE(entries(dir / "folder").empty());
    }
}

TEST(ReplaceFile, FileTheUserMayNotWriteIsNotReplaced) {
    if (geteuid() == 0) GTEST_SKIP() << "running as root: every file counts as writable";
    ScratchDir dir;
    const std::string target = dir / "locked.jxr";
    write_bytes(target, "locked");
    ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    PendingReplace pending;
    // A rename needs write permission on the folder, not on the file, so the system alone would
    // let a 0444 file be replaced. The refusal has to come from a check of the file itself.
    EXPECT_FALSE(begin_replace(target.c_str(), &pending));
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(read_bytes(target), "locked");
    EXPECT_EQ(entries(dir.path), std::set<std::string>{"locked.jxr"});
}

TEST(ReplaceFile, FolderTheUserMayNotWriteIsRefused) {
    if (geteuid() == 0) GTEST_SKIP() << "running as root: every folder counts as writable";
    ScratchDir dir;
    fs::create_directory(dir / "ro");
    // 0555 still allows listing, which the last check needs, but no new entries.
    ASSERT_EQ(chmod((dir / "ro").c_str(), 0555), 0);
    PendingReplace pending;
    EXPECT_FALSE(begin_replace((dir / "ro/new.jxr").c_str(), &pending));
    EXPECT_EQ(errno, EACCES);
    EXPECT_TRUE(entries(dir / "ro").empty());
}

TEST(ReplaceFile, UnusualNamesAreKeptExactly) {
    ScratchDir dir;
    // A target name of NAME_MAX bytes leaves no room for a suffix, so a temporary name made by
    // lengthening the target's would fail here. The other rows show that names are handled as
    // plain bytes.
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
        // Each file holds its own name, so content that landed under another name would be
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
    // Results are collected here and asserted later. The working folder belongs to the whole
    // process, and an ASSERT failing at this point would return before it is put back.
    const bool begun = begin_replace("plain.jxr", &pending);
    const bool written = begun && write_fd(pending.temp_fd, "here");
    const bool committed = written && commit_replace(&pending);
    ASSERT_EQ(chdir(saved), 0);
    ASSERT_TRUE(committed);
    EXPECT_EQ(read_bytes(dir / "plain.jxr"), "here");
    EXPECT_EQ(entries(dir.path), std::set<std::string>{"plain.jxr"});
}

// Only a file named from the start can be swapped before the commit (an
// unnamed one has a name only for the moment before its rename).
TEST(ReplaceFile, TemporaryFileSwappedUnderUsIsNotCommitted) {
    ScratchDir dir;
    const std::string target = dir / "photo.jxr";
    write_bytes(target, "old");
    // The way that refuses unnamed files, which is what gives the temporary file a name that can
    // be swapped.
    const std::string why = cannot_show(kWays[1], dir.path);
    if (!why.empty()) GTEST_SKIP() << why;
    Child child(Refused::kUnnamedFiles, [&](Observations* seen) {
        PendingReplace pending;
        (*seen)["begun"] = std::to_string(begin_replace(target.c_str(), &pending));
        (*seen)["temp"] = pending.temp_path;
        // The rename puts another file under temp_path while temp_fd still refers to the one begun
        // here. Name and descriptor now disagree, and the commit has to notice that before it
        // renames anything onto the target.
        write_bytes(dir / "intruder", "intruder");
        (*seen)["swapped"] = std::to_string(rename((dir / "intruder").c_str(),
                                                   pending.temp_path.c_str()) == 0);
        (*seen)["committed"] = std::to_string(commit_replace(&pending));
        // Abandoning must not delete by name alone, since the name now belongs to the other file.
        abandon_replace(&pending);
    });
    Observations seen = child.observations();
    ASSERT_EQ(seen["begun"], "1");
    ASSERT_EQ(seen["swapped"], "1");
    EXPECT_EQ(seen["committed"], "0");
    EXPECT_EQ(read_bytes(target), "old");
    EXPECT_EQ(read_bytes(seen["temp"]), "intruder") << "what is not ours is left alone";
}
