// SPDX-License-Identifier: GPL-3.0-or-later
// The child's time limit, and the test hooks' settings read from a file the tests name.
#include "core/sandbox/settings.h"

#include <algorithm>

#if JXR_SANDBOX_TEST_HOOKS
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Gives the limits a decode runs under. They are the defaults in SandboxSettings, which a build
// with test hooks lets a text file override key by key, and a time allowance that grows with the
// pixel count up to a ceiling.
struct TrialName {
    const char* name;
    ChildTrial trial;
};

constexpr TrialName kTrialNames[] = {
    {"open", ChildTrial::OpenFile},
    {"socket", ChildTrial::OpenSocket},
    {"spin", ChildTrial::Spin},
    {"crash", ChildTrial::Crash},
    {"abort", ChildTrial::Abort},
    {"tgkill_other_group", ChildTrial::SignalOtherGroup},
    {"tgkill_other_signal", ChildTrial::SignalOtherSignal},
    {"kill", ChildTrial::Kill},
};

}  // namespace
#endif

double decode_seconds(const SandboxSettings& s, double pixels) {
    // With the defaults, 100 million pixels get 10 + 30 = 40 seconds; from about 367 million on,
    // the ceiling of 120 holds.
    return std::min(s.ceiling_seconds, s.base_seconds + pixels * 1e-6 * s.seconds_per_megapixel);
}

SandboxSettings sandbox_settings() {
    SandboxSettings s;
#if JXR_SANDBOX_TEST_HOOKS
    const char* path = std::getenv("JXR_TEST_SANDBOX_FILE");
    if (path == nullptr) return s;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        // Text that is no number parses as 0, which settings.h takes as no limit given.
        if (key == "wall_seconds") s.wall_seconds = std::strtod(value.c_str(), nullptr);
        if (key == "cpu_seconds") s.cpu_seconds = std::strtoull(value.c_str(), nullptr, 10);
        if (key == "memory_bytes") s.memory_bytes = std::strtoull(value.c_str(), nullptr, 10);
        // A name not in the table leaves the trial as it was.
        if (key == "child_tries")
            for (const TrialName& t : kTrialNames)
                if (value == t.name) s.trial = t.trial;
    }
#endif
    return s;
}
