// SPDX-License-Identifier: GPL-3.0-or-later
// Writing into an unnamed or temporary file beside the target and putting it in place at the end.
#include "core/io/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// The same bound as the kernel's for one path lookup.
constexpr int kMaxLinkHops = 40;

// mkstemp's letters for the X's of the pattern.
constexpr char kNameLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kPrefixLength = sizeof kTempFilePattern - 1 - 6;

// Leftovers younger than this may belong to an export still running.
constexpr time_t kStaleAfterSeconds = 24 * 60 * 60;

std::string folder_of(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Follows a chain of symbolic links to the file that is really written; for
// a dangling link that is the (missing) file the last link names.
bool resolve_links(const std::string& start, std::string* out) {
    std::string path = start;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) return false;
            *out = path;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            *out = path;
            return true;
        }
        std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        for (;;) {
            const ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
            if (n < 0) return false;
            if (static_cast<std::size_t>(n) < buf.size()) {
                buf.resize(static_cast<std::size_t>(n));
                break;
            }
            buf.resize(buf.size() * 2);  // the link changed under us
        }
        std::string link(buf.begin(), buf.end());
        if (link.empty()) {
            errno = ENOENT;
            return false;
        }
        path = link[0] == '/' ? link : folder_of(path) + "/" + link;
    }
    errno = ELOOP;
    return false;
}

// The process's umask without changing it where the kernel can tell.
mode_t current_umask() {
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned int mask = 0;
        bool found = false;
        while (std::fgets(line, sizeof line, f) != nullptr) {
            if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                found = true;
                break;
            }
        }
        std::fclose(f);
        if (found) return static_cast<mode_t>(mask & 0777);
    }
    // Single-threaded plug-in: setting and restoring it is safe here.
    const mode_t mask = umask(077);
    umask(mask);
    return mask & 0777;
}

std::string proc_path_of(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Both descriptions lead to the same file.
bool same_inode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A file without a name in `folder`, reachable by its /proc path, or -1
// where the file system or the machine cannot give one.
int open_unnamed(const std::string& folder) {
    // Readable too: a commit that cannot link it copies it.
    const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    // jxrlib opens the file again by this path, and the commit links it.
    struct stat ours;
    struct stat by_proc;
    if (fstat(fd, &ours) != 0 || stat(proc_path_of(fd).c_str(), &by_proc) != 0 ||
        !same_inode(ours, by_proc)) {
        close(fd);
        return -1;
    }
    return fd;
}

// A named temporary file in `folder`, created exclusively (mode 0600).
bool open_named(const std::string& folder, std::string* path, int* fd) {
    const std::string temp = folder + "/" + kTempFilePattern;
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    *fd = mkostemp(name.data(), O_CLOEXEC);
    if (*fd < 0) return false;
    *path = name.data();
    return true;
}

// A fresh name of the pattern in `folder`, not yet checked for use; false
// when the kernel has no randomness to give yet.
bool random_temp_name(const std::string& folder, std::string* name) {
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes))
        return false;
    *name = folder + "/" + std::string(kTempFilePattern, kPrefixLength);
    for (unsigned char b : bytes) *name += kNameLetters[b % (sizeof kNameLetters - 1)];
    return true;
}

