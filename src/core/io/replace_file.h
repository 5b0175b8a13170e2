// Replacing a file only once its new content is complete.
#pragma once

#include <sys/types.h>

#include <string>

struct PendingReplace {
    std::string target;     // the file that will be replaced (symbolic links followed)
    std::string temp_path;  // the new content is written here first
    int temp_fd = -1;       // open on temp_path until the commit or the abandon
    mode_t mode = 0;        // permission bits the finished file gets
};

// Creates an empty temporary file, exclusively, in the target's folder.
// false (errno set) when the folder is missing or not writable, or the
// target exists and may not be written.
bool begin_replace(const char* target, PendingReplace* pending);

// Moves the temporary file over the target with the right permission bits.
bool commit_replace(PendingReplace* pending);

// Removes the temporary file; safe to call after a commit or twice.
void abandon_replace(PendingReplace* pending);
