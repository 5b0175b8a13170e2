// SPDX-License-Identifier: GPL-3.0-or-later
// What a procedure called from a host case shows on its progress bar. The
// host hands a called plug-in's progress to the caller's progress, and
// libgimp runs the caller's callbacks while it waits for the call's return.
#pragma once

#include <gtest/gtest.h>
#include <libgimp/gimp.h>

#include <string>
#include <vector>

// Installs itself as the driver's progress for as long as it lives.
struct ProgressRecord {
    int started = 0;
    int ended = 0;
    std::vector<double> values;  // every value set, in order
    const gchar* callback = nullptr;

    ProgressRecord();
    ~ProgressRecord();
    ProgressRecord(const ProgressRecord&) = delete;
    ProgressRecord& operator=(const ProgressRecord&) = delete;
};

// Success when the bar was started and ended, its value never fell, it
// moved at least `min_steps` times between 0 and 1, and its last value is 1.
::testing::AssertionResult bar_rose_to_the_end(const ProgressRecord& record, size_t min_steps);
