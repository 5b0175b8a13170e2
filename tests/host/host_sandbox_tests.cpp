// SPDX-License-Identifier: GPL-3.0-or-later
// The sandboxed decode in the real host: files on which jxrlib dies, a child
// that tries to leave its filter, and limits, through every load procedure;
// each ends with its message (the general one of "file-jxr-load", what
// happened for the other two), no image, no process left and no crash.
#include <gexiv2/gexiv2.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/dying_files.h"
#include "fixtures/fixture_writer.h"
#include "fixtures/oversized_metadata.h"
#include "fixtures/process_status.h"
#include "fixtures/sandbox_overrides.h"
#include "fixtures/special_files.h"
#include "host/host_support.h"

namespace {

constexpr char kGeneral[] = "An error occurred during image loading.";
constexpr char kDied[] = "The JPEG XR decoder died of signal SIG";
constexpr char kForbidden[] =
    "The JPEG XR decoder was stopped: it made a system call its sandbox does not allow.";

// Every way a user's file reaches the plug-in's decoder.
struct LoadRoute {
    const char* name;
    PdbCall (*load)(const std::string& path);
    bool explains;  // says what happened rather than the general message
};

PdbCall load_full_precision(const std::string& path) {
    return call_procedure("file-jxr-load-full-precision",
                          {int_arg(GIMP_RUN_NONINTERACTIVE), string_arg(path.c_str()),
                           string_arg(path.c_str())});
}

PdbCall load_narrow(const std::string& path) { return load_jxr(path); }

PdbCall load_preview(const std::string& path) {
    return call_procedure("file-jxr-load-thumb", {string_arg(path.c_str()), int_arg(128)});
}

const LoadRoute kRoutes[] = {
    {"file-jxr-load", load_narrow, false},
    {"file-jxr-load-full-precision", load_full_precision, true},
    {"gimp-file-load", host_file_load, false},
    {"file-jxr-load-thumb", load_preview, true},
};
// The routes that decode a big file at its full size.
const LoadRoute kFullSizeRoutes[] = {kRoutes[0], kRoutes[1], kRoutes[2]};

// The profile's plug-in binary, which the plug-in and its child run.
std::string plugin_program() { return profile_dir() + "/plug-ins/file-jxr/file-jxr"; }

void expect_no_plugin_process_left(const std::string& what) {
    EXPECT_EQ(processes_left({plugin_program()}), std::vector<int>{}) << what;
}

// `general` from the routes that do not explain, `explained` from the others.
void expect_refused(const LoadRoute& route, const std::string& path, const std::string& general,
                    const std::string& explained, const std::string& what) {
    const std::string& message = route.explains ? explained : general;
    const int before = image_count();
    const PdbCall call = route.load(path);
    EXPECT_EQ(call.status(), GIMP_PDB_EXECUTION_ERROR) << route.name << ", " << what;
    EXPECT_NE(call.message().find(message), std::string::npos)
        << route.name << ", " << what << ": " << call.message();
    EXPECT_EQ(image_count(), before) << route.name << ", " << what << " left an image";
    if (call.status() == GIMP_PDB_SUCCESS) gimp_image_delete(call.image());
    expect_no_plugin_process_left(std::string(route.name) + ", " + what);
}

std::string rgb_file(const std::string& name, int width, int height) {
    FixtureSpec spec;
    spec.width = width;
    spec.height = height;
    spec.pixels = pattern_bytes(static_cast<std::size_t>(width) * height * 3, 3);
    const std::string path = work_path(name);
    EXPECT_GE(write_fixture(path, spec), 0) << name;
    return path;
}

// No plug-in crashed while a case ran: only what the host printed since
// `before` counts, as other cases of the session end plug-ins on purpose.
void expect_no_crash_since(std::size_t before) {
    const std::string printed = host_output_now().substr(before);
    EXPECT_EQ(printed.find("crashed"), std::string::npos) << printed;
}

TEST(SandboxHost, FilesJxrlibDiesOnEndWithTheirMessageThroughEveryLoad) {
    const std::size_t before = host_output_now().size();
    const std::vector<DyingFile> files = files_jxrlib_dies_on(8, work_dir());
    ASSERT_FALSE(files.empty()) << "the mutation found no file jxrlib dies on";
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The extension the host routes by.
        const std::string path = work_path("dying-" + std::to_string(i) + ".jxr");
        ASSERT_TRUE(write_file_bytes(path, files[i].bytes));
        for (const LoadRoute& route : kRoutes)
            expect_refused(route, path, kGeneral, kDied, files[i].what);
    }
    expect_no_crash_since(before);
}

// A failed assertion inside jxrlib, the same message in the host's locale
// (the session's C.UTF-8 or C): the decoder died of SIGABRT.
void expect_assertion_refused() {
    const std::size_t before = host_output_now().size();
    const std::vector<DyingFile> files = files_jxrlib_asserts_on(1, work_dir());
    ASSERT_FALSE(files.empty()) << "no flip in a header trips an assertion in jxrlib";
    const std::string path = work_path("asserting.jxr");
    ASSERT_TRUE(write_file_bytes(path, files[0].bytes));
    for (const LoadRoute& route : kRoutes)
        expect_refused(route, path, kGeneral, std::string(kDied) + "ABRT on the file's data.",
                       files[0].what + ", host locale " + std::setlocale(LC_MESSAGES, nullptr));
    expect_no_crash_since(before);
}

