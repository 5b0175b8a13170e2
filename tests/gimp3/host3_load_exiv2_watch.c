// SPDX-License-Identifier: GPL-3.0-or-later
/* Preloaded into every process of a host session: notes each file and
 * buffer given to exiv2 through gexiv2's open calls (the ones libgimp's
 * metadata loading and the plug-in use), then lets gexiv2 do its work. One
 * line per call in $JXR_EXIV2_LOG: "PID EXE open_path PATH" or
 * "PID EXE open_buf SIZE FNV1A64". */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*open_path_fn)(void* metadata, const char* path, void** error);
typedef int (*open_buf_fn)(void* metadata, const unsigned char* data, long n, void** error);

static void note(const char* what) {
    const char* log = getenv("JXR_EXIV2_LOG");
    if (log == NULL) return;
    char exe[512] = "";
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = '\0';
    char line[2048];
    const int len = snprintf(line, sizeof line, "%d %s %s\n", (int)getpid(), exe, what);
    const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    if (len > 0) {
        const ssize_t written = write(fd, line, (size_t)len < sizeof line ? (size_t)len : sizeof line - 1);
        (void)written;
    }
    close(fd);
}

int gexiv2_metadata_open_path(void* metadata, const char* path, void** error) {
    char what[1600];
    snprintf(what, sizeof what, "open_path %s", path ? path : "");
    note(what);
    const open_path_fn real = (open_path_fn)dlsym(RTLD_NEXT, "gexiv2_metadata_open_path");
    return real ? real(metadata, path, error) : 0;
}

int gexiv2_metadata_open_buf(void* metadata, const unsigned char* data, long n, void** error) {
    uint64_t hash = 1469598103934665603ull;
    for (long i = 0; data != NULL && i < n; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    char what[128];
    snprintf(what, sizeof what, "open_buf %ld %016llx", n, (unsigned long long)hash);
    note(what);
    const open_buf_fn real = (open_buf_fn)dlsym(RTLD_NEXT, "gexiv2_metadata_open_buf");
    return real ? real(metadata, data, n, error) : 0;
}
