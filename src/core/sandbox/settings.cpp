#include "core/sandbox/settings.h"

#include <algorithm>

#if JXR_SANDBOX_TEST_HOOKS
#include <cstdlib>
#include <fstream>
#include <string>
#endif

double decode_seconds(const SandboxSettings& s, double pixels) {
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
        if (key == "wall_seconds") s.wall_seconds = std::strtod(value.c_str(), nullptr);
        if (key == "cpu_seconds") s.cpu_seconds = std::strtoull(value.c_str(), nullptr, 10);
        if (key == "memory_bytes") s.memory_bytes = std::strtoull(value.c_str(), nullptr, 10);
        if (key == "child_tries") {
            if (value == "open") s.trial = ChildTrial::OpenFile;
            if (value == "socket") s.trial = ChildTrial::OpenSocket;
            if (value == "spin") s.trial = ChildTrial::Spin;
            if (value == "crash") s.trial = ChildTrial::Crash;
        }
    }
#endif
    return s;
}
