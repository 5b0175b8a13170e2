// SPDX-License-Identifier: GPL-3.0-or-later
// Starting the dialog's answerer in a process group of its own and collecting its verdict.
#include "gimp3/host3_dialog_support.h"

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gimp3/host3_support.h"

namespace {

constexpr char kAnswerScript[] = JXR_HOST3_TOOLS_DIR "/host3_dialog_answer.sh";

// Runs in the child before exec. The child becomes leader of a group whose id is its own pid,
// which is what lets finish() signal the group as -pid_.
void own_process_group(gpointer) { setpgid(0, 0); }

}  // namespace

Dialog3Answer::Dialog3Answer(const std::string& tag, const std::vector<std::string>& steps,
                           const std::string& title, int wait_seconds)
    : log_(work_path(tag + ".answer.log")) {
    std::vector<std::string> words = {kAnswerScript, "--title", title, "--wait",
                                      std::to_string(wait_seconds), log_};
    words.insert(words.end(), steps.begin(), steps.end());
    std::vector<gchar*> argv;
    // These pointers borrow the strings in words, so words must be complete before this loop and
    // outlive the spawn.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    GError* error = nullptr;
    // A group of its own, so that a helper that hangs goes with its children.
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
                       own_process_group, nullptr, &pid_, &error)) {
        // From here log_ holds an error text instead of a path, and pid_ 0 makes finish() return
        // false without waiting.
        log_ = error ? error->message : "could not start the helper";
        g_clear_error(&error);
        pid_ = 0;
    }
}

bool Dialog3Answer::finish() {
    // Also reached when the destructor follows an explicit finish(): the child is reaped once and
    // the stored verdict returned.
    if (pid_ == 0) return answered_;
    int status = 0;
    pid_t done = 0;
    // Polls 300 times, 100 ms apart: about 30 s, counted from this call.
    for (int i = 0; i < 300 && done == 0; ++i) {
        done = waitpid(pid_, &status, WNOHANG);
        if (done == 0) g_usleep(100 * 1000);
    }
    if (done == 0) {
        kill(-pid_, SIGTERM);
        waitpid(pid_, &status, 0);
    }
    // After a kill, done is still 0, so the verdict is false whatever the exit status.
    answered_ = done == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    pid_ = 0;
    return answered_;
}

std::string Dialog3Answer::report() const {
    const std::string r = read_file(log_);
    return r.empty() ? log_ : r;
}
