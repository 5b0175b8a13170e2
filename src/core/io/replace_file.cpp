#include "core/io/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The same bound as the kernel's for one path lookup.
constexpr int kMaxLinkHops = 40;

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

    // A fixed short name, so that a target name near the length limit
    // still leaves room for it.
    std::string temp = folder_of(resolved) + "/.file-jxr-XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = mkostemp(name.data(), O_CLOEXEC);  // O_CREAT | O_EXCL, mode 0600
    if (fd < 0) return false;

    pending->target = resolved;
    pending->temp_path = name.data();
    pending->temp_fd = fd;
    pending->mode = mode;
    return true;
}

bool commit_replace(PendingReplace* pending) {
    if (pending->temp_fd < 0 || pending->temp_path.empty()) {
        errno = EINVAL;
        return false;
    }
    // Only rename the file we created: someone with write access to the
    // folder could have put another in its place.
    struct stat ours;
    struct stat named;
    if (fstat(pending->temp_fd, &ours) != 0 || lstat(pending->temp_path.c_str(), &named) != 0 ||
        ours.st_dev != named.st_dev || ours.st_ino != named.st_ino) {
        // Whatever is there now is not ours to remove.
        close(pending->temp_fd);
        pending->temp_fd = -1;
        pending->temp_path.clear();
        errno = EEXIST;
        return false;
    }
    // The data reaches the disk before it takes the old file's name, so a
    // crash cannot leave an empty file where the user's was.
    if (fchmod(pending->temp_fd, pending->mode) != 0 || fdatasync(pending->temp_fd) != 0 ||
        rename(pending->temp_path.c_str(), pending->target.c_str()) != 0) {
        const int saved = errno;
        abandon_replace(pending);
        errno = saved;
        return false;
    }
    close(pending->temp_fd);
    pending->temp_fd = -1;
    pending->temp_path.clear();
    return true;
}

void abandon_replace(PendingReplace* pending) {
    if (!pending->temp_path.empty()) {
        unlink(pending->temp_path.c_str());
        pending->temp_path.clear();
    }
    if (pending->temp_fd >= 0) {
        close(pending->temp_fd);
        pending->temp_fd = -1;
    }
}
