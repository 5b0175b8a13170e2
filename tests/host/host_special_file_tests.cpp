// SPDX-License-Identifier: GPL-3.0-or-later
// Names that are no regular file, through every loader of the real host,
// and the full-precision export's failures on the ways a target can refuse
// to be written: each comes back at once with a message that says what
// happened, and leaves the user's files as they were.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/special_files.h"
#include "host/host_support.h"

namespace {

// ---- Loading ------------------------------------------------------------

struct Loader {
    const char* label;
    const char* procedure;
    bool fixed_texts;  // keeps the three messages scripts compare
};

const Loader kLoaders[] = {
    {"load", "file-jxr-load", true},
    {"full_precision", "file-jxr-load-full-precision", false},
    {"preview", "file-jxr-load-thumb", false},
};

PdbCall run_loader(const Loader& loader, const std::string& path) {
    if (std::strcmp(loader.procedure, "file-jxr-load-thumb") == 0)
        return call_procedure(loader.procedure, {string_arg(path.c_str()), int_arg(128)});
    return call_procedure(loader.procedure, {int_arg(GIMP_RUN_NONINTERACTIVE),
                                             string_arg(path.c_str()), string_arg(path.c_str())});
}

// The plug-in's processes of this session: the launcher's real binary
// (see wrap_peak_memory.sh) or the installed one.
std::vector<int> plugin_processes() { return processes_running(plugin_binaries(profile_dir())); }

std::string peak_log() {
    const char* results = std::getenv("JXR_TEST_RESULTS");
    return std::string(results ? results : ".") + "/peak-memory.log";
}

// A refused name costs no more than the plug-in's start.
constexpr long kPeakLimitKb = 64 * 1024;
// Far beyond a refusal; a blocked open() or an endless read is freed then.
constexpr double kHangSeconds = 20;

class PeakMemorySpecialFiles : public ::testing::TestWithParam<Loader> {};

TEST_P(PeakMemorySpecialFiles, AreRefusedAtOnceWithTheirKindAndLittleMemory) {
    const Loader& loader = GetParam();
    const std::string dir = work_path(std::string("special-") + loader.label);
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    const std::vector<SpecialName> names = make_special_names(dir);
    ASSERT_EQ(names.size(), 5u) << "every kind can be made here";
    for (const SpecialName& name : names) {
        const std::string what = std::string(loader.procedure) + " on " + name.label;
        const int images = image_count();
        const std::size_t logged = peak_memory_log(peak_log()).size();
        std::unique_ptr<PdbCall> call;
        const BoundedCall bounded = run_bounded(
            [&] { call = std::make_unique<PdbCall>(run_loader(loader, name.path)); },
            kHangSeconds, name.path, plugin_processes);
        EXPECT_FALSE(bounded.released)
            << what << " hung until it was freed after " << kHangSeconds << " s";
        EXPECT_EQ(call->status(), GIMP_PDB_EXECUTION_ERROR) << what;
        if (loader.fixed_texts) {
            EXPECT_EQ(call->message(), "Error opening file.") << what;
        } else {
            EXPECT_NE(call->message().find(name.kind), std::string::npos)
                << what << " said: " << call->message();
        }
        EXPECT_EQ(image_count(), images) << what << " left an image";
        const long peak = next_peak_kb(peak_log(), logged);
        ASSERT_GT(peak, 0) << what << ": no peak recorded in " << peak_log();
        EXPECT_LT(peak, kPeakLimitKb) << what << " peaked at " << peak << " kB";
    }
}

INSTANTIATE_TEST_SUITE_P(EachLoader, PeakMemorySpecialFiles, ::testing::ValuesIn(kLoaders),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- Full-precision export ----------------------------------------------

// A float image whose lossless file is far larger than its 16 x 16 kB.
gint32 noisy_float_image(int size, gint32* layer) {
    std::vector<float> rgba(static_cast<std::size_t>(size) * size * 4);
    guint32 state = 12345;
    for (float& v : rgba) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * 4.0f;
    }
    return make_deep_image(GIMP_RGBA_IMAGE, GIMP_PRECISION_FLOAT_LINEAR, size, size, rgba, layer);
}

// What one export fault is made of: the target and the check that all is
// as it was afterwards. `error`: the errno whose words end the message (0:
// any errno's words will do).
struct ExportFault {
    std::string target;
    int error = 0;
    std::function<void()> expect_kept;
    std::function<void()> undo = [] {};
};

struct ExportFaultRow {
    const char* label;
    bool root;      // needs root (true) or a user root does not override (false)
    bool any_user;  // runs as anyone
    std::function<ExportFault(const std::string& dir)> make;
};

void expect_old_file(const std::string& dir, const std::string& path) {
    EXPECT_EQ(read_file(path), "old contents");
    EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"target.jxr"})
        << "a temporary file stayed behind";
}

