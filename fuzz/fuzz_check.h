// SPDX-License-Identifier: GPL-3.0-or-later
// The fuzz harnesses' own checks: a failed one is reported like a sanitizer
// finding, so that run.sh counts it as a finding in our code.
#pragma once

#include <glib.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void fuzz_fail(const char* what) {
    std::fprintf(stderr, "==%d==ERROR: JXR-FUZZ-CHECK: %s\n", static_cast<int>(getpid()), what);
    __sanitizer_print_stack_trace();
    std::fprintf(stderr, "SUMMARY: JXR-FUZZ-CHECK: %s\n", what);
    std::abort();
}

#define CHECK(cond)                                                            \
    do {                                                                       \
        if (!(cond)) fuzz_fail(#cond " at " __FILE__ ":" G_STRINGIFY(__LINE__)); \
    } while (0)
