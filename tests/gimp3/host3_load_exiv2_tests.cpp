// SPDX-License-Identifier: GPL-3.0-or-later
// No byte of a JPEG XR file reaches exiv2 outside the sandbox: in a session
// with the exiv2 watch preloaded (host3_load_exiv2_watch.c), every path and
// buffer given to gexiv2 is noted with its process. GIMP's own PNG loader
// shows that the watch sees libgimp's reading of a file before a load runs;
// the JPEG XR loads give exiv2 neither the file's path nor its bytes, only
// the blocks the sandboxed child handed over.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/fixture_writer.h"
#include "gimp3/host3_load_support.h"
#include "gimp3/host3_support.h"

namespace {

struct Exiv2Call {
    std::string exe;
    std::string op;    // open_path or open_buf
    std::string what;  // the path, or "SIZE HASH"
};

const char* watch_log() { return std::getenv("JXR_EXIV2_LOG"); }

std::vector<Exiv2Call> exiv2_calls() {
    std::vector<Exiv2Call> calls;
    std::istringstream lines(read_file(watch_log()));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string pid;
        Exiv2Call call;
        fields >> pid >> call.exe >> call.op;
        std::getline(fields, call.what);
        if (!call.what.empty() && call.what[0] == ' ') call.what.erase(0, 1);
        calls.push_back(call);
    }
    return calls;
}

// "SIZE HASH" as the watch notes a buffer.
std::string buffer_key(const std::string& bytes) {
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    char key[64];
    std::snprintf(key, sizeof key, "%zu %016llx", bytes.size(), static_cast<unsigned long long>(hash));
    return key;
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

class Exiv2Watch : public ::testing::Test {
protected:
    void SetUp() override {
        if (watch_log() == nullptr) GTEST_SKIP() << "this session has no exiv2 watch";
        ASSERT_TRUE(write_file(watch_log(), ""));
    }
};

TEST_F(Exiv2Watch, SeesLibgimpReadAFileBeforeALoaderWithAMimeTypeRuns) {
    const TestImage made = make_pattern_image({GIMP_RGB, GIMP_PRECISION_U8_NON_LINEAR, false}, 8, 8);
    ASSERT_NE(made.layer, nullptr);
    const std::string path = work_path("control.png");
    ASSERT_TRUE(export_image("file-png-export", made.image, path).ok());
    gimp_image_delete(made.image);
    ASSERT_TRUE(write_file(watch_log(), ""));
    const PdbResult loaded = load_file("file-png-load", path);
    ASSERT_TRUE(loaded.ok()) << loaded.message;
    gimp_image_delete(loaded.image());
    bool seen = false;
    for (const Exiv2Call& call : exiv2_calls())
        seen = seen || (call.op == "open_path" && call.what == path && ends_with(call.exe, "/file-png"));
    EXPECT_TRUE(seen) << read_file(watch_log());
}

TEST_F(Exiv2Watch, JpegXrFileNeverReachesExiv2WholeOrByName) {
    const FixtureSpec spec = photo_spec(32, 16);
    const std::string path = work_path("photo.jxr");
    ASSERT_GE(write_fixture(path, spec), 0);
    const std::string file_key = buffer_key(read_file(path));
    for (const char* route : {"file-jxr-load", "gimp-file-load", "file-jxr-load-thumb"}) {
        ASSERT_TRUE(write_file(watch_log(), ""));
        const PdbResult loaded =
            std::string(route) == "gimp-file-load" ? host_load(path)
            : std::string(route) == "file-jxr-load"
                ? load_file(route, path)
                : call_procedure(route, {{"file", path}, {"thumb-size", 128}});
        ASSERT_TRUE(loaded.ok()) << route << ": " << loaded.message;
        // What the image holds came from the child's blocks.
        if (std::string(route) != "file-jxr-load-thumb") {
            EXPECT_EQ(metadata_tag(loaded.image(), "Exif.Image.Artist"), "Ada Lovelace") << route;
        }
        gimp_image_delete(loaded.image());
        bool plugin_parsed_blocks = false;
        for (const Exiv2Call& call : exiv2_calls()) {
            EXPECT_FALSE(call.op == "open_path" && call.what == path)
                << route << ": " << call.exe << " gave exiv2 the file";
            EXPECT_NE(call.what, file_key) << route << ": " << call.exe << " gave exiv2 the file's bytes";
            plugin_parsed_blocks =
                plugin_parsed_blocks || (call.op == "open_buf" && ends_with(call.exe, "/file-jxr"));
        }
        // The watch is in the plug-in: it sees the blocks being parsed.
        EXPECT_TRUE(plugin_parsed_blocks) << route << "\n" << read_file(watch_log());
    }
}

}  // namespace