TEST(SandboxHost, AssertionInJxrlibEndsWithSigabrtThroughEveryLoad) { expect_assertion_refused(); }

// The session of a host in the C locale.
TEST(CLocaleSandboxHost, AssertionInJxrlibEndsWithSigabrtThroughEveryLoad) {
    expect_assertion_refused();
}

// Seen from outside while it spins confined: no capability is left to the
// child, even when the plug-in has every one (a host run as root).
TEST(SandboxHost, ChildHoldsNoCapability) {
    const std::string path = rgb_file("sandbox-capabilities.jxr", 16, 16);
    const SandboxOverrides hooks("child_tries=spin\nwall_seconds=1.5\n");
    std::optional<PdbCall> call;
    ProcessStatus plugin;
    ProcessStatus child = confined_status_during(
        plugin_program(), [&] { call.emplace(load_full_precision(path)); }, &plugin);
    EXPECT_EQ(call->status(), GIMP_PDB_EXECUTION_ERROR) << call->message();
    ASSERT_FALSE(child.empty()) << "no confined child of the plug-in was seen";
    for (const char* field : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
        EXPECT_EQ(child[field], "0000000000000000") << field << "; the plug-in has " << plugin[field];
    EXPECT_EQ(child["NoNewPrivs"], "1");
    expect_no_plugin_process_left("capabilities");
}

// A file, a socket, a signal to another process or of another kind than
// abort()'s: the filter kills the child, and SIGSYS keeps its own message.
TEST(SandboxHost, ChildThatMakesACallItsFilterRefusesIsKilled) {
    const std::size_t before = host_output_now().size();
    const std::string path = rgb_file("sandbox-trial.jxr", 16, 16);
    for (const char* trial :
         {"open", "socket", "tgkill_other_group", "tgkill_other_signal", "kill"}) {
        const SandboxOverrides hooks(std::string("child_tries=") + trial + "\n");
        for (const LoadRoute& route : kRoutes)
            expect_refused(route, path, kGeneral, kForbidden, trial);
    }
    const PdbCall fine = load_jxr(path);
    ASSERT_EQ(fine.status(), GIMP_PDB_SUCCESS) << fine.message();
    gimp_image_delete(fine.image());
    expect_no_crash_since(before);
}

TEST(SandboxHost, TimeAndMemoryLimitsEndTheRequestWithTheirMessages) {
    const std::size_t before = host_output_now().size();
    const std::string big = rgb_file("sandbox-big.jxr", 2000, 2000);
    {
        const SandboxOverrides hooks("wall_seconds=0.002\n");
        for (const LoadRoute& route : kFullSizeRoutes)
            expect_refused(route, big, kGeneral,
                           "Decoding took longer than its limit of 0.002 seconds and was stopped.",
                           "wall clock");
    }
    {
        // A preview of it decodes small and fast: a child that spins outlasts it too.
        const SandboxOverrides hooks("child_tries=spin\nwall_seconds=0.3\n");
        for (const LoadRoute& route : kRoutes)
            expect_refused(route, big, kGeneral,
                           "Decoding took longer than its limit of 0.3 seconds and was stopped.",
                           "spinning");
    }
    {
        const SandboxOverrides hooks("memory_bytes=1048576\n");
        for (const LoadRoute& route : kFullSizeRoutes)
            expect_refused(route, big, "Out of memory.", "Out of memory.", "memory");
    }
    const PdbCall fine = load_jxr(big);
    ASSERT_EQ(fine.status(), GIMP_PDB_SUCCESS) << fine.message();
    gimp_image_delete(fine.image());
    expect_no_crash_since(before);
}

// Blocks over the limit as the host would receive them: a caption of 9 MB
// as UTF-8 (6 MB in the file) and Exif and GPS directories of 5 MB each.
// They are left out the same way in the sandbox, and the pixels open.
TEST(SandboxHost, OversizedBlocksAreLeftOutAndThePixelsOpenThroughEveryLoad) {
    FixtureSpec spec;
    spec.width = 64;
    spec.height = 48;
    spec.metadata.descriptive.artist = "Ada Lovelace";
    spec.metadata.descriptive.caption = three_byte_text(3000000);
    spec.metadata.exif = exif_with_values(5000000, 5000000);
    const std::string path = work_path("oversized-blocks.jxr");
    ASSERT_EQ(write_fixture(path, spec), WMP_errSuccess);
    for (const LoadRoute& route : kRoutes) {
        const PdbCall call = route.load(path);
        ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << route.name << ": " << call.message();
        const gint32 image = call.image();
        if (std::string(route.name) != "file-jxr-load-thumb") {
            EXPECT_EQ(gimp_image_width(image), 64) << route.name;
            GimpMetadata* m = gimp_image_get_metadata(image);
            ASSERT_NE(m, nullptr) << route.name;
            GExiv2Metadata* g = GEXIV2_METADATA(m);
            EXPECT_FALSE(gexiv2_metadata_try_has_tag(g, "Xmp.dc.title", nullptr)) << route.name;
            EXPECT_FALSE(gexiv2_metadata_try_has_tag(g, "Exif.Photo.MakerNote", nullptr)) << route.name;
            gchar* artist = gexiv2_metadata_try_get_tag_string(g, "Exif.Image.Artist", nullptr);
            EXPECT_STREQ(artist, "Ada Lovelace") << route.name;
            g_free(artist);
        }
        gimp_image_delete(image);
    }
    expect_no_plugin_process_left("oversized blocks");
}

}  // namespace
