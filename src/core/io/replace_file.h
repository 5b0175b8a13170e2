// SPDX-License-Identifier: GPL-3.0-or-later
// Replacing a file only once its new content is complete.
#pragma once

#include <sys/types.h>

#include <string>

// The new content goes into a file without a name (O_TMPFILE) in the
// target's folder, which vanishes with the process however it ends. Only at
// the commit does it get a temporary name, for the moment before the rename.
// Where the folder's file system refuses such files, or /proc is missing,
// it is a named temporary file from the start, which a killed process
// leaves behind; a later successful commit in that folder removes those
// older than a day.
struct PendingReplace {
    std::string target;      // the file that will be replaced (symbolic links followed)
    std::string write_path;  // where the new content is written: /proc/self/fd/N or temp_path
    std::string temp_path;   // the temporary file's name; empty while it has none
    int temp_fd = -1;        // open on the temporary file until the commit or the abandon
    mode_t mode = 0;         // permission bits the finished file gets
};

// The name pattern of our temporary files, as mkstemp fills it.
inline constexpr char kTempFilePattern[] = ".file-jxr-XXXXXX";

// Creates an empty temporary file, exclusively, in the target's folder.
// false (errno set) when the folder is missing or not writable, or the
// target exists and may not be written.
bool begin_replace(const char* target, PendingReplace* pending);

// Moves the temporary file over the target with the right permission bits,
// then removes our temporary files older than a day from that folder.
bool commit_replace(PendingReplace* pending);

// Removes the temporary file; safe to call after a commit or twice.
void abandon_replace(PendingReplace* pending);