// Gives the unnamed file a temporary name; false (errno set) when the file
// system will not link it.
bool link_unnamed(PendingReplace* pending, const std::string& folder) {
    const std::string from = proc_path_of(pending->temp_fd);
    std::string name;
    for (int attempt = 0; attempt < 100 && random_temp_name(folder, &name); ++attempt) {
        if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            pending->temp_path = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// The unnamed file's content copied into a named temporary file, which
// takes its place in `pending`.
bool copy_into_named(PendingReplace* pending, const std::string& folder) {
    std::string path;
    int fd = -1;
    if (!open_named(folder, &path, &fd)) return false;
    std::vector<char> buf(1 << 20);
    bool copied = true;
    for (off_t at = 0;;) {
        const ssize_t n = pread(pending->temp_fd, buf.data(), buf.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            copied = n == 0;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(fd, buf.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                copied = false;
                break;
            }
            done += w;
        }
        if (!copied) break;
        at += n;
    }
    if (!copied) {
        const int saved = errno;
        unlink(path.c_str());
        close(fd);
        errno = saved;
        return false;
    }
    close(pending->temp_fd);
    pending->temp_fd = fd;
    pending->temp_path = path;
    pending->write_path = path;
    return true;
}

// A name that mkstemp could have made from our pattern.
bool has_our_pattern(const char* name) {
    if (std::strlen(name) != sizeof kTempFilePattern - 1 ||
        std::strncmp(name, kTempFilePattern, kPrefixLength) != 0)
        return false;
    for (const char* c = name + kPrefixLength; *c != '\0'; ++c)
        if (std::strchr(kNameLetters, *c) == nullptr) return false;
    return true;
}

// Our temporary files that an export killed before its commit left in
// `folder`: regular files of this user, untouched for a day. Best effort.
void remove_stale_temporaries(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    const time_t now = std::time(nullptr);
    const uid_t me = geteuid();
    while (const dirent* entry = readdir(dir)) {
        if (!has_our_pattern(entry->d_name)) continue;
        struct stat st;
        if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != me || now - st.st_mtime < kStaleAfterSeconds)
            continue;
        unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
}

void forget_temp(PendingReplace* pending) {
    if (pending->temp_fd >= 0) close(pending->temp_fd);
    pending->temp_fd = -1;
    pending->temp_path.clear();
    pending->write_path.clear();
}

}  // namespace

bool begin_replace(const char* target, PendingReplace* pending) {
    abandon_replace(pending);
    if (target == nullptr || *target == '\0') {
        errno = ENOENT;
        return false;
    }
    std::string resolved;
    if (!resolve_links(target, &resolved)) return false;
    if (resolved.back() == '/') {
        errno = EISDIR;
        return false;
    }

    mode_t mode;
    struct stat st;
    if (stat(resolved.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return false;
        }
        // Renaming over a device or a pipe would not write into it.
        if (!S_ISREG(st.st_mode)) {
            errno = EINVAL;
            return false;
        }
        if (access(resolved.c_str(), W_OK) != 0) return false;
        mode = st.st_mode & 0777;
    } else {
        if (errno != ENOENT) return false;
        mode = 0666 & ~current_umask();
    }

    const std::string folder = folder_of(resolved);
    const int unnamed = open_unnamed(folder);
    if (unnamed >= 0) {
        pending->temp_fd = unnamed;
        pending->write_path = proc_path_of(unnamed);
    } else {
        // A fixed short name, so that a target name near the length limit
        // still leaves room for it.
        if (!open_named(folder, &pending->temp_path, &pending->temp_fd)) return false;
        pending->write_path = pending->temp_path;
    }
    pending->target = resolved;
    pending->mode = mode;
    return true;
}

bool commit_replace(PendingReplace* pending) {
    if (pending->temp_fd < 0 || pending->write_path.empty()) {
        errno = EINVAL;
        return false;
    }
    const std::string folder = folder_of(pending->target);
    const auto fail = [pending] {
        const int saved = errno;
        abandon_replace(pending);
        errno = saved;
        return false;
    };
    // The data reaches the disk before the file gets any name, so a crash
    // cannot leave an empty file where the user's was.
    const auto finish = [pending] {
        return fchmod(pending->temp_fd, pending->mode) == 0 && fdatasync(pending->temp_fd) == 0;
    };
    if (!finish()) return fail();
    if (pending->temp_path.empty() && !link_unnamed(pending, folder) &&
        !(copy_into_named(pending, folder) && finish()))
        return fail();
    // Only rename the file we created: someone with write access to the
    // folder could have put another in its place.
    struct stat ours;
    struct stat named;
    if (fstat(pending->temp_fd, &ours) != 0 || lstat(pending->temp_path.c_str(), &named) != 0 ||
        !same_inode(ours, named)) {
        // Whatever is there now is not ours to remove.
        forget_temp(pending);
        errno = EEXIST;
        return false;
    }
    if (rename(pending->temp_path.c_str(), pending->target.c_str()) != 0) return fail();
    forget_temp(pending);
    remove_stale_temporaries(folder);
    return true;
}

void abandon_replace(PendingReplace* pending) {
    if (!pending->temp_path.empty()) unlink(pending->temp_path.c_str());
    forget_temp(pending);
}
