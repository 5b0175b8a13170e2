// SPDX-License-Identifier: GPL-3.0-or-later
// The child's limits, and the hooks the tests use to make it misbehave.
#pragma once

#include <cstdint>

// What a test asks the child to try once it is confined.
enum class ChildTrial {
    None,
    OpenFile,
    OpenSocket,
    Spin,
    Crash,
    Abort,              // abort(), as a failed assertion in jxrlib ends
    SignalOtherGroup,   // tgkill with SIGABRT on a thread group not its own
    SignalOtherSignal,  // tgkill on itself with a signal other than SIGABRT
    Kill,               // kill on itself
};

struct SandboxSettings {
    // Wall-clock and CPU time: base + 0.3 s per million pixels the file can
    // plausibly hold (decode/plausible_size.h), at most the ceiling. jxrlib
    // decodes about 20 million pixels a second here: the margin is wide.
    double base_seconds = 10;
    double seconds_per_megapixel = 0.3;
    double ceiling_seconds = 120;
    double wall_seconds = 0;            // > 0: this limit instead
    std::uint64_t cpu_seconds = 0;      // > 0: this limit instead
    std::uint64_t memory_bytes = 0;     // > 0: address space for the decode above the child's start
    ChildTrial trial = ChildTrial::None;
};

// The seconds a decode of `pixels` may take, on the clock and on the CPU.
double decode_seconds(const SandboxSettings& settings, double pixels);

// The defaults. In builds with tests (JXR_SANDBOX_TEST_HOOKS), a file named
// by $JXR_TEST_SANDBOX_FILE may override them, one "key=value" a line:
// wall_seconds, cpu_seconds, memory_bytes, and child_tries (open, socket,
// spin, crash, abort, tgkill_other_group, tgkill_other_signal, kill). It is
// read at every decode.
SandboxSettings sandbox_settings();