const ExportFaultRow kExportFaults[] = {
    {"read_only_folder", false, false,
     [](const std::string& dir) {
         ExportFault f;
         f.target = dir + "/target.jxr";
         write_text(f.target, "old contents");
         chmod(dir.c_str(), 0555);
         f.error = EACCES;
         f.undo = [dir] { chmod(dir.c_str(), 0755); };
         f.expect_kept = [dir, t = f.target] { expect_old_file(dir, t); };
         return f;
     }},
    {"read_only_file", false, false,
     [](const std::string& dir) {
         ExportFault f;
         f.target = dir + "/target.jxr";
         write_text(f.target, "old contents");
         chmod(f.target.c_str(), 0444);
         f.error = EACCES;
         f.expect_kept = [dir, t = f.target] { expect_old_file(dir, t); };
         return f;
     }},
    {"folder_as_target", false, true,
     [](const std::string& dir) {
         ExportFault f;
         f.target = dir + "/picture.jxr";
         mkdir(f.target.c_str(), 0755);
         write_text(f.target + "/inside", "kept");
         f.error = EISDIR;
         f.expect_kept = [dir, t = f.target] {
             EXPECT_EQ(read_file(t + "/inside"), "kept");
             EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"picture.jxr"});
         };
         return f;
     }},
    {"link_to_dev_null", false, true,
     [](const std::string& dir) {
         ExportFault f;
         f.target = dir + "/null.jxr";
         symlink("/dev/null", f.target.c_str());
         f.expect_kept = [dir, t = f.target] {
             struct stat st;
             ASSERT_EQ(lstat(t.c_str(), &st), 0);
             EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
             ASSERT_EQ(stat("/dev/null", &st), 0);
             EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/null is no longer a device";
             EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"null.jxr"});
         };
         return f;
     }},
    {"full_disk", true, false,
     [](const std::string& dir) {
         ExportFault f;
         if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=16k") != 0) return f;
         f.target = dir + "/target.jxr";
         write_text(f.target, "old contents");
         f.error = ENOSPC;
         f.undo = [dir] { umount(dir.c_str()); };
         f.expect_kept = [dir, t = f.target] { expect_old_file(dir, t); };
         return f;
     }},
};

// The words of some errno: the system's own reason, whichever it is.
bool is_system_reason(const std::string& text) {
    for (int e = 1; e < 200; ++e) {
        if (text == g_strerror(e)) return true;
    }
    return false;
}

// Runs the fault's undo on every way out, failed assertions included.
struct Undo {
    const std::function<void()>& undo;
    ~Undo() { undo(); }
};

class FullPrecisionExportFaults : public ::testing::TestWithParam<ExportFaultRow> {};

TEST_P(FullPrecisionExportFaults, NameTheFailedWriteAndItsReasonAndKeepTheOldFile) {
    const ExportFaultRow& row = GetParam();
    const bool root = geteuid() == 0;
    if (!row.any_user && row.root != root)
        GTEST_SKIP() << (root ? "root writes there anyway; the unprivileged session runs this"
                              : "only root can make this fault");
    const std::string dir = fresh_folder(std::string("fp-fault-") + row.label);
    const ExportFault fault = row.make(dir);
    if (fault.target.empty()) GTEST_SKIP() << "the fault cannot be made here: " << g_strerror(errno);
    const Undo undo{fault.undo};

    gint32 layer = -1;
    const gint32 image = noisy_float_image(256, &layer);
    const PdbCall call = save_jxr_full_precision(GIMP_RUN_NONINTERACTIVE, image, layer,
                                                 fault.target, {100, 100, 0, 3, 0, 4});
    gimp_image_delete(image);
    EXPECT_EQ(call.status(), GIMP_PDB_EXECUTION_ERROR);
    const std::string start = "Could not write '" + fault.target + "': ";
    ASSERT_EQ(call.message().rfind(start, 0), 0u) << call.message();
    const std::string reason = call.message().substr(start.size());
    if (fault.error != 0)
        EXPECT_EQ(reason, g_strerror(fault.error));
    else
        EXPECT_TRUE(is_system_reason(reason)) << reason;
    fault.expect_kept();
}

INSTANTIATE_TEST_SUITE_P(EachFault, FullPrecisionExportFaults, ::testing::ValuesIn(kExportFaults),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
