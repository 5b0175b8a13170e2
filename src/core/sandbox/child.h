// SPDX-License-Identifier: GPL-3.0-or-later
// The decoding child: confines itself, decodes, answers, exits.
#pragma once

#include <sys/resource.h>

#include "core/decode/decode.h"
#include "core/sandbox/settings.h"

struct ChildSetup {
    const U8* bytes = nullptr;  // the file, read by the parent
    std::size_t size = 0;
    DecodeOptions options;      // its hooks are the parent's to call
    bool report_progress = false;  // Progress records while the pixels are decoded
    pid_t parent = 0;           // the process that forked it
    int channel = -1;           // the socket to the parent: replies out, the go-ahead in
    int pixels = -1;            // the memfd the parent sizes once the header is known
    rlim_t address_space = 0;   // soft limit until the parent raises it
    rlim_t cpu_seconds = 0;
    ChildTrial trial = ChildTrial::None;
};

// Never returns: the child leaves with _exit. Status 0 after a Done reply;
// any other status means it could not confine itself.
[[noreturn]] void run_decoding_child(const ChildSetup& setup);

// Builds the child's seccomp filter (once per process), in the parent:
// every child inherits it. False when it cannot be had; no child may then
// decode.
bool prepare_filter();
